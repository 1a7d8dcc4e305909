/*
 * Decides from /proc whether a peer process is a bridge started by a listed browser.
 * isTrustedBridge first checks the executable through isBridgeProgram, then reads parent and
 * tracer with processLinks, has the parent verified, and reads the links once more. Whatever can't
 * be read or parsed on the way counts as a refusal.
 */
#include "vault_core/native/bridge_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/unique_fd.h"

namespace core::native {

bool isBridgeProgram(pid_t pid, const std::vector<std::string>& programs) {
    if (pid <= 0)
        return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // The running code itself: its inode, held open while we look at it.
    base::UniqueFd code(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    if (!code)
        return false;
    struct stat st {};
    const bool stated = ::fstat(code.get(), &st) == 0;
    code.reset();
    // Owner and mode come from the opened file, not from a path looked up again. A root-owned file
    // with mode 0755 passes, while 0775 fails for its group write bit.
    if (!stated || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts long paths without an error, so a result that fills the
    // buffer may be incomplete and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return false;
    std::string path(buffer, static_cast<size_t>(n));
    // A bridge replaced on disk while it runs (a package update) is still ours.
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends this to the link once the file is unlinked: "/usr/bin/tessaro (deleted)" must
    // give the name "tessaro".
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    const std::string name = std::filesystem::path(path).filename().string();
    return std::find(programs.begin(), programs.end(), name) != programs.end();
}

namespace {

// Gives none when the line has another key, so the caller can try it on every line. from_chars
// skips no blanks, hence the loop: "PPid:\t1234" gives 1234, and "TracerPid:\t0" gives 0, which is
// a value and not none.
std::optional<pid_t> statusNumber(const std::string& line, std::string_view key) {
    if (!line.starts_with(key))
        return std::nullopt;
    std::string_view rest = std::string_view(line).substr(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    pid_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ProcessLinks> processLinks(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::optional<pid_t> parent, tracer;
    // One pass fills both values and stops as soon as it has them. If the process is gone the
    // stream yields no line and both stay empty.
    for (std::string line; (!parent || !tracer) && std::getline(status, line);) {
        if (!parent)
            parent = statusNumber(line, "PPid:");
        if (!tracer)
            tracer = statusNumber(line, "TracerPid:");
    }
    if (!parent || !tracer)
        return std::nullopt;
    return ProcessLinks{*parent, *tracer};
}

bool isTrustedBridge(pid_t pid, const std::vector<std::string>& programs,
                     const codesign::AllowList& browsers) {
    if (!isBridgeProgram(pid, programs))
        return false;
    const auto links = processLinks(pid);
    // A parent of 0 is accepted by processLinks but names no process that could be verified, so it
    // is refused here.
    if (!links || links->tracer != 0 || links->parent <= 0)
        return false;
    if (codesign::verify_browser_pid(links->parent, browsers).kind !=
        codesign::CallerCheck::Kind::Verified)
        return false;
    // Still the same process with the same parent and no tracer: the bridge
    // did not end (and its pid was not taken) while its parent was looked at.
    const auto again = processLinks(pid);
    // If the browser ended meanwhile, the bridge has been given another parent and the comparison
    // fails.
    return again && again->parent == links->parent && again->tracer == 0;
}

bool bridgeCheckSwitchedOff() {
#ifdef TESSARO_TEST_HOOKS
    // Any value other than these two, such as "1", leaves the check on.
    if (const char* off = std::getenv("TESSARO_VERIFY_CALLER")) {
        const std::string_view value = off;
        return value == "0" || value == "false";
    }
#endif
    return false;
}

}  // namespace core::native
