/*
 * Runs a command with a web address appended as its last argument and reaps the child on a
 * detached thread, so that it leaves no zombie while the caller returns at once.
 */
#include "vault_core/native/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace core::native {

bool openUrl(const std::vector<std::string>& command, const std::string& url) {
    if (command.empty())
        return false;
    std::vector<std::string> args = command;
    args.push_back(url);
    // These pointers borrow from args, so args must not change until the spawn returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace core::native
