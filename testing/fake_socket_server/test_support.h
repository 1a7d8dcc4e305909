#pragma once

// Helpers for tests that run child processes.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/spawn.h"
#include "base/unique_fd.h"

namespace ipc_test {

// A child process with its standard output on a pipe; stopped (SIGTERM) and
// reaped when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        auto out = base::make_pipe();
        if (!out)
            return;
        base::SpawnOptions options;
        options.out = base::ChildStream::from(out->write.get());
        _pid = base::spawn(argv, options).pid;
        _out = std::move(out->read);
    }
    ~Child() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            (void)base::wait_for_exit(_pid);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return _pid; }

    // One line of its output, without the line feed ("" at end of output).
    std::string read_line() {
        std::string line;
        char c;
        while (::read(_out.get(), &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    pid_t _pid = -1;
    base::UniqueFd _out;
};

}  // namespace ipc_test
