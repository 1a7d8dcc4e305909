#pragma once

// The wait of every listening thread here: until a descriptor can be read or
// its stop descriptor (an eventfd) is signalled.

#include <poll.h>

#include <cerrno>

namespace core::sync {

// True when `fd` can be read; false on a stop, after `timeoutMs` (-1: no
// limit) or on an error.
inline bool readableBeforeStop(int fd, int stopFd, int timeoutMs = -1) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int rc = ::poll(p, stopFd >= 0 ? 2 : 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0 && p[0].revents != 0 && (stopFd < 0 || p[1].revents == 0);
    }
}

}  // namespace core::sync
