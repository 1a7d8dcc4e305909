#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Blocking transfers on file descriptors, with interrupted calls repeated.
namespace base {

// Repeats `call` while it fails with EINTR; returns its last result. For the
// calls that report failure as -1 with errno (read, write, connect, poll,
// waitpid, ...).
template <class Call>
auto retry_on_eintr(Call&& call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

// What ended a transfer early: the errno of the failing call, or 0 when a
// call moved no byte (a write that wrote nothing, the end of the input).
struct IoError {
    int errnum = 0;
};

// Writes every byte, repeating partial and interrupted writes. On a socket it
// sends with MSG_NOSIGNAL, so a closed peer is an EPIPE error, never SIGPIPE.
std::optional<IoError> write_all(int fd, std::string_view bytes);

// As write_all, with write(2) alone: for a program that ignores SIGPIPE (see
// ignore_sigpipe), where a socket needs no MSG_NOSIGNAL and an ordinary file
// or pipe is spared the failed send first.
std::optional<IoError> write_all_plain(int fd, std::string_view bytes);

// Reads exactly `size` bytes, repeating partial and interrupted reads.
std::optional<IoError> read_exact(int fd, char* buffer, std::size_t size);

// Appends everything up to the end of the input to `out`.
std::optional<IoError> read_to_end(int fd, std::string& out);

// The texts every client prints for these failures: the system's description
// with " (os error N)", else "failed to write whole buffer" / "failed to fill
// whole buffer".
std::string write_error_text(IoError error);
std::string read_error_text(IoError error);

// Ignores SIGPIPE for the whole process: a write to a closed pipe or socket
// then fails with EPIPE instead of ending the program. Children get the
// default action back when they are spawned with `default_sigpipe`.
void ignore_sigpipe();

}  // namespace base
