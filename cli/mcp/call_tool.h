#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/mcp/json_rpc.h"
#include "cli/mcp/tool_results.h"
#include "ipc_client/round_trip.h"

// tools/call: one tool of the catalogue, run as a request to the desktop
// application's socket. Every outcome is a tool result, never a JSON-RPC
// error: a wrong argument and an unknown tool included.
namespace mcp {

// The result object of tools/call for `params` ({name, arguments}). Blocks
// for as long as the request and its waits for an unlock or an approval take.
Json call_tool(const std::filesystem::path& socket, const Json& params);

// The short description of a call that a wake-up of the desktop carries, so
// the user sees what the AI client wants; none for tools without one.
std::optional<std::string> describe_call(std::string_view tool, const Json& args);

// vault_status's output: the status request's outcome (a failure included)
// with the project of the current directory and the command hint.
ToolOutput status_result(const ipc::Result<ipc::StatusReply>& status,
                         const std::optional<std::string>& current_project, std::string cli);

}  // namespace mcp
