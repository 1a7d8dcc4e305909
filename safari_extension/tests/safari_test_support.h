/*
 * Support for tests that check open descriptors, log lines and the requests that reach the fake
 * application. ServerProgram passes its child a script file written beforehand and learns what
 * arrived from a log file, so the two processes share no memory. A test builds the server, checks
 * ready(), runs the code under test and then calls requests().
 */
#pragma once

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "safari_extension/logger.h"
#include "testing/fake_socket_server/test_support.h"
#include "testing/programs/test_programs.h"

namespace safari_test {

namespace fs = std::filesystem;

using tessaro_test::builtProgram;

// Descriptors open in this process.
inline int open_fds() {
    // The count includes the `.` and `..` entries and the descriptor that opendir itself holds, so
    // compare two calls rather than reading one as an absolute number. It is 0 when the directory
    // cannot be opened.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Keeps every line with its level.
class RecordingLogger : public safari::Logger {
public:
    void log(Level level, std::string_view line) override {
        std::lock_guard lock(_mutex);
        _lines.emplace_back(level == Level::Error ? "error " : "info ");
        _lines.back() += line;
    }
    // Returns a copy made under the lock, so a test can inspect it while other threads go on
    // logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// The fake application as a separate program, so that this process's own
// descriptors can be counted. Replies are scripted per request type.
class ServerProgram {
public:
    ServerProgram(const fs::path& socket, const nlohmann::json& replies, const fs::path& work_dir)
        : _log(work_dir / "requests.log") {
        const fs::path script = work_dir / "script.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before the child is started.
        std::ofstream(script) << nlohmann::json({{"replies", replies}}).dump();
        _child = std::make_unique<ipc_test::Child>(std::vector<std::string>{
            builtProgram("tessaro-fake-socket-server"), "--socket", socket.string(), "--script",
            script.string(), "--log", _log.string()});
        // Any other first line leaves the object built but with ready() false, so a test has to
        // check it.
        _ready = _child->read_line() == "ready";
    }
    bool ready() const { return _ready; }

    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(_log);
        // Each line is parsed as one JSON document. A malformed line throws, and a log that cannot
        // be opened gives an empty list.
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    fs::path _log;
    std::unique_ptr<ipc_test::Child> _child;
    bool _ready = false;
};

}  // namespace safari_test
