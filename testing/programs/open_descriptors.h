#pragma once

// How many file descriptors this process holds open: a server that is started and stopped
// again, whatever its connections did meanwhile, leaves the count where it was.

#include <dirent.h>

#include <cstddef>

namespace tessaro_test {

inline size_t openDescriptors() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr)
            ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace tessaro_test
