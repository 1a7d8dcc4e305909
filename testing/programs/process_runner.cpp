/*
 * Runs a program with its three standard streams on pipes and returns its output and exit code,
 * beside small helpers for temporary folders and files. The parent prepares arguments and
 * environment, forks, then serves the pipes in one poll loop until both output streams end. Only
 * then does it reap the child.
 */
#include "testing/programs/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/io.h"
#include "base/spawn.h"
#include "testing/programs/test_programs.h"

extern char** environ;

namespace tessaro_test {

ProcessOutput run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    // Everything the child needs is built before the fork: tests run servers
    // on other threads, and after a fork only async-signal-safe calls are safe.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Drops each name the options mention, whether it is to be replaced or unset; those with a
        // value are added back below.
        if (!options.env.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : options.env) {
        if (value)
            env.push_back(name + "=" + *value);
    }
    std::vector<std::string> arg_strings{options.argv0.empty() ? program : options.argv0};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    // These arrays point into arg_strings and env, so neither may change from here until the exec.
    std::vector<char*> argv, envp;
    for (std::string& a : arg_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // A child that exits before reading all its input must not end the test.
    static const bool sigpipe_ignored = (signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipe_ignored;

    int in[2], out[2], err[2];
    // Close-on-exec keeps the spare pipe ends out of the new program; the copies dup2 makes on 0,
    // 1 and 2 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the default has to be restored here.
        signal(SIGPIPE, SIG_DFL);  // as a shell would start it
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(125);
        // execve does not search PATH and returns only on failure. _exit then skips the exit
        // handlers and stream buffers copied from the parent.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its copies of the child's ends: while it held a write end, reading
    // would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    size_t written = 0;
    bool in_open = true;
    // With no input, closing at once lets the child see end of file.
    if (options.input.empty()) {
        close(in[1]);
        in_open = false;
    }
    ProcessOutput result;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err[0], POLLIN, 0};
        if (in_open)
            fds[n++] = {in[1], POLLOUT, 0};
        if (base::retry_on_eintr([&] { return poll(fds, static_cast<nfds_t>(n), -1); }) < 0)
            break;
        for (int i = 0; i < n; ++i) {
            // Hang-ups and errors also show in revents though not asked for, so a closed stream
            // gets to the read below, which returns 0.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w =
                    write(in[1], options.input.data() + written, options.input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // A failed write means the child no longer reads, so the rest of the input is
                // dropped and the run continues.
                if (w <= 0 || written == options.input.size()) {
                    close(in[1]);
                    in_open = false;
                }
                continue;
            }
            char buf[65536];
            const ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                close(fds[i].fd);
                (fds[i].fd == out[0] ? out_open : err_open) = false;
            } else {
                (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
            }
        }
    }
    if (in_open)
        close(in[1]);
    const int status = base::wait_for_exit(pid).value_or(0);
    // An exit with 3 gives 3; an ending by signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string tessaro_path() {
    return builtProgram("tessaro");
}

std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaro-cli-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void remove_tree(const std::string& dir) {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which suits clean-up.
    std::filesystem::remove_all(dir, ec);
}

void write_text(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace tessaro_test
