/*
 * Plays the desktop application for tests that start the real tool. The constructor prepares a
 * data directory, socket server, token file and link-recording opener; options() then hands the
 * child an environment that leads to them. Tests script replies on the server, run the tool, and
 * compare what bodies() recorded with the prefix from caller_members().
 */
#include "cli/tests/fake_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "ipc_path/ipc_path.h"
#include "testing/temp_dir/temp_dir.h"

namespace cli::testing {

FakeApp::FakeApp() : _dir(make_temp_dir()) {
    _data_dir = _dir + "/data";
    std::filesystem::create_directories(_data_dir);
    {
        // The same rule as the tool's, for the same (existing) data directory.
        testkit::ScopedEnv instance("TESSARO_DATA_DIR", _data_dir.c_str());
        // Both paths must be computed while the scoped variable is set; it ends with this block.
        _socket = ipc_path::socket_path().native();
        _token = ipc_path::token_path().native();
    }
    _links = _dir + "/opened-links";
    _opener = _dir + "/opener";
    write_text(_opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + _links + "'\n");
    ::chmod(_opener.c_str(), 0755);
    try {
        _server = std::make_unique<fake_ipc::FakeSocketServer>(_socket);
        // The blanks and newline are deliberate: expected bodies hold the bare token, so the tool
        // has to trim it.
        fake_ipc::FakeSocketServer::write_token(_token, std::string("  ") + token + "\n");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the directory is removed here.
        remove_tree(_dir);
        throw;
    }
}

FakeApp::~FakeApp() {
    _server.reset();
    ::unlink(_token.c_str());
    remove_tree(_dir);
}

ProcessOptions FakeApp::options(bool agent) const {
    ProcessOptions o;
    o.cwd = _dir;
    o.env = {
        {"TESSARO_DATA_DIR", _data_dir},
        {"TESSARO_OPEN_PROGRAM", _opener},
        {"TESSARO_CALLER", agent ? "agent" : "human"},
        {"CLAUDECODE", std::nullopt},
        {"TERM_SESSION_ID", std::nullopt},
        {"TESSARO_MCP_NO_WAKE", std::nullopt},
        {"TESSARO_REMOTE_WAIT_SECS", std::nullopt},
        {"TESSARO_VERIFY_CALLER", std::nullopt},
    };
    return o;
}

ProcessOutput FakeApp::run(const std::vector<std::string>& args, bool agent) const {
    return run_process(tessaro_path(), args, options(agent));
}

std::vector<std::string> FakeApp::wake_links(std::size_t n,
                                             std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> links;
        std::istringstream lines(read_text(_links));
        for (std::string line; std::getline(lines, line);)
            links.push_back(line);
        // With n = 0 this returns at once. On timeout it returns what there is, so callers must
        // check the size.
        if (links.size() >= n || std::chrono::steady_clock::now() >= deadline)
            return links;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> FakeApp::bodies() const {
    std::vector<std::string> out;
    // After stop() the recorded requests are gone too; read them before stopping.
    if (_server) {
        for (const auto& r : _server->requests())
            out.push_back(r.body);
    }
    return out;
}

std::string FakeApp::caller_members(bool agent) const {
    // The x delimiter is needed: the label's `(run)"` contains `)"`, which would end a plain raw
    // string.
    if (agent) {
        // The caller label is the client name; the working directory's name the project hint.
        return std::string(R"({"id":"mcp","token":")") + token +
               R"x(","client":"终端脚本(run)","project":")x" +
               std::filesystem::path(_dir).filename().string() + R"(",)";
    }
    return std::string(R"({"id":"cli","token":")") + token + R"(","term":")" +
           std::to_string(::getpid()) + R"(:",)";
}

}  // namespace cli::testing
