#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/programs/process_runner.h"

namespace cli::testing {

// The tool's tests run it through the shared process runner.
using namespace tessaro_test;

// The desktop application for tests of the real `tessaro`: the fake socket
// server listening where the tool looks for it, for an instance of its own (a
// fresh TESSARO_DATA_DIR), with a token file beside the socket. The unlock
// links the tool opens are recorded instead of opened. Everything it creates
// is removed again.
class FakeApp {
public:
    static constexpr const char* token = "t0ken-of-the-test";

    FakeApp();
    ~FakeApp();
    FakeApp(const FakeApp&) = delete;
    FakeApp& operator=(const FakeApp&) = delete;

    fake_ipc::FakeSocketServer& server() { return *_server; }
    // Stops the server: the socket is gone, as when the application is not running.
    void stop() { _server.reset(); }

    const std::string& dir() const { return _dir; }  // a scratch directory of the test
    const std::string& socket_path() const { return _socket; }
    const std::string& token_path() const { return _token; }

    // The environment that points the tool at this application: the
    // instance, a recording opener, and a caller that is a person (or an
    // agent), independent of how the test itself was started.
    ProcessOptions options(bool agent = false) const;

    // `tessaro args...` with options().
    ProcessOutput run(const std::vector<std::string>& args, bool agent = false) const;

    // The links opened so far; waits up to `timeout` for at least `n` of
    // them, since the opener runs on its own.
    std::vector<std::string> wake_links(
        std::size_t n = 0, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The request bodies that reached the server, in arrival order.
    std::vector<std::string> bodies() const;

    // What the tool adds in front of a request's kind, for a person's
    // requests ({"id":"cli","token":…,"term":…,) or an agent's.
    std::string caller_members(bool agent = false) const;

private:
    std::string _dir, _data_dir, _socket, _token, _opener, _links;
    std::unique_ptr<fake_ipc::FakeSocketServer> _server;
};

}  // namespace cli::testing
