#pragma once

#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/ipc_services.h"

namespace cli::testing {

// IpcServices that answer from a script of replies and record every request,
// so commands can be driven with hand-built reply records. Scripted records
// are read by the client library's strict reader, as the socket's would be.
//
// Script: {"socket_path": "...", "socket_error": "...", "token_path": "...",
//          "agent": bool, "caller_check": {"outcome": "verified|rejected|skipped", "text": ""},
//          "replies": [{"data": {...}} or {"error": "..."}, ...]}
class ScriptedIpcServices : public IpcServices {
public:
    explicit ScriptedIpcServices(nlohmann::json script, std::string log_path = {});

    PathResult socket_path() override;
    PathResult token_path() override;
    ipc::Result<AnyRecord> request_with_approval(const std::string& socket,
                                                 const ipc::NativeRequestKind& request,
                                                 ReplyKind kind,
                                                 std::chrono::seconds receive_timeout,
                                                 ClientTag tag) override;
    ipc::Result<AnyRecord> request_as_caller(const std::string& socket,
                                             const ipc::NativeRequestKind& request,
                                             ReplyKind kind) override;
    bool caller_is_agent() override;
    std::string caller_label() override { return "终端脚本(run)"; }
    void offer_client_name(const std::string& name) override;
    CallerCheck verify_parent_browser() override;

    // One entry per request: {"request", "kind", "timeout", "tag"}; "request"
    // is the kind as the client library writes it (without the caller members).
    const std::vector<nlohmann::ordered_json>& log() const { return _log; }
    const std::string& client_name() const { return _client_name; }

private:
    nlohmann::json _script;
    std::deque<nlohmann::json> _replies;
    std::vector<nlohmann::ordered_json> _log;
    std::string _log_path;
    std::string _client_name;
};

std::string reply_kind_name(ReplyKind kind);

}  // namespace cli::testing
