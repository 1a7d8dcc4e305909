// `copy` and its cleaner against a real X clipboard: an Xvfb server and xclip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/tests/process_runner.h"

namespace cli::testing {
namespace {

using nlohmann::json;

class XClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xclip", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb and xclip are installed by scripts/setup";
        }
        // Orphaned cleaners come to us, so a test can wait for them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        dir = make_temp_dir();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        _xvfb = fork();
        if (_xvfb == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                  "0", "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }
    void TearDown() override {
        if (_xvfb > 0) {
            kill(_xvfb, SIGTERM);
            waitpid(_xvfb, nullptr, 0);
        }
        if (!dir.empty())
            remove_tree(dir);
    }

    ProcessOptions x_env(std::string input = {}) {
        return {.input = std::move(input),
                .env = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}}};
    }
    void set_clipboard(const std::string& text) {
        // xclip stays behind to serve the selection; keep it off our pipes.
        ASSERT_EQ(run_process("/bin/sh",
                              {"-c", "/usr/bin/xclip -selection clipboard -in >/dev/null 2>&1"},
                              x_env(text))
                      .exit_code,
                  0);
    }
    std::string clipboard() {
        return run_process("/usr/bin/xclip", {"-selection", "clipboard", "-out"}, x_env()).out;
    }
    ProcessOutput scripted(const std::vector<std::string>& args, const json& script,
                           ProcessOptions options) {
        write_text(dir + "/script.json", script.dump());
        options.env["TESSARO_TEST_SCRIPT"] = dir + "/script.json";
        return run_process(scripted_tool_path(), args, options);
    }
    // Waits for the cleaner that a finished `copy` left behind.
    void wait_for_cleaner() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream cmdline(entry.path() / "cmdline");
            std::string args((std::istreambuf_iterator<char>(cmdline)), {});
            if (args.find("__clear-clipboard") == std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            if (waitpid(pid, nullptr, 0) == pid)
                return;
        }
        FAIL() << "no clipboard cleaner is running";
    }

    std::string dir, display;

private:
    pid_t _xvfb = -1;
};

json copy_script(const std::string& value) {
    return {{"replies", json::array({{{"data",
                                       {{"id", "1"},
                                        {"title", "t"},
                                        {"kind", "login"},
                                        {"urls", json::array()},
                                        {"selected_field", "password"},
                                        {"selected_field_value", value}}}}})}};
}

TEST_F(XClipboard, CleanerClearsOnlyItsOwnUnchangedValue) {
    set_clipboard("s3cret");
    EXPECT_EQ(scripted({"__clear-clipboard", "0"}, json::object(), x_env("s3cret")).exit_code, 0);
    EXPECT_EQ(clipboard(), "");

    for (const std::string& other : {std::string("something else"), std::string("s3cret\n")}) {
        set_clipboard(other);
        const ProcessOutput r =
            scripted({"__clear-clipboard", "0"}, json::object(), x_env("s3cret"));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(clipboard(), other);
    }
}

TEST_F(XClipboard, CopyPutsTheValueThereAndClearsItAfterTheDelay) {
    const ProcessOutput r =
        scripted({"copy", "gh", "--clear-after", "1"}, copy_script("密码值"), x_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "copied password to clipboard (3 chars), will auto-clear in 1s\n");
    EXPECT_EQ(clipboard(), "密码值");
    // The cleaner works on its own after one second; give a loaded machine time.
    std::string now = clipboard();
    for (int i = 0; i < 600 && !now.empty(); ++i) {
        usleep(100000);
        now = clipboard();
    }
    EXPECT_EQ(now, "");
}

TEST_F(XClipboard, CopyLeavesAClipboardTheUserChangedMeanwhile) {
    const ProcessOutput r =
        scripted({"copy", "gh", "--clear-after", "3"}, copy_script("v4lue"), x_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    set_clipboard("mine now");
    wait_for_cleaner();
    EXPECT_EQ(clipboard(), "mine now");
}

TEST_F(XClipboard, ZeroDelayKeepsTheValueAndNoSessionIsAClearError) {
    const ProcessOutput kept = scripted({"copy", "gh", "--clear-after", "0", "--field", "password"},
                                        copy_script("abc"), x_env());
    EXPECT_EQ(kept.out, "copied password to clipboard (3 chars)\n");
    EXPECT_EQ(clipboard(), "abc");

    const ProcessOutput none =
        scripted({"copy", "gh"}, copy_script("abc"),
                 {.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err.rfind("tessaro: open clipboard failed: no clipboard: ", 0), 0u) << none.err;
    EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace cli::testing
