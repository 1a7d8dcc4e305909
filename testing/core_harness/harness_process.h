/*
 * Runs the harness program as a child process with pipes on its standard input and output. The
 * constructor spawns it, starts a thread that gathers its output into lines, and blocks until the
 * child reports that it is ready. Test and reader thread share the lines under one mutex, and
 * waitFor() sleeps on the condition variable until a fitting line or the end of the output comes.
 * Check ready() before using the process.
 */
#pragma once

// The core harness as a process of its own for one test: a fresh data folder
// (hence its own socket), the password in its environment, its standard
// input for control lines, and its output lines collected as they come.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc_path/ipc_path.h"
#include "testing/temp_dir/temp_dir.h"

extern char** environ;

namespace harness_test {

inline constexpr const char* kPassword = "harness password";

inline std::string binDir() {
    const char* dir = std::getenv("TESSARO_BIN_DIR");
    return dir ? dir : "";
}

class HarnessProcess {
public:
    // `dataDir`: the data folder to use instead of a fresh one.
    explicit HarnessProcess(std::vector<std::string> args, std::string dataDir = "") {
        _dataDir = dataDir.empty() ? (_tmp / "data").string() : std::move(dataDir);
        {
            // socket_path() takes no argument, so the folder reaches it through our own
            // environment. The child gets the same value below, which makes _socket the path it
            // will use.
            testkit::ScopedEnv env("TESSARO_DATA_DIR", _dataDir.c_str());
            _socket = ipc_path::socket_path();
        }
        std::vector<std::string> argv = {binDir() + "/tessaro-core-harness"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("TESSARO_DATA_DIR=") &&
                !entry.starts_with("TESSARO_HARNESS_PASSWORD="))
                env.push_back(entry);
        }
        env.push_back("TESSARO_DATA_DIR=" + _dataDir);
        env.push_back(std::string("TESSARO_HARNESS_PASSWORD=") + kPassword);

        int in[2], out[2];
        // Close-on-exec leaves the child with just the two ends duplicated onto its standard
        // streams. If it also held the write end of its own input, closing _in would never give it
        // an end of file.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        if (::posix_spawn(&_pid, a[0], &actions, nullptr, a.data(), e.data()) != 0)
            _pid = -1;
        // Our copies of the child's ends are closed after this, even when the spawn failed.
        // Otherwise the reader would never see the end of the output and its thread could not be
        // joined.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        _in = in[1];
        // The thread owns the read end and uses members of this object, so it starts when all of
        // them exist and is joined before they go. A line becomes visible once its newline
        // arrives.
        _reader = std::thread([this, fd = out[0]] {
            std::string line;
            char c;
            while (::read(fd, &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                std::lock_guard lock(_mutex);
                _lines.push_back(line);
                line.clear();
                _changed.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(_mutex);
            _ended = true;
            _changed.notify_all();
        });
        // The first line that begins with "ready" must be exactly that word; "ready soon" would
        // leave _ready false. The line is claimed here, so later waits do not find it.
        _ready = waitFor("ready") == "ready";
    }
    ~HarnessProcess() {
        // The order avoids a hang: end of input and SIGTERM end the child, its exit closes the
        // output pipe, and then the reader finishes and can be joined.
        if (_in >= 0)
            ::close(_in);
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_reader.joinable())
            _reader.join();
    }
    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;

    bool ready() const { return _ready; }
    const std::string& dataDir() const { return _dataDir; }
    const std::filesystem::path& socket() const { return _socket; }
    const std::filesystem::path& dir() const { return _tmp.path(); }

    // A control line (with --stdin-control).
    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The first output line from now on (or already seen, unclaimed) that
    // starts with `prefix`; empty after a generous wait.
    std::string waitFor(const std::string& prefix,
                        std::chrono::seconds timeout = std::chrono::seconds(120)) {
        std::unique_lock lock(_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // A match also gives up the unclaimed lines before it. With "a", "b", "c", waiting for
            // "b" sets _claimed to 2, and a later wait for "a" looks from "c" on. lines() still
            // returns all three.
            for (size_t i = _claimed; i < _lines.size(); ++i) {
                if (_lines[i].starts_with(prefix)) {
                    _claimed = i + 1;
                    return _lines[i];
                }
            }
            // Reached after the scan, so lines printed just before the child ended are still
            // found. The deadline is fixed once, and output that does not fit cannot prolong the
            // wait.
            if (_ended || _changed.wait_until(lock, deadline) == std::cv_status::timeout)
                return "";
        }
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    testkit::TempDir _tmp{testkit::short_path};
    std::string _dataDir;
    std::filesystem::path _socket;
    pid_t _pid = -1;
    int _in = -1;
    std::thread _reader;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _lines;
    size_t _claimed = 0;
    bool _ended = false;
    bool _ready = false;
};

}  // namespace harness_test
