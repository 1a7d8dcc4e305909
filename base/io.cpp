#include "base/io.h"

#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/os_error.h"

namespace base {

std::optional<IoError> write_all(int fd, std::string_view bytes) {
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
        if (n < 0 && socket && errno == ENOTSOCK)
            socket = false;
        if (!socket)
            n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IoError{errno};
        }
        if (n == 0)
            return IoError{};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<IoError> read_exact(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = retry_on_eintr([&] { return ::read(fd, buffer + done, size - done); });
        if (n < 0)
            return IoError{errno};
        if (n == 0)
            return IoError{};
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<IoError> read_to_end(int fd, std::string& out) {
    char buffer[65536];
    std::optional<IoError> error;
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n <= 0) {
            if (n < 0)
                error = IoError{errno};
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // What was read may be a secret (a token, the clipboard); only `out` keeps it.
    explicit_bzero(buffer, sizeof buffer);
    return error;
}

std::string write_error_text(IoError error) {
    return error.errnum != 0 ? os_error_text(error.errnum) : "failed to write whole buffer";
}

std::string read_error_text(IoError error) {
    return error.errnum != 0 ? os_error_text(error.errnum) : "failed to fill whole buffer";
}

void ignore_sigpipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace base
