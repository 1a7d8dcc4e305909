/*
 * Moves bytes through file descriptors until the whole request is done, picking up after short
 * transfers and interrupted calls. Each transfer returns nothing on success or an IoError: errnum
 * holds the system's code, or stays unset when a call moved zero bytes too early. The two text
 * functions turn that difference into a message.
 */
#include "base/io.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/os_error.h"

namespace base {

std::optional<IoError> write_all_plain(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0)
            return IoError{errno};
        if (n == 0)
            return IoError{};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// MSG_NOSIGNAL makes a closed peer come back as EPIPE instead of raising SIGPIPE; the plain write
// path has no such flag and relies on ignore_sigpipe.
std::optional<IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // send refuses pipes and files before taking a byte, so write can start from the same
        // remainder.
        if (n < 0 && errno == ENOTSOCK)
            return write_all_plain(fd, bytes);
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
    // Straight into the room `out` has, which doubles when it fills: what was
    // read may be a secret (a token, the clipboard), and no buffer of our own
    // ever holds it; a short input (a token file) costs a few hundred bytes.
    for (;;) {
        // With 300 bytes held in a capacity of 512, 212 are free, so it grows to at least 1024.
        if (out.capacity() - out.size() < 256)
            out.reserve(std::max<std::size_t>(512, out.capacity() * 2));
        const std::size_t held = out.size();
        const std::size_t room = out.capacity() - held;
        out.resize(held + room);
        const ssize_t n = retry_on_eintr([&] { return ::read(fd, out.data() + held, room); });
        // Saved at once, since the resize below may change errno.
        const int errnum = errno;
        // Cuts off the unread filler; after a failure, out keeps what earlier rounds read.
        out.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0)
            return IoError{errnum};
        if (n == 0)
            return std::nullopt;
    }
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
