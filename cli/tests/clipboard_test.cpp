// `copy` and its cleaner against a real X clipboard (an Xvfb server and
// xclip), with the value from the (fake) application.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/tests/fake_app.h"

namespace cli::testing {
namespace {

using nlohmann::json;

// Gives each test an X server of its own. SetUp starts Xvfb and learns its display, the helpers
// run programs against that display, and TearDown stops the server.
class XClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xclip", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb and xclip are installed by scripts/setup";
        }
        // Orphaned cleaners come to us, so a test can wait for them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // Carries the display number back from the child: with -displayfd the server picks a free
        // display and writes its number and a newline to this descriptor.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        _xvfb = fork();
        if (_xvfb == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                  "0", "640x480x24", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers copied from the test
            // process, and the closing pipe gives the parent an end of file.
            _exit(127);
        }
        // The parent must drop its own write end, or the read below would never see end of file
        // after a failed start and would hang.
        close(fds[1]);
        std::string number;
        char c;
        // Stops at the newline, so a server that writes "99\n" yields the display ":99".
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }
    void TearDown() override {
        // The pid is still -1 when SetUp skipped or fork failed, and kill(-1, ...) would signal
        // every process this user may signal.
        if (_xvfb > 0) {
            kill(_xvfb, SIGTERM);
            waitpid(_xvfb, nullptr, 0);
        }
    }

    ProcessOptions x_env(std::string input = {}) {
        return {.input = std::move(input),
                .env = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}}};
    }
    // The tool, pointed at `app`, in the X session.
    ProcessOutput tool(const FakeApp& app, const std::vector<std::string>& args,
                       std::string input = {}, bool agent = false) {
        ProcessOptions options = app.options(agent);
        options.input = std::move(input);
        options.env["DISPLAY"] = display;
        options.env["WAYLAND_DISPLAY"] = std::nullopt;
        return run_process(tessaro_path(), args, options);
    }
    // The text travels on standard input, which xclip inherits from the shell, so quotes and
    // newlines in it need no escaping.
    void set_clipboard(const std::string& text) {
        // xclip stays behind to serve the selection; keep it off our pipes.
        ASSERT_EQ(run_process("/bin/sh",
                              {"-c", "/usr/bin/xclip -selection clipboard -in >/dev/null 2>&1"},
                              x_env(text))
                      .exit_code,
                  0);
    }
    // Returns standard output alone and drops the exit code, so a selection with nothing to offer
    // reads as an empty string.
    std::string clipboard() {
        return run_process("/usr/bin/xclip", {"-selection", "clipboard", "-out"}, x_env()).out;
    }
    // Waits for the cleaner that a finished `copy` left behind.
    void wait_for_cleaner() {
        // Makes a single pass without retrying, so the cleaner must still be running when this is
        // called. One that has already exited but is not yet reaped has an empty cmdline and would
        // not be found.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream cmdline(entry.path() / "cmdline");
            // The arguments are separated by NUL bytes. Reading through iterators keeps them all
            // in the string, so find also sees the arguments after the first.
            std::string args((std::istreambuf_iterator<char>(cmdline)), {});
            if (args.find("__clear-clipboard") == std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            // waitpid succeeds only for our own children, which includes adopted orphans. A
            // cleaner that belongs to some other process gives -1 and the search goes on.
            if (waitpid(pid, nullptr, 0) == pid)
                return;
        }
        FAIL() << "no clipboard cleaner is running";
    }

    std::string display;

private:
    pid_t _xvfb = -1;
};

// An application whose item has `value` in its password field.
std::unique_ptr<FakeApp> app_with(const std::string& value) {
    auto app = std::make_unique<FakeApp>();
    app->server().script("cli_get", {fake_ipc::FakeReply::ok({{"id", "1"},
                                                              {"title", "t"},
                                                              {"kind", "login"},
                                                              {"urls", json::array()},
                                                              {"selected_field", "password"},
                                                              {"selected_field_value", value}})});
    return app;
}

TEST_F(XClipboard, CleanerClearsOnlyItsOwnUnchangedValue) {
    FakeApp app;
    set_clipboard("s3cret");
    EXPECT_EQ(tool(app, {"__clear-clipboard", "0"}, "s3cret").exit_code, 0);
    EXPECT_EQ(clipboard(), "");

    // The second value differs from the cleaner's input only by a trailing newline, so the
    // comparison has to be exact, with no trimming.
    for (const std::string& other : {std::string("something else"), std::string("s3cret\n")}) {
        set_clipboard(other);
        const ProcessOutput r = tool(app, {"__clear-clipboard", "0"}, "s3cret");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(clipboard(), other);
    }
}

TEST_F(XClipboard, CopyPutsTheValueThereAndClearsItAfterTheDelay) {
    const auto app = app_with("密码值");
    const ProcessOutput r = tool(*app, {"copy", "gh", "--clear-after", "1"}, {}, true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The value is three characters but nine bytes in UTF-8, so the message has to count
    // characters.
    EXPECT_EQ(r.out, "copied password to clipboard (3 chars), will auto-clear in 1s\n");
    // The field is read for a program, as a person's command whoever asks.
    EXPECT_EQ(app->bodies().at(0),
              app->caller_members() +
                  R"("type":"cli_get","selector":"gh","field":"password","for_run":true})");
    EXPECT_EQ(clipboard(), "密码值");
    // The cleaner works on its own after one second; give a loaded machine time.
    std::string now = clipboard();
    // Polls every 100 ms for up to 600 rounds, about a minute, and stops as soon as the clipboard
    // reads empty.
    for (int i = 0; i < 600 && !now.empty(); ++i) {
        usleep(100000);
        now = clipboard();
    }
    EXPECT_EQ(now, "");
}

TEST_F(XClipboard, CopyLeavesAClipboardTheUserChangedMeanwhile) {
    const auto app = app_with("v4lue");
    // Three seconds leave room to replace the clipboard and then find the cleaner while it is
    // still waiting.
    const ProcessOutput r = tool(*app, {"copy", "gh", "--clear-after", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    set_clipboard("mine now");
    wait_for_cleaner();
    EXPECT_EQ(clipboard(), "mine now");
}

TEST_F(XClipboard, ZeroDelayKeepsTheValueAndNoSessionIsAClearError) {
    const auto app = app_with("abc");
    const ProcessOutput kept =
        tool(*app, {"copy", "gh", "--clear-after", "0", "--field", "password"});
    EXPECT_EQ(kept.out, "copied password to clipboard (3 chars)\n");
    EXPECT_EQ(clipboard(), "abc");

    ProcessOptions no_session = app->options();
    no_session.env["DISPLAY"] = std::nullopt;
    no_session.env["WAYLAND_DISPLAY"] = std::nullopt;
    const ProcessOutput none = run_process(tessaro_path(), {"copy", "gh"}, no_session);
    EXPECT_EQ(none.exit_code, 1);
    // rfind with position 0 matches only at the start, so this pins the prefix and leaves the rest
    // of the message free.
    EXPECT_EQ(none.err.rfind("tessaro: open clipboard failed: no clipboard: ", 0), 0u) << none.err;
    EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace cli::testing
