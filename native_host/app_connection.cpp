#include "native_host/app_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "ipc_path/ipc_path.h"

namespace native_host {

AppHandles::~AppHandles() {
    if (_read >= 0)
        ::close(_read);
    if (_write >= 0)
        ::close(_write);
}

AppHandles::AppHandles(AppHandles&& other) noexcept : _read(other._read), _write(other._write) {
    other._read = other._write = -1;
}

void AppHandles::release() {
    _read = _write = -1;
}

ConnectError ConnectError::os(int errnum) {
    return {errnum, base::os_error_text(errnum)};
}

ConnectError ConnectError::other(std::string text) {
    return {0, std::move(text)};
}

ConnectOutcome connect_app(const std::function<std::filesystem::path()>& resolve_socket_path) {
    std::filesystem::path path;
    try {
        path = resolve_socket_path ? resolve_socket_path() : ipc_path::socket_path();
    } catch (const ipc_path::IpcPathError& e) {
        // A wrapped I/O error keeps its own text; every other path failure
        // becomes an I/O error whose text is the rule's message. Both read the same.
        return {std::nullopt, ConnectError::other(e.message())};
    } catch (const std::exception& e) {
        return {std::nullopt, ConnectError::other(e.what())};
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {std::nullopt, ConnectError::os(errno)};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) {
        ::close(fd);
        return {std::nullopt, ConnectError::os(ENAMETOOLONG)};
    }
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return {std::nullopt, ConnectError::os(err)};
    }
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writer < 0) {
        const int err = errno;
        ::close(fd);
        return {std::nullopt, ConnectError::os(err)};
    }
    return {AppHandles(fd, writer), {}};
}

std::string error_code_for(const ConnectError& error) {
    switch (error.errnum) {
        case ENOENT:
        case ECONNREFUSED:
            return "vault_unavailable";
        case EPERM:
        case EACCES:
            return "permission_denied";
        case EAGAIN:
        case ETIMEDOUT:
            return "timeout";
        default:
            return "io_error:" + error.text;
    }
}

}  // namespace native_host
