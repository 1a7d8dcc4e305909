/*
 * Finds helper programs and runs them as child processes. run_program makes the pipes, spawns the
 * child, feeds its input from a second thread while reading its output, and collects the exit
 * status last. That order matters, because a child blocked on a full output pipe would never exit.
 */
#include "cli/support/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/io.h"
#include "base/os_error.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "cli/support/system.h"

namespace cli::sys {

std::optional<std::string> find_program(const std::string& program) {
    // A name with a slash is already a path, so PATH is not consulted.
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
    }
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= keeps a trailing empty entry: for "/bin:" the second round starts at 5, the size of
    // the text, and stands for the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = join(dir, program);
        struct stat st {};
        // Directories usually carry the execute bit too, so access() alone would accept a
        // directory of that name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          bool capture) {
    ProgramResult result;
    auto in = base::make_pipe();
    std::optional<base::Pipe> out;
    if (!in || (capture && !(out = base::make_pipe()))) {
        result.start_error = base::strerror_text(errno);
        return result;
    }
    base::SpawnOptions options;
    options.search_path = true;
    options.in = base::ChildStream::from(in->read.get());
    options.out =
        capture ? base::ChildStream::from(out->write.get()) : base::ChildStream::dev_null();
    options.err = base::ChildStream::dev_null();
    // An ignored SIGPIPE would stay ignored across exec, so the child is given the default action
    // explicitly.
    options.default_sigpipe = true;
    const base::Spawned child = base::spawn(argv, options);
    // Only the child keeps its ends: our copies would hide its end of input and output.
    in->read.reset();
    if (capture)
        out->write.reset();
    if (!child.started()) {
        result.start_error = base::strerror_text(child.error);
        return result;
    }
    result.started = true;

    // Feed the input on its own thread so a program that writes before it
    // reads everything cannot dead-lock against us.
    std::thread feeder([fd = std::move(in->write), &input] {
        (void)base::write_all(fd.get(), input);  // a program that stops reading just gets less
    });
    // Ends only when every holder of the pipe's write end has closed it, which is why our own copy
    // had to go first.
    if (capture)
        (void)base::read_to_end(out->read.get(), result.output);
    feeder.join();
    const auto status = base::wait_for_exit(child.pid);
    // A child ended by a signal has no exit code, so exit_status keeps its default of -1.
    if (status && WIFEXITED(*status))
        result.exit_status = WEXITSTATUS(*status);
    return result;
}

}  // namespace cli::sys
