/*
 * Tests the browser check on real processes: copies of system programs are installed under a
 * temporary directory with a chosen owner and mode, started, and judged by pid. A small guard
 * class keeps each process alive for one scope, and the fixture supplies the copies and an
 * allow-list that names them. Changing owners needs root, so the fixture's tests are skipped for
 * other users, while the list test at the end runs for anyone. The parent check goes through a
 * separate probe program, because it needs a parent that the test can choose.
 */
#include "codesign/codesign.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/spawn.h"

namespace fs = std::filesystem;
using codesign::CallerCheck;

namespace {

// A running process started from `program`; killed and reaped at the end.
class Running {
public:
    Running(const fs::path& program, std::vector<std::string> args) {
        // The program's own path goes in front as argument zero, so callers pass just the real
        // arguments.
        args.insert(args.begin(), program.string());
        // Standard streams away from ours: a child the process leaves behind (the shell's
        // sleep) would otherwise hold the test's output open, and CTest waits for it to close.
        base::SpawnOptions options;
        options.in = options.out = options.err = base::ChildStream::dev_null();
        _pid = base::spawn(args, options).pid;
        // Wait until the kernel shows the new executable.
        const fs::path expected = fs::canonical(program).filename();
        // Waits at most about 5 seconds (500 times 10 ms) and not at all without a pid. Judging
        // the process too early could look at the executable it had before the new program was
        // loaded.
        for (int i = 0; i < 500 && _pid > 0; ++i) {
            std::error_code ec;
            if (fs::read_symlink("/proc/" + std::to_string(_pid) + "/exe", ec).filename() ==
                expected) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Running() {
        // The guard matters: kill with a pid of -1 would signal every process the test may signal,
        // and with 0 its own process group.
        if (_pid > 0) {
            // Its own children first (the shell's sleep), so none outlives the test.
            std::ifstream children("/proc/" + std::to_string(_pid) + "/task/" +
                                   std::to_string(_pid) + "/children");
            for (pid_t child; children >> child;)
                ::kill(child, SIGKILL);
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

class CodesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves `root` empty and the test body does not run, but TearDown still does.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make root-owned and user-owned copies";
        std::string templ = "/tmp/codesign-XXXXXX";
        // mkdtemp writes the final name into its argument, hence the modifiable string. It creates
        // the directory with mode 0700, and the chmod opens it to other users.
        root = ::mkdtemp(templ.data());
        ::chmod(root.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        // The error-code form does not throw, also when `root` is still empty after a skip.
        fs::remove_all(root, ec);
    }

    // A browser-like executable: a copy of `from` at `name`, with an owner and mode.
    fs::path install(const std::string& name, uid_t owner, mode_t mode,
                     const fs::path& from = "/bin/sleep") {
        fs::path path = root / name;
        fs::create_directories(path.parent_path());
        // Overwriting lets a test put a second file at the same path, for instance with another
        // owner.
        fs::copy_file(from, path, fs::copy_options::overwrite_existing);
        ::chown(path.c_str(), owner, owner);
        ::chmod(path.c_str(), mode);
        return path;
    }
    codesign::AllowList chrome(const fs::path& path) const {
        codesign::AllowList list = codesign::system_allow_list();
        // Just the Chrome entry is replaced. The other requirements stay known, so asking for
        // Firefox gives -67050 (not met) and not -67052 (unknown).
        list[std::string(codesign::kChromeRequirement)] = {path.string()};
        return list;
    }
    static std::string rejected(pid_t pid, const std::string& path) {
        // Must match the text built in verify_browser_pid word for word, as the tests compare
        // whole results.
        return "parent " + std::to_string(pid) + " (" + path + ") is not a signed browser app";
    }

    fs::path root;
};

}  // namespace

TEST_F(CodesignTest, RootOwnedAllowListedBrowserIsVerified) {
    const auto browser = install("opt/google/chrome/chrome", 0, 0755);
    // The argument makes the copied sleep run for 30 seconds, long enough for the checks; the
    // destructor ends it sooner.
    Running process(browser, {"30"});
    EXPECT_EQ(codesign::verify_browser_pid(process.pid(), chrome(browser)),
              CallerCheck::verified());
    EXPECT_EQ(
        codesign::check_requirement(process.pid(), codesign::kChromeRequirement, chrome(browser)),
        std::nullopt);
    // The same process is not Firefox.
    EXPECT_EQ(
        codesign::check_requirement(process.pid(), codesign::kFirefoxRequirement, chrome(browser)),
        "check osstatus=-67050");
}

TEST_F(CodesignTest, UntrustedParentsAreRejected) {
    struct Case {
        std::string name;
        uid_t owner;
        mode_t mode;
    };
    // Each copy is itself the allow-listed path, so its owner or mode is the one thing that can
    // cause the rejection. Any uid other than 0 would do in the first case.
    const Case cases[] = {
        {"user/chrome", 65534, 0755},  // a user-owned copy on the list
        {"group/chrome", 0, 0775},     // root-owned but group-writable
        {"other/chrome", 0, 0757},     // root-owned but writable by anyone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto browser = install(c.name, c.owner, c.mode);
        Running process(browser, {"30"});
        EXPECT_EQ(codesign::verify_browser_pid(process.pid(), chrome(browser)),
                  CallerCheck::rejected(rejected(process.pid(), browser.string())));
    }

    // A shell: root-owned, but no browser.
    const auto browser = install("opt/chrome", 0, 0755);
    // The `; true` gives the shell something to do after sleep. Without it some shells replace
    // themselves with the last command, and the process would then show sleep as its executable.
    Running shell("/bin/sh", {"-c", "sleep 30; true"});
    EXPECT_EQ(codesign::verify_browser_pid(shell.pid(), chrome(browser)),
              CallerCheck::rejected(rejected(shell.pid(), fs::canonical("/bin/sh").string())));
}

TEST_F(CodesignTest, DeletedExecutableIsJudgedByWhatIsOnDisk) {
    const auto browser = install("opt/chrome/chrome", 0, 0755);
    Running process(browser, {"30"});
    // Removing the name leaves the running inode alone, and the kernel marks the link from then
    // on.
    fs::remove(browser);
    // The message prints the path as the kernel gives it, suffix included, although the list
    // lookup strips it.
    const std::string shown = browser.string() + " (deleted)";
    EXPECT_EQ(codesign::verify_browser_pid(process.pid(), chrome(browser)),
              CallerCheck::rejected(rejected(process.pid(), shown)));
    // The stripped path is on the list but no file is there, which gives -67034 and not the -67050
    // of an unmet requirement.
    EXPECT_EQ(
        codesign::check_requirement(process.pid(), codesign::kChromeRequirement, chrome(browser)),
        "check osstatus=-67034");

    // Updated in place: a trusted file at the path again passes; an untrusted one does not.
    install("opt/chrome/chrome", 65534, 0755);
    // The process has not changed since the removal; from here on the file at the path alone
    // decides the answer.
    EXPECT_EQ(codesign::verify_browser_pid(process.pid(), chrome(browser)).kind,
              CallerCheck::Kind::Rejected);
    install("opt/chrome/chrome", 0, 0755);
    EXPECT_EQ(codesign::verify_browser_pid(process.pid(), chrome(browser)),
              CallerCheck::verified());
}

TEST_F(CodesignTest, NoSuchProcessAndUnknownRequirement) {
    // A child that has exited and been reaped yields a pid that was valid a moment ago and now has
    // no entry in /proc.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // With no path to show, the parentheses in the message are empty.
    EXPECT_EQ(codesign::verify_browser_pid(gone), CallerCheck::rejected(rejected(gone, "")));
    EXPECT_EQ(codesign::check_requirement(gone, codesign::kChromeRequirement),
              "copy guest osstatus=-67065");
    EXPECT_FALSE(codesign::matches_requirement(gone, codesign::kChromeRequirement));

    // This needs a live process, because a missing one is reported before the requirement is
    // looked up.
    Running shell("/bin/sh", {"-c", "sleep 30; true"});
    EXPECT_EQ(codesign::check_requirement(shell.pid(), "identifier \"x\""),
              "requirement osstatus=-67052");
}

TEST_F(CodesignTest, ParentCheckOfARealChild) {
    const char* bin = std::getenv("TESSARO_BIN_DIR");
    // The run must provide this directory. ASSERT stops here, since building a string from a null
    // pointer is undefined.
    ASSERT_NE(bin, nullptr);
    const std::string probe = std::string(bin) + "/codesign_probe";
    // A browser-like parent (a trusted copy of the shell) and a plain shell.
    const auto browser = install("opt/google/chrome/chrome", 0, 0755, fs::canonical("/bin/sh"));
    const auto run = [&](const std::string& parent, const std::string& env) {
        // The command reads `env ... <parent> -c '<probe> <browser>; true'`. env replaces itself
        // with the parent, and `; true` keeps that shell alive as the probe's parent. The probe
        // takes the browser path as the one executable allowed for Chrome.
        const std::string cmd =
            env + " " + parent + " -c '" + probe + " " + browser.string() + "; true'";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        if (p)
            ::pclose(p);
        return out;
    };
    // The probe prints the kind, a space and the text; the text is empty on success, so the space
    // stays.
    EXPECT_EQ(run(browser.string(), "env -u TESSARO_VERIFY_CALLER"), "verified \n");
    EXPECT_TRUE(run("/bin/sh", "env -u TESSARO_VERIFY_CALLER").starts_with("rejected parent "));
#ifdef TESSARO_TEST_HOOKS
    EXPECT_EQ(run("/bin/sh", "env TESSARO_VERIFY_CALLER=0"), "skipped caller verification off\n");
    EXPECT_EQ(run("/bin/sh", "env TESSARO_VERIFY_CALLER=false"),
              "skipped caller verification off\n");
#else
    EXPECT_TRUE(run("/bin/sh", "env TESSARO_VERIFY_CALLER=0").starts_with("rejected parent "));
#endif
    // Near misses of the two accepted values must not skip the check, whether or not the build has
    // test hooks.
    for (const char* value : {"FALSE", "no", ""}) {
        EXPECT_TRUE(run("/bin/sh", std::string("env TESSARO_VERIFY_CALLER=") + value)
                        .starts_with("rejected "))
            << value;
    }
}

TEST(CodesignLists, EveryBrowserRequirementIsKnown) {
    // A browser requirement missing from the list would be refused as invalid for every process,
    // so its browser could not pass.
    for (const auto requirement : codesign::kBrowserRequirements) {
        EXPECT_TRUE(codesign::system_allow_list().contains(requirement)) << requirement;
    }
    const auto& chrome =
        codesign::system_allow_list().at(std::string(codesign::kChromeRequirement));
    EXPECT_NE(std::find(chrome.begin(), chrome.end(), "/usr/lib/chromium/chromium"), chrome.end());
    const auto& firefox =
        codesign::system_allow_list().at(std::string(codesign::kFirefoxRequirement));
    EXPECT_NE(std::find(firefox.begin(), firefox.end(), "/usr/lib/firefox-esr/firefox-esr"),
              firefox.end());
}
