#pragma once

#include "cli/ipc_services.h"

namespace cli {

// The socket services of the tool: the path rule, the client library's
// exchanges and waits, its caller records and the parent-browser check.
class SocketIpcServices final : public IpcServices {
public:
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
    ipc::AgentCause agent_cause() override;
    std::string caller_label() override;
    void offer_client_name(const std::string& name) override;
    CallerCheck verify_parent_browser() override;
};

}  // namespace cli
