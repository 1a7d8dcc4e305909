// Test main for code that needs a real X display: starts an Xvfb server of its own, points
// DISPLAY at it and runs the tests on the xcb platform. Without Xvfb (or while only listing
// the tests) it runs offscreen and the display tests skip themselves.
#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir/test_root.h"

namespace {

pid_t startXvfb(std::string& display) {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        return -1;
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + number;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    testkit::enterTestRoot();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    std::string display;
    const pid_t xvfb = listing ? -1 : startXvfb(display);
    if (xvfb > 0) {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("TESSARO_TEST_XDISPLAY", display.c_str(), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("TESSARO_TEST_XDISPLAY");
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}
