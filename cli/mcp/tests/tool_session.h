#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/mcp/call_tool.h"
#include "ipc_client/caller.h"
#include "ipc_client/testing/manual_wait_clock.h"
#include "ipc_client/wake.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {

using Json = nlohmann::json;

// Tool calls of one test against an application socket: the socket path is
// the only thing the calls know of the server. The socket here is the fake
// server's, answering what each test scripts; the waits run on a manual
// clock and wake-ups go to a recording opener.
class ToolSession {
public:
    ToolSession() {
        std::ofstream(_opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << _links.string()
                               << "'\n";
        ::chmod(_opener.c_str(), 0755);
        ipc::set_open_program(_opener);
        clock.advance(std::chrono::hours(1));  // well clear of any earlier wake
        ipc::last_wake_secs() = 0;
    }
    ~ToolSession() { ipc::set_open_program(std::nullopt); }
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    const std::filesystem::path& socket() const { return _socket; }

    Json call(const std::string& tool, const Json& args = Json::object()) {
        return mcp::call_tool(_socket, {{"name", tool}, {"arguments", args}});
    }

    // The requests sent, as the kind's members in wire order (the caller
    // identity members removed), e.g. {"type":"cli_list","kind":null}.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            auto body = nlohmann::ordered_json::parse(r.body);
            for (const char* member : {"id", "token", "client", "term", "project"})
                body.erase(member);
            out.push_back(body.dump());
        }
        return out;
    }
    // The client tag ("mcp" or "cli") of every request.
    std::vector<std::string> tags() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.json.value("id", ""));
        return out;
    }

    // The unlock links opened so far; waits until `n` have arrived (the
    // opener is a separate process).
    std::vector<std::string> opened(std::size_t n) const {
        using namespace std::chrono_literals;
        for (int i = 0; i < 1000; ++i) {
            std::vector<std::string> lines = opened_now();
            if (lines.size() >= n)
                return lines;
            std::this_thread::sleep_for(10ms);
        }
        return opened_now();
    }
    std::vector<std::string> opened_now() const {
        std::ifstream in(_links);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static std::string link(const std::optional<std::string>& request,
                            const std::optional<std::string>& remote = std::nullopt) {
        return ipc::unlock_link(ipc::mcp_client_name(), request, remote);
    }

private:
    testkit::TempDir _dir{testkit::short_path};
    std::filesystem::path _socket = _dir / "native.sock";
    std::filesystem::path _opener = _dir / "opener";
    std::filesystem::path _links = _dir / "links";
    testkit::ScopedEnv _data_dir{"TESSARO_DATA_DIR", (_dir / "data").c_str()};
    testkit::ScopedEnv _no_wake{"TESSARO_MCP_NO_WAKE", nullptr};

public:
    fake_ipc::FakeSocketServer server{_socket};
    fake_ipc::ManualWaitClock clock;
    fake_ipc::ScopedWaitClock use_clock{clock};
    testkit::ScopedEnv wait_secs{"TESSARO_REMOTE_WAIT_SECS", "5"};
};

// Replies as the application sends them.
inline Json status_data(bool unlocked) {
    return {{"running", true}, {"unlocked", unlocked}, {"protocol_version", 1}};
}
inline Json write_data(const std::string& id, const std::string& title,
                       const Json& extra = Json::object()) {
    Json d = {{"id", id}, {"title", title}};
    d.update(extra);
    return d;
}

// The text of a tool result and whether it is an error.
inline std::string text_of(const Json& result) {
    return result["content"][0]["text"];
}

}  // namespace mcp_test
