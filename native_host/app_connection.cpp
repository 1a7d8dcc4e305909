/*
 * Opens the Unix socket to the application and turns a failed attempt into a short code string.
 * Failures from resolving the path, connecting or duplicating come back as a ConnectError value,
 * which error_code_for then maps by errno; one with errnum 0 matches no case and yields its text.
 */
#include "native_host/app_connection.h"

#include <fcntl.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/unix_socket.h"
#include "ipc_path/ipc_path.h"

namespace native_host {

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

    base::UnixConnection connection = base::connect_unix_socket(path);
    if (!connection.fd)
        return {std::nullopt, ConnectError::os(connection.error)};
    // The duplicate refers to the same open socket, so each handle can be closed on its own. If
    // this fails, returning closes the connected descriptor as well.
    base::UniqueFd writer(::fcntl(connection.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer)
        return {std::nullopt, ConnectError::os(errno)};
    return {AppHandles(std::move(connection.fd), std::move(writer)), {}};
}

std::string error_code_for(const ConnectError& error) {
    // EWOULDBLOCK needs no label: on Linux it equals EAGAIN, and a repeated value would not
    // compile.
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
