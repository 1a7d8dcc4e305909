/*
 * Assembles JSON-RPC replies and handles the `_meta` members of requests and results. The error
 * replies, including those of method_not_found and check_meta, all come from jsonrpc_error.
 * marked_version and check_meta only read a request's params, mark_complete adds to a finished
 * result, and wipe_value clears the strings of a value in place.
 */
#include "cli/mcp/json_rpc.h"

#include "cli/mcp/protocol.h"
#include "cli/support/text.h"

namespace mcp {

Json jsonrpc_result(Json id, Json result) {
    Json reply = Json::object();
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    return reply;
}

Json jsonrpc_error(Json id, std::int32_t code, std::string message, std::optional<Json> data) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = std::move(message);
    // Without data the member is left out altogether, not written as null.
    if (data)
        error["data"] = std::move(*data);
    Json reply = Json::object();
    reply["error"] = std::move(error);
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    return reply;
}

Json method_not_found(Json id, std::string_view method) {
    return jsonrpc_error(std::move(id), kMethodNotFound,
                         "method not found: " + std::string(method));
}

std::optional<std::string> marked_version(const Json& params) {
    if (!params.is_object())
        return std::nullopt;
    const auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object())
        return std::nullopt;
    const auto version = meta->find(kMetaProtocolVersion);
    if (version == meta->end() || !version->is_string())
        return std::nullopt;
    return version->get<std::string>();
}

// The sense is inverted: none means the check passed, and a value is the error reply ready to
// send.
std::optional<Json> check_meta(const Json& id, const Json& params) {
    if (params.is_object()) {
        const auto meta = params.find("_meta");
        if (meta != params.end() && meta->is_object() && meta->contains(kMetaClientCapabilities)) {
            return std::nullopt;
        }
    }
    return jsonrpc_error(id, kInvalidParams,
                         "missing required _meta field: " + std::string(kMetaClientCapabilities));
}

Json mark_complete(Json result) {
    if (!result.is_object())
        return result;
    result["resultType"] = "complete";
    if (!result.contains("_meta"))
        result["_meta"] = Json::object();
    // Members already in `_meta` are kept and only the server description is set. A `_meta` of
    // another type is left untouched.
    if (Json& meta = result["_meta"]; meta.is_object())
        meta[kMetaServerInfo] = server_info();
    return result;
}

void wipe_value(Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            // Needs the reference to the stored string: get<std::string>() would wipe a copy and
            // leave the original.
            cli::text::wipe(value.get_ref<std::string&>());
            break;
        case Json::value_t::array:
        case Json::value_t::object:
            for (Json& child : value)
                wipe_value(child);
            break;
        // Numbers, booleans and null keep their values.
        default:
            break;
    }
}

}  // namespace mcp
