// The real `tessaro` against a running desktop: a command-line read, create and delete ask in
// the window, and the button clicked there decides the command's exit code; a confirmed write
// reaches the window's list. Separate processes, offscreen.
#include <gtest/gtest.h>

#include <future>

#include "cli/tests/process_runner.h"
#include "testing/core_harness/tests/harness_process.h"
#include "testing/fake_socket_server/test_support.h"

namespace {

using cli::testing::ProcessOptions;
using cli::testing::ProcessOutput;
using harness_test::HarnessProcess;

// The desktop program with a seeded vault and preferences of its own. Until tessaro-desktop
// exists this is its stand-in, which speaks the same control lines.
class Desktop {
public:
    Desktop()
        : _process({"--seed", "5"}, "", "tessaro-desktop-stand-in",
                   {"XDG_CONFIG_HOME=" + (_config.path() / "config").string(),
                    // Nothing leaves the machine: the product API is a closed port on loopback.
                    "TESSARO_API_BASE=http://127.0.0.1:9"}) {}

    bool ready() { return _process.ready(); }
    void send(const std::string& line) { _process.send(line); }
    std::string waitFor(const std::string& prefix) {
        return _process.waitFor(prefix, std::chrono::seconds(60));
    }

    ProcessOutput tessaro(const std::vector<std::string>& args) {
        ProcessOptions o;
        o.env = {{"TESSARO_DATA_DIR", _process.dataDir()},
                 {"TESSARO_CALLER", "human"},
                 {"CLAUDECODE", std::nullopt},
                 {"TESSARO_MCP_NO_WAKE", "1"}};
        return cli::testing::run_process(cli::testing::tessaro_path(), args, o);
    }
    // Runs the command, answers its dialog with `button`, and gives the command's result.
    ProcessOutput answered(const std::vector<std::string>& args, const std::string& expectedTitle,
                           const std::string& button) {
        auto running = std::async(std::launch::async, [this, args] { return tessaro(args); });
        EXPECT_EQ(waitFor("dialog "), "dialog " + expectedTitle);
        send("click " + button);
        EXPECT_EQ(waitFor("clicked"), "clicked " + button);
        return running.get();
    }

private:
    ipc_test::TempDir _config;
    HarnessProcess _process;
};

TEST(DesktopAnswersTheCommandLine, AllowAndDenyInTheWindowGiveTheCommandsTheirAnswer) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready());
    desktop.send("location");
    EXPECT_EQ(desktop.waitFor("location"), "location UnlockPage");
    desktop.send("unlock");
    ASSERT_EQ(desktop.waitFor("mode "), "mode vault");
    desktop.send("location");
    EXPECT_EQ(desktop.waitFor("location"), "location VaultHomePage");

    // A read: the window asks; allowed, the secret is printed.
    const auto read = desktop.answered({"read", "op://GitHub/password"},
                                       "Allow the terminal to read this secret?", "confirmButton");
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "gh-secret-1\n");

    // A deletion denied in the window changes nothing and fails the command.
    const auto denied =
        desktop.answered({"delete", "Bank"}, "Confirm item deletion", "cancelButton");
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_EQ(denied.err, "tessaro: denied: the request was refused in the Tessaro window\n");

    // A creation allowed in the window reaches the window's own list.
    desktop.send("count all");
    const std::string before = desktop.waitFor("count all");
    const auto created =
        desktop.answered({"create", "Forum", "--username", "bob", "--password", "f0rum"},
                         "Confirm new item", "confirmButton");
    EXPECT_EQ(created.exit_code, 0) << created.err;
    const int countBefore = std::stoi(before.substr(std::string("count all ").size()));
    bool reloaded = false;
    for (int i = 0; i < 100 && !reloaded; ++i) {
        desktop.send("count all");
        reloaded = desktop.waitFor("count all") == "count all " + std::to_string(countBefore + 1);
        if (!reloaded)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(reloaded) << "the list did not follow the command-line write";

    // Locked, the window shows the unlock page again and asks nothing.
    desktop.send("lock");
    EXPECT_EQ(desktop.waitFor("mode "), "mode auth");
    desktop.send("location");
    EXPECT_EQ(desktop.waitFor("location"), "location UnlockPage");
}

}  // namespace
