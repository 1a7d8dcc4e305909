#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/context.h"

// Helpers shared by the commands that talk to the application.
namespace cli {

namespace kinds = ipc::kinds;

inline constexpr std::chrono::seconds short_timeout{10};
inline constexpr std::chrono::seconds confirm_timeout{135};

// The approval-aware exchange for the record type T.
template <class T>
ipc::Result<T> exchange_with_approval(Context& ctx, const std::string& socket,
                                      const ipc::NativeRequestKind& request,
                                      std::chrono::seconds timeout, ClientTag tag) {
    return typed_record<T>(
        ctx.ipc.request_with_approval(socket, request, reply_kind_of<T>, timeout, tag));
}

// As above; a failure ends the command with its text and exit code 1.
template <class T>
T send_with_approval(Context& ctx, const std::string& socket, const ipc::NativeRequestKind& request,
                     std::chrono::seconds timeout, ClientTag tag) {
    ipc::Result<T> reply = exchange_with_approval<T>(ctx, socket, request, timeout, tag);
    if (!reply)
        throw CliError(reply.error(), 1);
    return std::move(reply).value();
}

// An agent caller sees only the items the user opened to AI assistants. When that leaves it
// with nothing (an empty list, an item not found), the error stream says why, and how a person
// reads the others: the rule stays, the caller is not left guessing.
std::string hidden_from_agent_note(ipc::AgentCause cause);
void note_hidden_from_agent(Context& ctx);
// The note for a failure that says the item was not found, when the caller is an agent.
void note_if_hidden(Context& ctx, ipc::ReplyCode failure);

// Sends with the caller-chosen tag and time-out; a failure ends the command
// with its text and exit code 1.
template <class T>
T send_as_caller(Context& ctx, const std::string& socket, const ipc::NativeRequestKind& request) {
    ipc::Result<T> reply =
        typed_record<T>(ctx.ipc.request_as_caller(socket, request, reply_kind_of<T>));
    if (!reply) {
        note_if_hidden(ctx, reply.code());
        throw CliError(reply.error(), 1);
    }
    return std::move(reply).value();
}

// The tag of a request sent on behalf of an agent or a person.
inline ClientTag tag_for(bool agent) {
    return agent ? ClientTag::Mcp : ClientTag::Cli;
}

// One field of one item, read for a program (run, copy). Throws CliError:
// "vault: item not found" (1), "vault: field '<f>' is empty" (2), or the
// exchange's error (1).
std::string fetch_field(Context& ctx, const std::string& socket, const std::string& selector,
                        const std::optional<std::string>& field, bool agent);

}  // namespace cli
