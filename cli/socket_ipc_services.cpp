/*
 * Implements the tool's service interface on top of the socket client library, the path rule and
 * the code-signing check. Both exchange calls pick a typed client call from the reply kind at run
 * time and wrap its outcome in one common record type. Path failures come back as values instead
 * of exceptions; the other calls forward with small conversions.
 */
#include "cli/socket_ipc_services.h"

#include "codesign/codesign.h"
#include "ipc_client/caller.h"
#include "ipc_client/waits.h"
#include "ipc_path/ipc_path.h"

namespace cli {
namespace {

// Turns the path rule's exception into the error half of a PathResult. An exception of another
// type passes through to the caller.
template <class Resolve>
PathResult resolved(Resolve resolve) {
    try {
        return {resolve().native(), {}};
    } catch (const ipc_path::IpcPathError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace

PathResult SocketIpcServices::socket_path() {
    return resolved([] { return ipc_path::socket_path(); });
}

PathResult SocketIpcServices::token_path() {
    return resolved([] { return ipc_path::token_path(); });
}

ipc::Result<AnyRecord> SocketIpcServices::request_with_approval(
    const std::string& socket, const ipc::NativeRequestKind& request, ReplyKind kind,
    std::chrono::seconds receive_timeout, ClientTag tag) {
    // The duration must not be negative: the cast to unsigned would turn -1 into
    // 18446744073709551615 seconds.
    const auto secs = static_cast<std::uint64_t>(receive_timeout.count());
    return with_record_type(kind, [&]<class T>() {
        return any_record(ipc::request_with_approval<T>(socket, request, secs, tag));
    });
}

ipc::Result<AnyRecord> SocketIpcServices::request_as_caller(const std::string& socket,
                                                            const ipc::NativeRequestKind& request,
                                                            ReplyKind kind) {
    return with_record_type(
        kind, [&]<class T>() { return any_record(ipc::request_as_caller<T>(socket, request)); });
}

bool SocketIpcServices::caller_is_agent() {
    return ipc::caller_is_agent();
}

ipc::AgentCause SocketIpcServices::agent_cause() {
    // When the library gives no cause, no_terminal is reported, so the caller gets a value in
    // either case.
    return ipc::agent_cause().value_or(ipc::AgentCause::no_terminal);
}

std::string SocketIpcServices::caller_label() {
    return ipc::caller_label();
}

void SocketIpcServices::offer_client_name(const std::string& name) {
    ipc::offer_mcp_client_name(name);
}

CallerCheck SocketIpcServices::verify_parent_browser() {
    const codesign::CallerCheck check = codesign::verify_parent_browser();
    // Rejected leaves by break and shares the final return, so a kind that matches no case is
    // reported as rejected too.
    switch (check.kind) {
        case codesign::CallerCheck::Kind::Verified:
            return {CallerCheckOutcome::verified, check.text};
        case codesign::CallerCheck::Kind::Skipped:
            return {CallerCheckOutcome::skipped, check.text};
        case codesign::CallerCheck::Kind::Rejected:
            break;
    }
    return {CallerCheckOutcome::rejected, check.text};
}

}  // namespace cli
