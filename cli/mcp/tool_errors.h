#pragma once

#include <filesystem>
#include <string_view>

#include "cli/mcp/json_rpc.h"
#include "ipc_client/round_trip.h"

// What the AI client gets when a tool's request fails, and the wait of
// fill_login. The guidance texts tell the model what happened and what to do
// next, so that it neither gives up nor asks the user for the secret instead.
namespace mcp {

// The tool result for a request error: a guidance text (isError true), or,
// for a write queued while the vault is locked, a success receipt. `args`
// are the call's arguments (the queued receipt takes its title from them).
Json map_request_error(const ipc::Failure& failure, const Json& args);

// The receipt of a write the application queued until the next unlock.
Json queued_receipt(std::string_view queue_id, const Json& args);

// fill_login's exchange: the ai_fill_login request with the waits for an
// unlock and an approval, every probe and poll tagged "mcp".
ipc::Result<ipc::FillLoginReply> fill_login_wait(const std::filesystem::path& socket,
                                                 const ipc::NativeRequestKind& request);

}  // namespace mcp
