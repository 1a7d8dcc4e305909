#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/mcp/json_rpc.h"

// The server's self-description: the initialize answer (earlier protocol
// generation), the discovery document (newest generation), the version
// choice and the recording of the AI client's name.
namespace mcp {

// The earlier-generation versions initialize echoes; any other request gets
// the first of them.
inline constexpr std::string_view kEarlierVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                        "2024-11-05"};
inline constexpr std::string_view kFallbackVersion = kEarlierVersions[0];

inline constexpr std::string_view kServerName = "tessaro";
inline constexpr std::string_view kServerVersion = "0.2.0";

// {"name": "tessaro", "version": "0.2.0"}.
Json server_info();

// {"tools": {}}: the server offers tools only.
Json capabilities();

// The instructions for the AI model, exactly as shipped.
std::string_view instructions();

// The version initialize answers with for these params.
std::string_view chosen_version(const Json& params);

// The client name initialize would record: clientInfo.name trimmed of
// Unicode white space and cut to 64 characters; none when blank or missing.
std::optional<std::string> offered_client_name(const Json& params);

// Clients of the newest generation never send initialize; they name
// themselves in each request's _meta ("io.modelcontextprotocol/clientInfo").
// Offers that name to the same store, by the same rules.
void offer_meta_client_name(const Json& params);

// The initialize result. Offers the client name to the process-wide store,
// which keeps only the first name it is offered.
Json initialize_result(const Json& params);

// The discovery document of server/discover, before completion marking.
Json discover_result();

}  // namespace mcp
