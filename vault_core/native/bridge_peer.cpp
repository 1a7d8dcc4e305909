#include "vault_core/native/bridge_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace core::native {

bool isBridgeProgram(pid_t pid, const std::vector<std::string>& programs) {
    if (pid <= 0)
        return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // The running code itself: its inode, held open while we look at it.
    const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!stated || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return false;
    std::string path(buffer, static_cast<size_t>(n));
    // A bridge replaced on disk while it runs (a package update) is still ours.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    const std::string name = std::filesystem::path(path).filename().string();
    return std::find(programs.begin(), programs.end(), name) != programs.end();
}

bool bridgeCheckSwitchedOff() {
#ifdef TESSARO_TEST_HOOKS
    if (const char* off = std::getenv("TESSARO_VERIFY_CALLER")) {
        const std::string_view value = off;
        return value == "0" || value == "false";
    }
#endif
    return false;
}

}  // namespace core::native
