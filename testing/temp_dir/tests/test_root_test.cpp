// The test root: what a test process sees, and that its folder goes however the process ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/programs/test_programs.h"
#include "testing/temp_dir/temp_dir.h"
#include "testing/temp_dir/test_root.h"

// Starts the probe program as a real process and judges it from outside, by the lines it prints
// and by what is left on disk. A `Probe` blocks in its constructor until the program has said
// "ready", so the folders can be looked at while their owner still lives; `end()` then closes its
// input or sends a signal and waits for it. Whether the folders went is checked only after that.
// The sweep is tested without a probe, on folders made by hand with chosen locks and ages.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The probe as its own test process: its temporary folder is `parent`, and it was given no root.
class Probe {
public:
    // The environment is built as a copy, so this process keeps its own. An inherited root
    // variable has to be dropped: with it the probe would stay in the root of the test that starts
    // it.
    Probe(const fs::path& parent, const char* mode, const char* givenRoot = nullptr) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TMPDIR=", 0) != 0 &&
                entry.rfind(std::string(testkit::kTestRootEnv) + "=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("TMPDIR=" + parent.string());
        if (givenRoot != nullptr)
            env.push_back(std::string(testkit::kTestRootEnv) + "=" + givenRoot);
        // These pointers lead into the strings of `env`, so nothing may be added to `env` from
        // here until the spawn.
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (auto& e : env)
            envp.push_back(e.data());
        // posix_spawn takes no count: the null pointer ends the list.
        envp.push_back(nullptr);

        int out[2];
        // The dup2 actions below give the probe its two ends without the close-on-exec flag; the
        // originals close in it. If it inherited the write end of its own input, it would never
        // see that input close.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        int in[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        const std::string program = tessaro_test::builtProgram("test_root_probe");
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode), nullptr};
        EXPECT_EQ(::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0)
            << program;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        // With our copies of the probe's ends closed, a probe that dies before "ready" ends the
        // loop below instead of leaving it blocked.
        _in = in[1];
        // Up to "ready": what the probe says, one "name=value" per line.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "ready")
                break;
            // Split at the first '=': "env HOME=/a" is kept as "env HOME" with "/a", and a value
            // may hold further '=' signs.
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                _said[line.substr(0, eq)] = line.substr(eq + 1);
            line.clear();
        }
        _out = out[0];
    }
    // After `end()` the pid is -1 and must not reach kill(), where -1 means every process we may
    // signal.
    ~Probe() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_out);
        closeInput();
    }

    // A name the probe never printed gives an empty string, just like an empty value.
    std::string said(const std::string& name) const {
        const auto it = _said.find(name);
        return it == _said.end() ? std::string() : it->second;
    }
    // The exit status, after sending `signal` (0: none).
    // The probe's input closed (an "exit" probe then ends), or `signal` sent.
    int end(int signal = 0) {
        if (signal != 0)
            ::kill(_pid, signal);
        else
            closeInput();
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // The process is reaped, so its number may be given to another one; the destructor must
        // not use it.
        _pid = -1;
        // This is the raw wait status: 0 for a normal exit with code 0, otherwise to be read with
        // WIFSIGNALED and the like.
        return status;
    }

private:
    // Runs twice when `end()` came before the destructor; the -1 keeps the second call from
    // closing a descriptor that has since been reused.
    void closeInput() {
        if (_in >= 0)
            ::close(_in);
        _in = -1;
    }
    pid_t _pid = -1;
    int _out = -1;
    int _in = -1;
    std::map<std::string, std::string> _said;
};

// Looks every 20 ms and at least once, whatever the limit. A link counts as present even when its
// target is gone, since symlink_status does not follow it.
bool goneWithin(const std::vector<fs::path>& paths, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool any = false;
        for (const auto& p : paths)
            any = any || fs::exists(fs::symlink_status(p));
        if (!any)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The added slash keeps "/t/root-2/x" from counting as inside "/t/root"; the root itself does not
// count either.
bool inside(const std::string& path, const fs::path& root) {
    return !path.empty() && path.rfind(root.string() + "/", 0) == 0;
}

TEST(TestRoot, EverythingAProcessWritesIsInItsRootWhichGoesWithIt) {
    const testkit::TempDir parent;
    Probe probe(parent.path(), "exit");
    const fs::path root = probe.said("root");
    ASSERT_EQ(root.parent_path(), parent.path());
    EXPECT_EQ(root.filename().string().rfind(testkit::kTestRootPrefix, 0), 0u) << root;
    EXPECT_EQ(probe.said("env TMPDIR"), root.string());
    EXPECT_EQ(probe.said("children"), "none");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string value = probe.said(std::string("env ") + name);
        EXPECT_TRUE(inside(value, root)) << name << "=" << value;
        EXPECT_TRUE(fs::is_directory(value)) << name << "=" << value;
    }
    EXPECT_EQ(fs::status(probe.said("env XDG_RUNTIME_DIR")).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_TRUE(inside(probe.said("plain"), root));
    const fs::path shortDir = probe.said("short");
    EXPECT_EQ(shortDir.parent_path(), "/tmp");
    EXPECT_TRUE(fs::is_directory(shortDir));

    // The exit handlers have run by the time `end()` returns, so the folders are checked at once,
    // without polling.
    EXPECT_EQ(probe.end(), 0);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(shortDir));
}

