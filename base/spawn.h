#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Starting child programs the one way this code base does it: posix_spawn
// with the standard streams chosen per stream, nothing else inherited
// (every descriptor we open is close-on-exec).
namespace base {

// What one standard stream of the child is.
struct ChildStream {
    enum class Kind { Inherit, DevNull, Fd };
    Kind kind = Kind::Inherit;
    int fd = -1;

    static ChildStream inherit() { return {}; }
    static ChildStream dev_null() { return {Kind::DevNull, -1}; }
    // Our descriptor `fd`, duplicated onto the stream (it may be another
    // standard stream: STDERR_FILENO for the output sends both to our error).
    static ChildStream from(int fd) { return {Kind::Fd, fd}; }
};

struct SpawnOptions {
    bool search_path = false;  // look argv[0] up along PATH, as a shell would
    // The whole environment as "NAME=value" entries; none: ours.
    const std::vector<std::string>* environment = nullptr;
    ChildStream in, out, err;
    // Give the child SIGPIPE's default action back (we ignore it ourselves).
    bool default_sigpipe = false;
};

// Starts argv[0] with `argv`. The child's pid, or the error number why it
// could not start (0 never).
struct Spawned {
    pid_t pid = -1;
    int error = 0;
    bool started() const { return pid > 0; }
};
Spawned spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for the child to end, through interruptions. Its wait status, or
// none when waitpid fails (errno set).
std::optional<int> wait_for_exit(pid_t pid);

// Reaps the child on a detached thread: for programs that are started and
// never waited for, so a long-running process collects no zombies.
void reap_in_background(pid_t pid);

}  // namespace base
