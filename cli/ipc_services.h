#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Everything the commands need of the application socket, behind one small
// interface: path resolution, the approval-aware exchanges, the caller
// classification and the parent-browser check. Requests and replies cross it
// as plain JSON, so the commands never depend on the client library's types.
namespace cli {

enum class ClientTag { cli, mcp };

// The reply record a request expects; the exchange reads `data` as this record.
enum class ReplyKind {
    status,         // get_status
    item_list,      // cli_list, cli_search
    item_detail,    // cli_get
    resolve,        // cli_resolve_ref
    write,          // cli_create, cli_update, cli_delete, project writes
    generate,       // cli_generate
    project_list,   // project_list
    project_get,    // project_get
    project_grant,  // project_grant
};

// One exchange's outcome: the reply record as a JSON object (members in their
// declaration order, every member present, absent optionals as null), or the
// error text exactly as the exchange reports it.
struct Reply {
    std::optional<nlohmann::ordered_json> data;
    std::string error;

    static Reply success(nlohmann::ordered_json record) { return {std::move(record), {}}; }
    static Reply failure(std::string text) { return {std::nullopt, std::move(text)}; }
    bool ok() const { return data.has_value(); }
};

// A path, or the text of the path rule's failure.
struct PathResult {
    std::optional<std::string> path;
    std::string error;
};

enum class CallerCheckOutcome { verified, rejected, skipped };
struct CallerCheck {
    CallerCheckOutcome outcome = CallerCheckOutcome::rejected;
    std::string text;
};

class IpcServices {
public:
    virtual ~IpcServices() = default;

    // The application's socket path and the token file beside it.
    virtual PathResult socket_path() = 0;
    virtual PathResult token_path() = 0;

    // `request` is the request kind's JSON object: "type" first, then the
    // kind's members in wire order (null where the kind writes null, left out
    // where it leaves a member out). The exchange adds id, token and the
    // caller fields, and performs the waits for an unlock and an approval.
    virtual Reply request_with_approval(const std::string& socket,
                                        const nlohmann::ordered_json& request, ReplyKind kind,
                                        std::chrono::seconds receive_timeout, ClientTag tag) = 0;

    // As above, with the client tag and time-out chosen by the caller's class.
    virtual Reply request_as_caller(const std::string& socket,
                                    const nlohmann::ordered_json& request, ReplyKind kind) = 0;

    virtual bool caller_is_agent() = 0;
    virtual std::string caller_label() = 0;
    // Stores the process-wide MCP client name unless one is stored already.
    virtual void offer_client_name(const std::string& name) = 0;

    // Whether the process that started the tool is a browser we trust.
    virtual CallerCheck verify_parent_browser() = 0;
};

}  // namespace cli
