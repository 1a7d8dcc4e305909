#include "testing/temp_dir/test_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testkit {
namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnerFile = ".owner";
// A root without an owner file is one being made right now, or one whose maker died before it
// took the lock: only the second is swept, once it is this old.
constexpr auto kUnownedGrace = std::chrono::minutes(1);
// Folders of the tests from before roots existed, straight under the temporary folder.
constexpr const char* kLegacyPrefix = "tessaro-test-";
constexpr auto kLegacyAge = std::chrono::hours(24);

fs::path enteredRoot;
// The process that made the root: a child forked from it that calls exit() (a death test) runs
// the same exit handlers, and must leave the root to its parent.
pid_t rootOwner = 0;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool olderThan(const fs::path& path, fs::file_time_type::duration age) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    return !ec && fs::file_time_type::clock::now() - written > age;
}

bool ownedByUs(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// True when no live process holds the root's lock (then this call holds it until `fd` closes).
bool ownerGone(const fs::path& root, int& fd) {
    fd = ::open((root / kOwnerFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT && olderThan(root, kUnownedGrace);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    fd = -1;
    return false;
}

void makeFolder(const fs::path& path, fs::perms perms = fs::perms::owner_all) {
    fs::create_directories(path);
    fs::permissions(path, perms);
}

void setEnv(const char* name, const fs::path& value) {
    ::setenv(name, value.c_str(), 1);
}

// The watchdog: a process of its own session (so that a signal to the test's process group
// leaves it running), and no child of the test's (forked twice: a test waiting for any child of
// its own never meets it), that removes the root once the pipe's last writer, the test process,
// is gone. It keeps the root's lock meanwhile, so no sweep races it.
void startWatchdog(const fs::path& root, int lockFd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    const pid_t middle = ::fork();
    if (middle < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (middle == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // Nothing of the test's but the pipe and the lock: an output pipe or a socket held
        // open here would keep whoever reads the test's output (ctest) or a peer waiting.
        const unsigned low = static_cast<unsigned>(std::min(fds[0], lockFd));
        const unsigned high = static_cast<unsigned>(std::max(fds[0], lockFd));
        if (low > 0)
            ::close_range(0, low - 1, 0);
        if (high > low + 1)
            ::close_range(low + 1, high - 1, 0);
        ::close_range(high + 1, ~0U, 0);
        for (;;) {
            char byte;
            const ssize_t n = ::read(fds[0], &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        removeTestRoot(root);
        ::_exit(0);
    }
    ::close(fds[0]);
    ::waitpid(middle, nullptr, 0);
    // Kept open (and unused) for the life of the process: its close is the signal.
    (void)fds[1];
}

}  // namespace

void removeTestRoot(const fs::path& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root / kTestRootShortFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target.is_absolute() && ownedByUs(target))
            fs::remove_all(target, linkError);
    }
    fs::remove_all(root, ec);
}

int sweepStaleTestRoots(const fs::path& parent) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (path == enteredRoot || !ownedByUs(path))
            continue;
        if (startsWith(name, kTestRootPrefix)) {
            int fd = -1;
            if (!ownerGone(path, fd))
                continue;
            removeTestRoot(path);
            if (fd >= 0)
                ::close(fd);
            ++removed;
        } else if (startsWith(name, kLegacyPrefix) && olderThan(path, kLegacyAge)) {
            std::error_code removeError;
            fs::remove_all(path, removeError);
            ++removed;
        }
    }
    return removed;
}

void enterTestRoot() {
    if (const char* given = std::getenv(kTestRootEnv); given != nullptr && *given != '\0') {
        std::error_code ec;
        if (fs::is_directory(given, ec))
            return;
    }
    const fs::path parent = fs::temp_directory_path();
    sweepStaleTestRoots(parent);

    std::string pattern = (parent / (std::string(kTestRootPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a test folder under " + parent.string());
    const fs::path root = pattern;
    const int lockFd =
        ::open((root / kOwnerFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot lock " + root.string());
    enteredRoot = root;

    const fs::path home = root / "home";
    makeFolder(root / kTestRootShortFolder);
    makeFolder(home / ".config");
    makeFolder(home / ".local" / "share");
    makeFolder(home / ".local" / "state");
    makeFolder(home / ".cache");
    makeFolder(root / "run");
    setEnv(kTestRootEnv, root);
    setEnv("TMPDIR", root);
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home / ".config");
    setEnv("XDG_DATA_HOME", home / ".local" / "share");
    setEnv("XDG_STATE_HOME", home / ".local" / "state");
    setEnv("XDG_CACHE_HOME", home / ".cache");
    setEnv("XDG_RUNTIME_DIR", root / "run");

    startWatchdog(root, lockFd);
    rootOwner = ::getpid();
    std::atexit([] {
        if (::getpid() == rootOwner)
            removeTestRoot(enteredRoot);
    });
}

}  // namespace testkit
