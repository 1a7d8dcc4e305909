#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "socket_protocol/frame.h"

extern char** environ;

namespace native_host_test {

using namespace std::chrono_literals;

inline std::string frame(std::string_view body) {
    return ipc::frame::framed(body);
}

inline std::string length_only(std::uint32_t length) {
    const auto prefix = ipc::frame::length_prefix(length);
    return std::string(prefix.data(), prefix.size());
}

// A program started the way a browser starts a native-messaging host: its
// standard input, output and error on pipes held by the test. Environment
// entries given as none are removed. Killed and reaped if still running at
// the end.
class HostProcess {
public:
    HostProcess(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env) {
        auto in = base::make_pipe(), out = base::make_pipe(), err = base::make_pipe();
        if (!in || !out || !err)
            return;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('='))))
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env) {
            if (value)
                environment.push_back(name + "=" + *value);
        }
        base::SpawnOptions options;
        options.environment = &environment;
        options.in = base::ChildStream::from(in->read.get());
        options.out = base::ChildStream::from(out->write.get());
        options.err = base::ChildStream::from(err->write.get());
        _pid = base::spawn(argv, options).pid;
        _stdin_reader = std::move(in->read);  // kept to see what the child left unread
        _stdin = std::move(in->write);
        _stdout = std::move(out->read);
        _stderr = std::move(err->read);
    }

    ~HostProcess() {
        if (_pid > 0 && !_status) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }

    // Bytes to the child's standard input; false when it no longer reads.
    bool send(std::string_view bytes) { return !ipc::frame::write_all(_stdin.get(), bytes); }
    bool send_frame(std::string_view body) { return send(frame(body)); }
    void close_stdin() { _stdin.reset(); }
    // How many bytes written to standard input were never read.
    int unread_input() const {
        int n = -1;
        ::ioctl(_stdin_reader.get(), FIONREAD, &n);
        return n;
    }

    // The next frame on the child's standard output, or none at its end or
    // after a generous time-out.
    std::optional<std::string> read_frame(std::chrono::milliseconds timeout = 30s) {
        char length_bytes[4];
        if (!read_exact(length_bytes, 4, timeout))
            return std::nullopt;
        std::string body(ipc::frame::decode_length(length_bytes), '\0');
        if (!read_exact(body.data(), body.size(), timeout))
            return std::nullopt;
        return body;
    }

    // Everything further on standard output until the child closes it.
    std::string rest_of_output(std::chrono::milliseconds timeout = 30s) {
        return drain(_stdout.get(), timeout);
    }

    // The exit status (-1 for a signal), waiting up to `timeout`; none while running.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!_status) {
            int status = 0;
            const pid_t r = ::waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return _status;
    }

    // Its standard error, complete once it has exited.
    std::string error_output(std::chrono::milliseconds timeout = 30s) {
        _stderr_text += drain(_stderr.get(), timeout);
        return _stderr_text;
    }

private:
    bool wait_readable(int fd, std::chrono::milliseconds timeout) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
    }
    bool read_exact(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
        std::size_t done = 0;
        while (done < size) {
            if (!wait_readable(_stdout.get(), timeout))
                return false;
            const ssize_t n = ::read(_stdout.get(), buffer + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    std::string drain(int fd, std::chrono::milliseconds timeout) {
        std::string out;
        char buf[65536];
        while (wait_readable(fd, timeout)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    pid_t _pid = -1;
    std::optional<int> _status;
    base::UniqueFd _stdin_reader, _stdin, _stdout, _stderr;
    std::string _stderr_text;
};

}  // namespace native_host_test
