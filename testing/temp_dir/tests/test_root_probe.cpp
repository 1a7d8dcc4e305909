// A test process in miniature: enters its test root, makes a short folder, says where things
// are, then ends once its input closes ("exit"), waits to be killed ("wait"), or first forks a
// child that ends with exit() as a death test's does ("fork").
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "testing/temp_dir/temp_dir.h"
#include "testing/temp_dir/test_root.h"

namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    const bool wait = argc > 1 && std::strcmp(argv[1], "wait") == 0;
    testkit::enterTestRoot();
    // Left to the root on purpose: it must go with the root, however the process ends.
    const auto* shortDir = new testkit::TempDir(testkit::short_path);
    const testkit::TempDir plain;
    // The watchdog is no child of the test's: nothing here to wait for.
    const bool children = ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
    std::cout << "children=" << (children ? "some" : "none") << "\n"
              << "root=" << env(testkit::kTestRootEnv) << "\n"
              << "short=" << shortDir->path().string() << "\n"
              << "plain=" << plain.path().string() << "\n";
    for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        std::cout << "env " << name << "=" << env(name) << "\n";
    if (argc > 1 && std::strcmp(argv[1], "fork") == 0) {
        const pid_t child = ::fork();
        if (child == 0)
            std::exit(0);
        ::waitpid(child, nullptr, 0);
        std::cout << "root after a child's exit="
                  << std::filesystem::exists(env(testkit::kTestRootEnv)) << "\n";
    }
    std::cout << "ready" << std::endl;
    if (wait) {
        for (;;)
            ::pause();
    }
    // Ends once the test has looked (it closes our input), so the root is still there meanwhile.
    for (char byte;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    return 0;
}
