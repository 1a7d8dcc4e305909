/*
 * Turns stream choices into posix_spawn file actions and the argument and environment strings into
 * null-terminated pointer arrays, then starts the child and returns its pid or an error number.
 * The caller passes that pid on to one of the two functions at the end: wait_for_exit when it
 * needs the status, reap_in_background when it doesn't. Waiting collects the child, so a pid is
 * good for one of them, once.
 */
#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/io.h"

extern char** environ;

namespace base {
namespace {

void add_stream(posix_spawn_file_actions_t& actions, const ChildStream& stream, int target) {
    switch (stream.kind) {
        case ChildStream::Kind::Inherit:
            break;
        case ChildStream::Kind::DevNull:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
            break;
        case ChildStream::Kind::Fd:
            posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
            break;
    }
}

}  // namespace

Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty())
        return {-1, EINVAL};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added. Output is in place before
    // error, so an error stream of from(STDOUT_FILENO) follows the child's new output, not ours.
    add_stream(actions, options.in, STDIN_FILENO);
    add_stream(actions, options.out, STDOUT_FILENO);
    add_stream(actions, options.err, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.default_sigpipe) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // The signal set alone has no effect; this flag makes the child apply it.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }

    // Pointers into the caller's strings: nothing is copied, so a secret in
    // the environment lives only where the caller keeps (and wipes) it.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        envp.reserve(options.environment->size() + 1);
        for (const std::string& e : *options.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    // An empty environment vector differs from a null pointer: envp then holds just the terminator
    // and the child starts with no variables.
    char* const* env = options.environment ? envp.data() : environ;

    Spawned out;
    // Both calls return the error number instead of setting errno.
    const int rc = options.search_path
                       ? ::posix_spawnp(&out.pid, args[0], &actions, &attr, args.data(), env)
                       : ::posix_spawn(&out.pid, args[0], &actions, &attr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return {-1, rc};
    return out;
}

std::optional<int> wait_for_exit(pid_t pid) {
    int status = 0;
    if (retry_on_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0)
        return std::nullopt;
    return status;
}

void reap_in_background(pid_t pid) {
    std::thread([pid] { (void)wait_for_exit(pid); }).detach();
}

}  // namespace base
