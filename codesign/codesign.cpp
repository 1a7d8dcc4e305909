/*
 * Decides whether a process is a browser from its executable in /proc: the path must be on an
 * allow-list, and the file must belong to root and be closed to writing by others. The parent
 * check passes its pid on to be tried against each browser requirement in turn, and one function
 * does the work for a single requirement, returning nothing on success or a status text. A
 * requirement serves purely as a key into the list; its text is not evaluated. Nothing is
 * remembered between calls except the constant default list.
 */
#include "codesign/codesign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace codesign {
namespace {

// Linux appends this to the link target in /proc once the running file has been unlinked.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// The executable path of a process, as the kernel names it.
std::optional<std::string> exe_path(std::int32_t pid) {
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink neither terminates the text nor reports truncation. A result that fills the whole
    // buffer may have been cut, so it counts as a failure.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// Root-owned, regular, and writable by nobody but root.
bool trusted_file(const struct stat& st) {
    // With mode 0755 the masked bits are 0 and the file passes; 0775 leaves 0020 and 0757 leaves
    // 0002, so both fail.
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string status_text(std::string_view what, int status) {
    return std::string(what) + " osstatus=" + std::to_string(status);
}

}  // namespace

const AllowList& system_allow_list() {
    // Built on first use and then shared by reference. The two empty entries matter: a requirement
    // with no paths is known but unmet, while a missing key is reported as invalid.
    static const AllowList list = {
        {std::string(kChromeRequirement),
         {"/opt/google/chrome/chrome", "/opt/google/chrome-beta/chrome",
          "/opt/google/chrome-unstable/chrome", "/usr/lib/chromium/chromium",
          "/usr/lib/chromium-browser/chromium-browser"}},
        {std::string(kEdgeRequirement),
         {"/opt/microsoft/msedge/msedge", "/opt/microsoft/msedge-beta/msedge",
          "/opt/microsoft/msedge-dev/msedge"}},
        {std::string(kBraveRequirement),
         {"/opt/brave.com/brave/brave", "/opt/brave.com/brave-beta/brave",
          "/opt/brave.com/brave-nightly/brave"}},
        {std::string(kFirefoxRequirement),
         {"/usr/lib/firefox/firefox", "/usr/lib/firefox-esr/firefox-esr", "/opt/firefox/firefox"}},
        {std::string(kSafariRequirement), {}},
        {std::string(kDeveloperIdRequirement), {}},
    };
    return list;
}

std::optional<std::string> check_requirement(std::int32_t pid, std::string_view requirement,
                                             const AllowList& list) {
    // The running code: the executable's inode, held open while we look at it.
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // Opening the link reaches the inode being run even after its name is gone, so fstat describes
    // the running file and not a newer one at the same path.
    base::UniqueFd fd(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    const auto path = exe_path(pid);
    // The process is reported missing only if both lookups fail. If just the open fails, the path
    // is still judged, and a file not marked deleted is then refused at the end because
    // `have_running` is false.
    if (!fd && !path)
        return status_text("copy guest", kStatusNoSuchCode);
    struct stat running {};
    const bool have_running = fd && ::fstat(fd.get(), &running) == 0;
    fd.reset();

    const auto allowed = list.find(requirement);
    if (allowed == list.end())
        return status_text("requirement", kStatusRequirementInvalid);

    std::string name = path.value_or("");
    const bool replaced = name.ends_with(kDeletedSuffix);
    if (replaced)
        name.resize(name.size() - kDeletedSuffix.size());
    // The whole path must be equal to an entry. An unreadable path has become an empty name by
    // now.
    if (std::find(allowed->second.begin(), allowed->second.end(), name) == allowed->second.end()) {
        return status_text("check", kStatusRequirementFailed);
    }
    if (replaced) {
        // Updated on disk while running: judge the file now at that path.
        struct stat on_disk {};
        // Nothing at the old path gets a status of its own, apart from a file with the wrong owner
        // or mode.
        if (::stat(name.c_str(), &on_disk) != 0)
            return status_text("check", kStatusStaticCodeChanged);
        return trusted_file(on_disk)
                   ? std::nullopt
                   : std::optional(status_text("check", kStatusRequirementFailed));
    }
    if (!have_running || !trusted_file(running))
        return status_text("check", kStatusRequirementFailed);
    return std::nullopt;
}

bool matches_requirement(std::int32_t pid, std::string_view requirement, const AllowList& list) {
    return !check_requirement(pid, requirement, list).has_value();
}

CallerCheck verify_browser_pid(std::int32_t pid, const AllowList& list) {
    for (const auto requirement : kBrowserRequirements) {
        if (matches_requirement(pid, requirement, list))
            return CallerCheck::verified();
    }
    std::string path = exe_path(pid).value_or("");
    // The path goes into the messages below, so bytes that are not UTF-8 are dropped here.
    if (!base::isValidUtf8(path))
        path.clear();

    // An unlisted browser installed as an application bundle, checked
    // against the Developer ID requirement.
    bool located = path.starts_with("/Applications/");
    if (const char* home = std::getenv("HOME"); home && base::isValidUtf8(home)) {
        located = located || path.starts_with(std::string(home) + "/Applications/");
    }
    // The location alone accepts nothing: check_requirement must also find the path under the
    // list's Developer ID entry.
    if (located && path.find(".app/Contents/MacOS/") != std::string::npos &&
        !check_requirement(pid, kDeveloperIdRequirement, list)) {
        // Written straight to the descriptor: a program that links this never
        // sets up the standard iostreams for one line.
        (void)base::write_all(STDERR_FILENO,
                              "[codesign] unlisted browser accepted: " + path + "\n");
        return CallerCheck::verified();
    }
    return CallerCheck::rejected("parent " + std::to_string(pid) + " (" + path +
                                 ") is not a signed browser app");
}

CallerCheck verify_parent_browser(const AllowList& list) {
#ifdef TESSARO_TEST_HOOKS
    if (const char* off = std::getenv("TESSARO_VERIFY_CALLER")) {
        const std::string_view value = off;
        // The comparison is exact, so `FALSE`, `no` or an empty value leaves the check on.
        if (value == "0" || value == "false")
            return CallerCheck::skipped();
    }
#endif
    return verify_browser_pid(static_cast<std::int32_t>(::getppid()), list);
}

}  // namespace codesign