class KilledTestProcess : public ::testing::TestWithParam<int> {};

// A killed process runs no exit handlers, so another process does the removing, at some time after
// `end()` returns. Hence the polling, with a generous limit.
TEST_P(KilledTestProcess, LeavesNothingBehind) {
    const testkit::TempDir parent;
    Probe probe(parent.path(), "wait");
    const fs::path root = probe.said("root");
    const fs::path shortDir = probe.said("short");
    ASSERT_TRUE(fs::is_directory(root));
    ASSERT_TRUE(fs::is_directory(shortDir));
    const int status = probe.end(GetParam());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(goneWithin({root, shortDir}, std::chrono::seconds(60)))
        << "left " << root << " or " << shortDir;
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledTestProcess, ::testing::Values(SIGKILL, SIGTERM, SIGHUP));

// fork() copies the registered exit handlers, so the child's exit() runs them too; the root must
// outlive that and go only with the parent.
TEST(TestRoot, AForkedChildThatExitsLeavesTheRootToItsParent) {
    const testkit::TempDir parent;
    Probe probe(parent.path(), "fork");
    EXPECT_EQ(probe.said("root after a child's exit"), "1");
    EXPECT_EQ(probe.end(), 0);
    EXPECT_FALSE(fs::exists(probe.said("root")));
}

TEST(TestRoot, AProgramGivenARootStaysInIt) {
    const testkit::TempDir parent;
    const testkit::TempDir given;
    Probe probe(parent.path(), "exit", given.path().c_str());
    EXPECT_EQ(probe.said("root"), given.path().string());
    EXPECT_EQ(probe.said("env TMPDIR"), parent.path().string());
    EXPECT_EQ(probe.end(), 0);
    // An empty parent shows that no root of its own was made there, while the given folder is its
    // giver's to remove.
    EXPECT_TRUE(fs::is_empty(parent.path()));
    EXPECT_TRUE(fs::is_directory(given.path()));
}

void touch(const fs::path& path) {
    std::ofstream(path).put('\n');
}

// Call it last: adding an entry to a folder afterwards would make its time new again.
void age(const fs::path& path, std::chrono::hours hours) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - hours);
}

TEST(TestRoot, TheSweepRemovesOnlyRootsNoLiveProcessHolds) {
    const testkit::TempDir parent;
    const fs::path& p = parent.path();
    const std::string prefix = testkit::kTestRootPrefix;
    auto root = [&](const std::string& name) {
        fs::create_directories(p / (prefix + name) / testkit::kTestRootShortFolder);
        return p / (prefix + name);
    };

    // A dead owner's root, with a short folder it listed.
    const fs::path dead = root("dead");
    touch(dead / ".owner");
    const fs::path deadShort = p / "short-of-dead";
    fs::create_directory(deadShort);
    fs::create_symlink(deadShort, dead / testkit::kTestRootShortFolder / "s");
    // A live owner's: its lock is held (here, on a descriptor of its own).
    const fs::path live = root("live");
    touch(live / ".owner");
    // A flock belongs to the open file description, so it also stops the sweep's own open of the
    // file in this same process. The descriptor stays open until the checks are done.
    const int held = ::open((live / ".owner").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Roots without an owner file: one being made now, one whose maker died before its lock.
    const fs::path making = root("making");
    const fs::path unowned = root("unowned");
    // Age is all that sets this one apart from `making`, which has to be spared.
    age(unowned, std::chrono::hours(1));
    // Folders of tests from before roots: swept once a day old.
    const fs::path oldLegacy = p / "tessaro-test-old";
    const fs::path newLegacy = p / "tessaro-test-new";
    fs::create_directory(oldLegacy);
    fs::create_directory(newLegacy);
    age(oldLegacy, std::chrono::hours(25));
    // Not ours to take: another folder, and a link named like a root.
    const fs::path other = p / "other";
    fs::create_directory(other);
    age(other, std::chrono::hours(48));
    const fs::path elsewhere = p / "elsewhere";
    fs::create_directory(elsewhere);
    touch(elsewhere / ".owner");
    // The target has an owner file that nobody locks, so a sweep that followed the link would take
    // it for a dead root.
    fs::create_directory_symlink(elsewhere, p / (prefix + "link"));

    // The three are `dead`, `unowned` and `oldLegacy`; the short folder goes with its root and is
    // not counted.
    EXPECT_EQ(testkit::sweepStaleTestRoots(p), 3);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(deadShort));
    EXPECT_FALSE(fs::exists(unowned));
    EXPECT_FALSE(fs::exists(oldLegacy));
    for (const auto& kept : {live, making, newLegacy, other, elsewhere, p / (prefix + "link")})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_TRUE(fs::exists(elsewhere / ".owner"));
    ::close(held);
}

}  // namespace
