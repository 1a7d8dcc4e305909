#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace base {

// Owns one file descriptor and closes it when it goes; -1 holds nothing.
// Move-only, so a descriptor has exactly one owner on every path out.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : _fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(_fd, -1); }

    // Closes what is held (errors ignored: nothing more can be done with the
    // descriptor) and takes `fd` instead.
    void reset(int fd = -1) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

    // Closes what is held and reports close()'s result: for files whose
    // written data must be known to have reached the disk. 0, or -1 with errno set.
    int close() { return _fd < 0 ? 0 : ::close(std::exchange(_fd, -1)); }

private:
    int _fd = -1;
};

// A pipe with both ends close-on-exec; none with errno set.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

inline std::optional<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace base
