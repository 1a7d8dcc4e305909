/*
 * Checks the path rule from its pieces up to a separate process: hashing, file names, the length
 * limit, the choice of home directory, the instance suffix and the error texts. Most tests call
 * the functions directly with given values. Those that depend on the environment set variables
 * through ScopedEnv, and some also change the working directory, which is shared by the whole
 * process and has to be put back. The last test runs a probe program as a user without a password
 * entry.
 */
#include "ipc_path/ipc_path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir/temp_dir.h"

namespace fs = std::filesystem;
using ipc_path::IpcPathError;

namespace {

// 48 bytes long; the lengths in the boundary test are built on this.
const std::string kTail = "/Library/Group Containers/T7W2NQ5RJL.tessaro/ipc";

using testkit::ScopedEnv;

// mkdtemp writes the final name over the X characters, so it needs a writable string. The caller
// removes the directory.
fs::path make_temp_dir() {
    std::string templ = (fs::temp_directory_path() / "ipc-path-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

}  // namespace

TEST(IpcPathHash, FnvVectorsAndFolding) {
    // With no bytes the loop never runs, so the result is the starting value.
    EXPECT_EQ(ipc_path::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(ipc_path::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    // The 64-bit hash of "abc" is e71fa2190541574b, and e71fa219 ^ 0541574b gives e25ef552. Later
    // tests use the same input and suffix.
    EXPECT_EQ(ipc_path::fold_to_hex(ipc_path::fnv1a64("abc")), "e25ef552");
    // A folded value with a zero top nibble keeps its eight digits.
    EXPECT_EQ(ipc_path::fold_to_hex(ipc_path::fnv1a64("no-such-dir-4200")), "00260d9d");
    EXPECT_EQ(ipc_path::fold_to_hex(0), "00000000");
}

TEST(IpcPathResolve, FileNamesWithAndWithoutInstance) {
    const auto plain = ipc_path::resolve_in_home("/home/u", std::nullopt);
    EXPECT_EQ(plain.dir, "/home/u" + kTail);
    EXPECT_EQ(plain.socket, "/home/u" + kTail + "/native.sock");
    EXPECT_EQ(plain.token, "/home/u" + kTail + "/cli.token");

    // The home ends in a slash here to show that joining does not add a second one.
    const auto inst = ipc_path::resolve_in_home("/home/u/", std::string("e25ef552"));
    EXPECT_EQ(inst.socket, "/home/u" + kTail + "/native-e25ef552.sock");
    EXPECT_EQ(inst.token, "/home/u" + kTail + "/cli-e25ef552.token");
}

TEST(IpcPathResolve, SunPathBoundary) {
    struct Case {
        size_t home_len;
        bool with_instance;
        bool ok;
    };
    // The socket adds 60 bytes to the home without an instance (48 + 12 for "/native.sock") and 69
    // with one (48 + 21). So 43 + 60 and 34 + 69 both give 103, the longest accepted, and one byte
    // more gives 104, which is refused.
    const Case cases[] = {{43, false, true},
                          {44, false, false},
                          {34, true, true},
                          {35, true, false},
                          {60, false, false}};
    for (const auto& c : cases) {
        // The leading slash counts towards home_len, hence one letter fewer.
        const std::string home = "/" + std::string(c.home_len - 1, 'h');
        const auto instance =
            c.with_instance ? std::optional<std::string>("0123abcd") : std::nullopt;
        SCOPED_TRACE(c.home_len);
        if (c.ok) {
            const auto paths = ipc_path::resolve_in_home(home, instance);
            EXPECT_EQ(paths.socket.native().size(), 103u);
        } else {
            try {
                ipc_path::resolve_in_home(home, instance);
                // Reached only when nothing was thrown; without it a missing error would let the
                // case pass unnoticed.
                ADD_FAILURE() << "accepted a socket path that is too long";
            } catch (const IpcPathError& e) {
                const size_t len = c.home_len + (c.with_instance ? 69 : 60);
                const std::string socket =
                    home + kTail + (c.with_instance ? "/native-0123abcd.sock" : "/native.sock");
                EXPECT_EQ(e.kind(), IpcPathError::Kind::PathTooLong);
                EXPECT_EQ(e.len(), len);
                EXPECT_EQ(e.limit(), 104u);
                EXPECT_EQ(std::string(e.what()),
                          "IPC socket path is " + std::to_string(len) +
                              " bytes, must be < 104 (sun_path limit): " + socket);
            }
        }
    }
}

// HOME is a substitute for a missing answer, not for a bad one: a database home that is present
// but empty is refused even when HOME is usable.
TEST(IpcPathHome, PasswdThenHomeFallbacks) {
    using ipc_path::PasswdHome;
    struct Case {
        PasswdHome passwd;
        const char* home_env;
        const char* expected;  // nullptr: HomeUnavailable
    };
    const Case cases[] = {
        {{true, "/home/alice"}, "/elsewhere", "/home/alice"},
        {{false, std::nullopt}, "/tmp/h", "/tmp/h"},        // no entry: HOME
        {{true, std::nullopt}, "/tmp/h", "/tmp/h"},         // entry without a home field
        {{false, std::nullopt}, nullptr, nullptr},          // no entry, no HOME
        {{true, std::string()}, "/tmp/h", nullptr},         // empty entry: HOME not consulted
        {{false, std::nullopt}, "", nullptr},               // empty HOME would be relative
        {{false, std::nullopt}, "relative/home", nullptr},  // so would a relative one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home_env ? c.home_env : "(unset)");
        if (c.expected) {
            // One side is a std::string, so this compares the characters and not the pointers.
            EXPECT_EQ(ipc_path::choose_home(c.passwd, c.home_env), c.expected);
        } else {
            try {
                ipc_path::choose_home(c.passwd, c.home_env);
                ADD_FAILURE() << "a home directory was accepted";
            } catch (const IpcPathError& e) {
                EXPECT_EQ(e.kind(), IpcPathError::Kind::HomeUnavailable);
                EXPECT_STREQ(e.what(), "cannot resolve current user's home directory");
            }
        }
    }
}

TEST(IpcPathHome, RealUserComesFromThePasswordDatabase) {
    // The C library's answer serves as an independent check, since the path code reads the
    // password database in its own way. A difference between the two would give clients different
    // socket paths.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    // A wrong HOME shows that it is ignored while the user has an entry. The data directory is
    // unset so that the file names have no suffix.
    ScopedEnv home("HOME", "/somewhere/else");
    ScopedEnv data("TESSARO_DATA_DIR", nullptr);
    EXPECT_EQ(ipc_path::socket_path(), std::string(pw->pw_dir) + kTail + "/native.sock");
    EXPECT_EQ(ipc_path::token_path(), std::string(pw->pw_dir) + kTail + "/cli.token");
}

TEST(IpcPathInstance, EnvironmentSelectsTheSuffix) {
    const fs::path tmp = make_temp_dir();
    const fs::path old_cwd = fs::current_path();
    fs::current_path(tmp);  // so that "abc" does not exist relative to the working directory
    {
        ScopedEnv unset("TESSARO_DATA_DIR", nullptr);
        EXPECT_EQ(ipc_path::instance_from_env(), std::nullopt);
    }
    {
        ScopedEnv empty("TESSARO_DATA_DIR", "");
        EXPECT_EQ(ipc_path::instance_from_env(), std::nullopt);
        EXPECT_EQ(ipc_path::socket_path().filename(), "native.sock");
    }
    {
        // A relative name that does not exist is hashed as written, and its paths are not kept, so
        // token_path works them out again and must reach the same suffix.
        ScopedEnv abc("TESSARO_DATA_DIR", "abc");
        EXPECT_EQ(ipc_path::instance_from_env(), "e25ef552");
        EXPECT_EQ(ipc_path::socket_path().filename(), "native-e25ef552.sock");
        EXPECT_EQ(ipc_path::token_path().filename(), "cli-e25ef552.token");
    }
    // The working directory is restored before the removal, so that the process is not left inside
    // a deleted directory.
    fs::current_path(old_cwd);
    fs::remove_all(tmp);
}

TEST(IpcPathInstance, EveryWayOfWritingOneDirectoryGivesOneSuffix) {
    const fs::path tmp = make_temp_dir();
    const fs::path data = tmp / "data";
    fs::create_directory(data);
    fs::create_directory_symlink(data, tmp / "link");
    // The expected value goes through fs::canonical because the temporary directory's own path may
    // contain links, which the suffix rule resolves as well.
    const std::string canonical =
        ipc_path::fold_to_hex(ipc_path::fnv1a64(fs::canonical(data).string()));
    const fs::path old_cwd = fs::current_path();
    // The spellings "data" and "./data/../data" name the directory only from here.
    fs::current_path(tmp);
    for (const std::string& spelling :
         {data.string(), data.string() + "/", (tmp / "link").string(), std::string("data"),
          std::string("./data/../data"), (tmp / "link" / ".").string()}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(ipc_path::instance_for_dir(spelling), canonical);
    }
    // A directory that does not exist yet is hashed exactly as written.
    EXPECT_EQ(ipc_path::instance_for_dir("missing/"),
              ipc_path::fold_to_hex(ipc_path::fnv1a64("missing/")));
    fs::current_path(old_cwd);
    fs::remove_all(tmp);
}

// The paths are kept between calls only while what they were made from
// holds: a data directory made (here, a link to one) after a first call is
// canonicalised at the next, and a change of the variable is seen at once.
TEST(IpcPathInstance, KeptPathsFollowTheDataDirectory) {
    const fs::path tmp = make_temp_dir();
    fs::create_directory(tmp / "data");
    const std::string link = (tmp / "link").string();
    const auto suffix = [](const fs::path& socket) { return socket.filename().string(); };
    const std::string canonical =
        "native-" + ipc_path::fold_to_hex(ipc_path::fnv1a64(fs::canonical(tmp / "data").string())) +
        ".sock";
    {
        // The link does not exist yet, so this first answer hashes its text and must not be kept;
        // if it were, the next call would still return the old suffix.
        ScopedEnv data("TESSARO_DATA_DIR", link.c_str());
        EXPECT_EQ(suffix(ipc_path::socket_path()),
                  "native-" + ipc_path::fold_to_hex(ipc_path::fnv1a64(link)) + ".sock");
        // The variable's value stays the same; only the file system changes.
        fs::create_directory_symlink(tmp / "data", link);
        EXPECT_EQ(suffix(ipc_path::socket_path()), canonical);
        // The previous call found an existing directory, so its paths were kept and both of these
        // calls are answered from them.
        EXPECT_EQ(ipc_path::token_path().parent_path(), ipc_path::socket_path().parent_path());
    }
    {
        ScopedEnv data("TESSARO_DATA_DIR", nullptr);
        // Without the variable the key differs from the kept one, so the suffixed paths are not
        // reused.
        EXPECT_EQ(suffix(ipc_path::socket_path()), "native.sock");
    }
    fs::remove_all(tmp);
}

TEST(IpcPathError, DisplayTextsOfTheOtherVariants) {
    EXPECT_STREQ(IpcPathError::insecure_dir("/x/ipc", "mode 0777").what(),
                 "refusing insecure IPC dir /x/ipc: mode 0777");
    EXPECT_STREQ(IpcPathError::unsupported().what(),
                 "unix-socket IPC is not available on this platform");
    // An I/O error's text gets no prefix, unlike that of an insecure directory.
    EXPECT_STREQ(IpcPathError::io("Permission denied (os error 13)").what(),
                 "Permission denied (os error 13)");
    // Bytes that are not UTF-8 are shown as U+FFFD.
    EXPECT_STREQ(IpcPathError::insecure_dir("/x/\xff", "r").what(),
                 "refusing insecure IPC dir /x/\xEF\xBF\xBD: r");
}

// The fallbacks, for real: a user with no password-database entry.
TEST(IpcPathProcess, UserWithoutEntryFallsBackToHome) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unknown uid";
    const char* bin = std::getenv("TESSARO_BIN_DIR");
    // A missing variable is a failure and not a skip: as root this test is expected to run.
    ASSERT_NE(bin, nullptr);
    const std::string probe = std::string(bin) + "/ipc_path_probe";
    // With an entry for this uid the database's home would win, and the fallback to HOME would
    // never be reached.
    ASSERT_EQ(::getpwuid(54321), nullptr) << "uid 54321 exists on this machine";

    // env -i clears the environment, so the probe sees only the assignments given here. They go
    // into the shell command unquoted, which lets one string hold two assignments separated by a
    // space but rules out values containing spaces.
    const auto run = [&](const std::string& env) {
        const std::string cmd =
            "env -i " + env + " setpriv --reuid=54321 --regid=54321 --clear-groups " + probe;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        // The exit status is not looked at: a success and an error print different text, and a
        // command that could not start leaves output that matches neither.
        if (p)
            ::pclose(p);
        return out;
    };
    EXPECT_EQ(run("HOME=/tmp/nobody-home"), "socket=/tmp/nobody-home" + kTail +
                                                "/native.sock\ntoken=/tmp/nobody-home" + kTail +
                                                "/cli.token\n");
    // HOME is unset here and empty in the next case; with no entry to use, both must be refused
    // with the same text.
    EXPECT_EQ(run(""), "error=cannot resolve current user's home directory\n");
    EXPECT_EQ(run("HOME="), "error=cannot resolve current user's home directory\n");
    // The new process repeats the "abc" case, showing that the suffix and the HOME fallback work
    // together.
    EXPECT_EQ(run("HOME=/tmp/h TESSARO_DATA_DIR=abc"), "socket=/tmp/h" + kTail +
                                                           "/native-e25ef552.sock\ntoken=/tmp/h" +
                                                           kTail + "/cli-e25ef552.token\n");
}
