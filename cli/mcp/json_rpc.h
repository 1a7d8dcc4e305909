#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON-RPC 2.0 reply objects of the MCP server and the protocol-generation
// helpers around them. Every value is a nlohmann::json, whose objects keep
// their members in ascending byte order of their names: that is the order
// the server writes them in.
namespace mcp {

using Json = nlohmann::json;

// The newest protocol generation names its version in every request's
// params._meta; the earlier one negotiates once through initialize.
inline constexpr std::string_view kNewestVersion = "2026-07-28";
inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaClientCapabilities =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kMetaServerInfo = "io.modelcontextprotocol/serverInfo";

inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kUnsupportedVersion = -32022;

// {"id", "jsonrpc": "2.0", "result"}.
Json jsonrpc_result(Json id, Json result);

// {"error": {"code", "message"[, "data"]}, "id", "jsonrpc": "2.0"}.
Json jsonrpc_error(Json id, std::int32_t code, std::string message,
                   std::optional<Json> data = std::nullopt);

// -32601 "method not found: <method>".
Json method_not_found(Json id, std::string_view method);

// The version string under params._meta, when the request is of the newest
// generation; none for an earlier-generation request.
std::optional<std::string> marked_version(const Json& params);

// Newest generation: params._meta must carry the client capabilities (any
// value). Gives the -32602 reply for `id` when it does not.
std::optional<Json> check_meta(const Json& id, const Json& params);

// Marks a newest-generation result complete: resultType "complete" and the
// server description in _meta. A result that is not an object is returned
// unchanged.
Json mark_complete(Json result);

// Overwrites every string inside `value` (not member names) with zero bytes
// over its whole allocation and empties it.
void wipe_value(Json& value);

}  // namespace mcp
