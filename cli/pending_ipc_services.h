#pragma once

#include "cli/ipc_services.h"

namespace cli {

// The socket services of a build that has no socket client linked in yet:
// every exchange fails with one clear message, so the commands that do not
// need the application keep working.
class PendingIpcServices : public IpcServices {
public:
    PathResult socket_path() override;
    PathResult token_path() override;
    Reply request_with_approval(const std::string& socket, const nlohmann::ordered_json& request,
                                ReplyKind kind, std::chrono::seconds receive_timeout,
                                ClientTag tag) override;
    Reply request_as_caller(const std::string& socket, const nlohmann::ordered_json& request,
                            ReplyKind kind) override;
    bool caller_is_agent() override;
    std::string caller_label() override;
    void offer_client_name(const std::string& name) override;
    CallerCheck verify_parent_browser() override;
};

}  // namespace cli
