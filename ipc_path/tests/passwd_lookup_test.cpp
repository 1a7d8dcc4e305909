#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ipc_path/ipc_path.h"
#include "testing/temp_dir/temp_dir.h"

namespace {

using ipc_path::PasswdHome;
using ipc_path::PasswdSources;

// What the C library's own lookup says, through the name-service switch.
PasswdHome libc_answer(uid_t uid) {
    std::string buf(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return {};
    return {true, entry.pw_dir ? std::optional<std::string>(entry.pw_dir) : std::nullopt};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(PasswdLookup, WhetherTheFileComesFirst) {
    const struct {
        const char* conf;
        bool first;
    } cases[] = {
        {"passwd:         files systemd\n", true},
        {"passwd: files\n", true},
        {"# comment\npasswd:\tfiles   # local first\ngroup: ldap\n", true},
        {"passwd: files [NOTFOUND=return] ldap\n", false},  // an action changes what is found
        {"passwd: ldap files\n", false},
        {"passwd: compat\n", false},
        {"passwd: filesx\n", false},
        {"passwd: sss files\npasswd: files\n", false},  // named twice
        {"group: files\n", false},                      // no passwd line: the built-in default
        {"# passwd: files\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(ipc_path::files_come_first(c.conf), c.first);
    }
}

TEST(PasswdLookup, EntriesOfThePasswdFile) {
    const std::string file =
        "root:x:0:0:root:/root:/bin/bash\n"
        "# alice:x:1000:1000::/nope:/bin/sh\n"
        "\n"
        "broken:x:1001\n"
        "alice:x:1000:1000:Alice,,,:/home/alice:/bin/zsh\n"
        "again:x:1000:1000::/home/again:/bin/sh\n"
        "nohome:x:1002:1002:::/bin/sh\n"
        "spaced:x: 1003:1003::/home/spaced:/bin/sh\n";
    const struct {
        uid_t uid;
        std::optional<std::string> home;  // nothing: no entry
    } cases[] = {
        {0, "/root"},
        {1000, "/home/alice"},  // the first entry for the uid, as the C library reads the file
        {1002, ""},             // an entry with an empty home field
        {1001, std::nullopt},   // too few fields
        {1003, std::nullopt},   // not a plain number
        {4242, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const auto found = ipc_path::passwd_file_home(file, c.uid);
        ASSERT_EQ(found.has_value(), c.home.has_value());
        if (found) {
            EXPECT_TRUE(found->found);
            EXPECT_EQ(found->home, c.home);
        }
    }
    // The old NIS inclusion lines: the file is left to the switch.
    EXPECT_FALSE(ipc_path::passwd_file_home("+::::::\nroot:x:0:0::/root:/bin/sh\n", 0));
}

// The answers match the C library's, through the file and through getent, for
// the users of this machine and for a uid that has no entry.
TEST(PasswdLookup, AgreesWithTheCLibrary) {
    const testkit::TempDir dir;
    PasswdSources viaFile;
    PasswdSources viaGetent;
    viaGetent.nsswitch = (dir.path() / "nsswitch.conf").string();
    write_file(viaGetent.nsswitch, "passwd: ldap files\n");
    for (uid_t uid : {::getuid(), uid_t(0), uid_t(65534), uid_t(54321)}) {
        SCOPED_TRACE(uid);
        const PasswdHome expected = libc_answer(uid);
        for (const PasswdSources* sources : {&viaFile, &viaGetent}) {
            const PasswdHome got = ipc_path::lookup_passwd_home_in(uid, *sources);
            EXPECT_EQ(got.found, expected.found);
            EXPECT_EQ(got.home, expected.home);
        }
    }
}

// A uid the file lacks is asked of getent; without getent there is no entry,
// and a failing getent is no entry either.
TEST(PasswdLookup, GetentForWhatTheFileLacks) {
    const testkit::TempDir dir;
    PasswdSources sources;
    sources.passwd = (dir.path() / "passwd").string();
    write_file(sources.passwd, "someone:x:777:777::/home/someone:/bin/sh\n");
    sources.getent = (dir.path() / "getent").string();
    write_file(sources.getent,
               "#!/bin/sh\n"
               "[ \"$1 $2\" = \"passwd 888\" ] && echo 'remote:*:888:888::/net/remote:/bin/sh' && "
               "exit 0\nexit 2\n");
    ::chmod(sources.getent.c_str(), 0700);
    sources.nsswitch = (dir.path() / "nsswitch.conf").string();
    write_file(sources.nsswitch, "passwd: files sss\n");

    EXPECT_EQ(ipc_path::lookup_passwd_home_in(777, sources).home, "/home/someone");
    EXPECT_EQ(ipc_path::lookup_passwd_home_in(888, sources).home, "/net/remote");
    EXPECT_FALSE(ipc_path::lookup_passwd_home_in(999, sources).found);
    sources.getent = (dir.path() / "missing").string();
    EXPECT_FALSE(ipc_path::lookup_passwd_home_in(888, sources).found);
    EXPECT_EQ(ipc_path::lookup_passwd_home_in(777, sources).home, "/home/someone");
}

}  // namespace
