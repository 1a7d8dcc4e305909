/*
 * Answers in place of a socket client in a build that has none. Paths, requests and the browser
 * check fail with one fixed message, while the questions about the caller are answered from the
 * environment and the terminal.
 */
#include "cli/pending_ipc_services.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace cli {
namespace {

constexpr const char* not_linked =
    "这个 tessaro 构建还没有接入桌面 socket 客户端,连不上 Tessaro 桌面 app";

}  // namespace

PathResult PendingIpcServices::socket_path() {
    return {std::nullopt, not_linked};
}
PathResult PendingIpcServices::token_path() {
    return {std::nullopt, not_linked};
}

Reply PendingIpcServices::request_with_approval(const std::string&, const nlohmann::ordered_json&,
                                                ReplyKind, std::chrono::seconds, ClientTag) {
    return Reply::failure(not_linked);
}

Reply PendingIpcServices::request_as_caller(const std::string&, const nlohmann::ordered_json&,
                                            ReplyKind) {
    return Reply::failure(not_linked);
}

bool PendingIpcServices::caller_is_agent() {
    // An explicit "agent" or "human" decides; another value, such as "bot", is ignored and the
    // checks below apply.
    const char* caller = getenv("TESSARO_CALLER");
    if (caller && std::string_view(caller) == "agent")
        return true;
    if (caller && std::string_view(caller) == "human")
        return false;
    // Only presence counts, so even an empty value means an agent.
    if (getenv("CLAUDECODE"))
        return true;
    // With no hint from the environment, piped or redirected input is taken for an agent.
    return !isatty(STDIN_FILENO);
}

std::string PendingIpcServices::caller_label() {
    return getenv("CLAUDECODE") ? "Claude Code(终端 run)" : "终端脚本(run)";
}

void PendingIpcServices::offer_client_name(const std::string&) {}

CallerCheck PendingIpcServices::verify_parent_browser() {
    // With rejected, native host mode stops with an error before reading a frame, unless a test
    // build switches the check off.
    return {CallerCheckOutcome::rejected, not_linked};
}

}  // namespace cli
