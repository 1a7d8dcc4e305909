/*
 * Builds what the server says about itself for the two ways a client can start: initialize_result
 * negotiates a version from the params, while discover_result takes no input and lists the newest
 * version. Both share the same capabilities and instructions. initialize_result also passes the
 * client's name on to the ipc layer.
 */
#include "cli/mcp/protocol.h"

#include "base/utf8.h"
#include "cli/mcp/resources.h"
#include "ipc_client/caller.h"

namespace mcp {
namespace {

constexpr std::size_t kClientNameLimit = 64;

}  // namespace

Json server_info() {
    return {{"name", kServerName}, {"version", kServerVersion}};
}

Json capabilities() {
    return {{"tools", Json::object()}};
}

std::string_view instructions() {
    return resources::instructions();
}

// Returns the server's own list entry, not a view of the client's string, so the result does not
// depend on how long `params` lives.
std::string_view chosen_version(const Json& params) {
    if (params.is_object()) {
        const auto asked = params.find("protocolVersion");
        if (asked != params.end() && asked->is_string()) {
            for (const std::string_view version : kEarlierVersions) {
                if (asked->get_ref<const std::string&>() == version)
                    return version;
            }
        }
    }
    return kFallbackVersion;
}

std::optional<std::string> offered_client_name(const Json& params) {
    static const Json::json_pointer kNamePointer("/clientInfo/name");
    // The presence test has to come first, because at() throws when the path does not exist.
    if (!params.is_object() || !params.contains(kNamePointer))
        return std::nullopt;
    const Json& name = params.at(kNamePointer);
    if (!name.is_string())
        return std::nullopt;
    const std::string_view trimmed =
        base::trimUnicodeWhiteSpace(name.get_ref<const std::string&>());
    if (trimmed.empty())
        return std::nullopt;
    // The limit applies after trimming, so leading white space does not use it up. The copy is
    // needed since the view points into `params`.
    return std::string(base::firstScalars(trimmed, kClientNameLimit));
}

Json initialize_result(const Json& params) {
    // A missing, blank or non-string name skips the call and does not affect the reply.
    if (auto name = offered_client_name(params))
        ipc::offer_mcp_client_name(std::move(*name));
    return {{"capabilities", capabilities()},
            {"instructions", instructions()},
            {"protocolVersion", chosen_version(params)},
            {"serverInfo", server_info()}};
}

Json discover_result() {
    return {{"cacheScope", "private"},
            {"capabilities", capabilities()},
            {"instructions", instructions()},
            {"supportedVersions", Json::array({kNewestVersion})},
            {"ttlMs", 3600000}};
}

}  // namespace mcp
