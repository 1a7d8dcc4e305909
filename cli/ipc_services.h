#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "ipc_client/caller.h"
#include "ipc_client/round_trip.h"
#include "socket_protocol/native_request.h"
#include "socket_protocol/reply_types.h"
#include "socket_protocol/result.h"

// Everything the commands need of the application socket, behind one small
// interface: path resolution, the approval-aware exchanges, the caller
// classification and the parent-browser check. The tool runs on the socket
// client library (SocketIpcServices); tests of the commands put scripted
// answers behind the same interface.
namespace cli {

using ipc::ClientTag;

// The reply records a command can ask for, one alternative per record type.
using AnyRecord =
    std::variant<ipc::StatusReply, ipc::CliListReply, ipc::CliItemDetail, ipc::ResolveReply,
                 ipc::CliWriteReply, ipc::CliGenerateReply, ipc::ProjectListReply,
                 ipc::ProjectGetReply, ipc::ProjectGrantReply, ipc::CliListJson, ipc::CliListTable>;

// Which record an exchange reads `data` as: the index of its type in AnyRecord.
enum class ReplyKind : std::size_t {
    status,           // get_status
    item_list,        // cli_list, cli_search
    item_detail,      // cli_get
    resolve,          // cli_resolve_ref
    write,            // cli_create, cli_update, cli_delete, project writes
    generate,         // cli_generate
    project_list,     // project_list
    project_get,      // project_get
    project_grant,    // project_grant
    item_list_json,   // cli_list, cli_search, read straight into the printed JSON
    item_list_table,  // cli_list, cli_search, read into the texts of the printed table
};

namespace detail {
template <class T, std::size_t I = 0>
constexpr std::size_t record_index() {
    static_assert(I < std::variant_size_v<AnyRecord>, "not a reply record of the tool");
    if constexpr (std::is_same_v<T, std::variant_alternative_t<I, AnyRecord>>) {
        return I;
    } else {
        return record_index<T, I + 1>();
    }
}
}  // namespace detail

template <class T>
inline constexpr ReplyKind reply_kind_of = static_cast<ReplyKind>(detail::record_index<T>());

// Calls `fn.template operator()<T>()` with the record type that `kind` names.
template <class Fn>
decltype(auto) with_record_type(ReplyKind kind, Fn&& fn) {
    switch (kind) {
        case ReplyKind::status:
            return fn.template operator()<ipc::StatusReply>();
        case ReplyKind::item_list:
            return fn.template operator()<ipc::CliListReply>();
        case ReplyKind::item_detail:
            return fn.template operator()<ipc::CliItemDetail>();
        case ReplyKind::resolve:
            return fn.template operator()<ipc::ResolveReply>();
        case ReplyKind::write:
            return fn.template operator()<ipc::CliWriteReply>();
        case ReplyKind::generate:
            return fn.template operator()<ipc::CliGenerateReply>();
        case ReplyKind::project_list:
            return fn.template operator()<ipc::ProjectListReply>();
        case ReplyKind::project_get:
            return fn.template operator()<ipc::ProjectGetReply>();
        case ReplyKind::project_grant:
            return fn.template operator()<ipc::ProjectGrantReply>();
        case ReplyKind::item_list_json:
            return fn.template operator()<ipc::CliListJson>();
        case ReplyKind::item_list_table:
            break;
    }
    return fn.template operator()<ipc::CliListTable>();
}

// A typed result as the interface carries it, and back.
template <class T>
ipc::Result<AnyRecord> any_record(ipc::Result<T> result) {
    if (!result)
        return std::move(result).failure();
    return AnyRecord(std::move(result).value());
}
template <class T>
ipc::Result<T> typed_record(ipc::Result<AnyRecord> result) {
    if (!result)
        return std::move(result).failure();
    return std::get<T>(std::move(result).value());
}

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

    // One request of the application, read as the record `kind` names. The
    // exchange adds id, token and the caller fields, and performs the waits
    // for an unlock and an approval. A success holds that record's alternative.
    virtual ipc::Result<AnyRecord> request_with_approval(const std::string& socket,
                                                         const ipc::NativeRequestKind& request,
                                                         ReplyKind kind,
                                                         std::chrono::seconds receive_timeout,
                                                         ClientTag tag) = 0;

    // As above, with the client tag and time-out chosen by the caller's class.
    virtual ipc::Result<AnyRecord> request_as_caller(const std::string& socket,
                                                     const ipc::NativeRequestKind& request,
                                                     ReplyKind kind) = 0;

    virtual bool caller_is_agent() = 0;
    // Why the caller counts as an agent, in a few words, for the note that says why items
    // are hidden from it.
    virtual ipc::AgentCause agent_cause() { return ipc::AgentCause::no_terminal; }
    virtual std::string caller_label() = 0;
    // Stores the process-wide MCP client name unless one is stored already.
    virtual void offer_client_name(const std::string& name) = 0;

    // Whether the process that started the tool is a browser we trust.
    virtual CallerCheck verify_parent_browser() = 0;
};

}  // namespace cli
