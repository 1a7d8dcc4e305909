/*
 * Stands in for the tool's connection to the application, driven by a JSON script and without a
 * socket. Each request is logged, then answered by the next entry of `replies`, whatever was
 * asked, so the script must list replies in the order of the calls. request_as_caller picks the
 * timeout and tag and passes through request_with_approval, so both routes share one log and one
 * queue.
 */
#include "cli/tests/scripted_ipc_services.h"

#include <fstream>

#include "socket_protocol/reply_reader.h"

namespace cli::testing {

std::string reply_kind_name(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::status:
            return "status";
        case ReplyKind::item_list:
        case ReplyKind::item_list_json:  // the same record on the wire
        case ReplyKind::item_list_table:
            return "item_list";
        case ReplyKind::item_detail:
            return "item_detail";
        case ReplyKind::resolve:
            return "resolve";
        case ReplyKind::write:
            return "write";
        case ReplyKind::generate:
            return "generate";
        case ReplyKind::project_list:
            return "project_list";
        case ReplyKind::project_get:
            return "project_get";
        case ReplyKind::project_grant:
            return "project_grant";
    }
    return "?";
}

// The script must be a JSON object, even if empty: value(), used by the methods below, throws on
// null.
ScriptedIpcServices::ScriptedIpcServices(nlohmann::json script, std::string log_path)
    : _script(std::move(script)), _log_path(std::move(log_path)) {
    if (_script.contains("replies")) {
        for (const auto& r : _script["replies"])
            _replies.push_back(r);
    }
}

PathResult ScriptedIpcServices::socket_path() {
    if (_script.contains("socket_error"))
        return {std::nullopt, _script["socket_error"]};
    return {_script.value("socket_path", std::string("/scripted/native.sock")), {}};
}

PathResult ScriptedIpcServices::token_path() {
    if (!_script.contains("token_path"))
        return {std::nullopt, "no token path"};
    return {_script["token_path"].get<std::string>(), {}};
}

namespace {

// The kind's members as they go on the wire, after "type".
nlohmann::ordered_json request_json(const ipc::NativeRequestKind& kind) {
    // Serializes with an empty id and cuts that member out again: `{"id":"","type":...}` loses 8
    // characters from position 1 and becomes `{"type":...}`. This relies on id coming first.
    // ordered_json keeps the remaining order for the log.
    std::string body = ipc::NativeRequest::serialize({.id = "", .kind = &kind});
    constexpr std::string_view id_member = R"("id":"",)";
    body.erase(1, id_member.size());
    return nlohmann::ordered_json::parse(body);
}

}  // namespace

ipc::Result<AnyRecord> ScriptedIpcServices::request_with_approval(
    const std::string&, const ipc::NativeRequestKind& request, ReplyKind kind,
    std::chrono::seconds timeout, ClientTag tag) {
    nlohmann::ordered_json entry;
    entry["request"] = request_json(request);
    entry["kind"] = reply_kind_name(kind);
    entry["timeout"] = timeout.count();
    entry["tag"] = std::string(ipc::tag_text(tag));
    // Logged before the queue is looked at, so a request that finds no reply is still on record.
    _log.push_back(entry);
    if (!_log_path.empty())
        std::ofstream(_log_path, std::ios::app) << entry.dump() << "\n";
    if (_replies.empty())
        return ipc::fail("scripted: no reply left");
    nlohmann::json next = _replies.front();
    _replies.pop_front();
    if (next.contains("error"))
        return ipc::reply_failure(next["error"].get<std::string>());
    // Goes back to text so that the data passes through parse_record; scripted data that does not
    // fit the record type fails as a parse error.
    const std::string text = next["data"].dump();
    return with_record_type(kind, [&]<class T>() -> ipc::Result<AnyRecord> {
        auto record = ipc::parse_record<T>(text);
        if (!record)
            return ipc::fail("parse response: " + record.error());
        return AnyRecord(std::move(record).value());
    });
}

ipc::Result<AnyRecord> ScriptedIpcServices::request_as_caller(const std::string& socket,
                                                              const ipc::NativeRequestKind& request,
                                                              ReplyKind kind) {
    const bool agent = caller_is_agent();
    if (agent)
        offer_client_name(caller_label());
    // An agent gets 10 seconds and a person 135; the log shows which was used.
    return request_with_approval(socket, request, kind, std::chrono::seconds(agent ? 10 : 135),
                                 agent ? ClientTag::Mcp : ClientTag::Cli);
}

bool ScriptedIpcServices::caller_is_agent() {
    return _script.value("agent", false);
}

void ScriptedIpcServices::offer_client_name(const std::string& name) {
    // The first non-empty name wins; later offers are ignored.
    if (_client_name.empty())
        _client_name = name;
}

CallerCheck ScriptedIpcServices::verify_parent_browser() {
    const auto check = _script.value("caller_check", nlohmann::json::object());
    const std::string outcome = check.value("outcome", std::string("verified"));
    // With no caller_check the outcome is verified. An unknown or misspelled outcome counts as
    // rejected.
    return {outcome == "verified"  ? CallerCheckOutcome::verified
            : outcome == "skipped" ? CallerCheckOutcome::skipped
                                   : CallerCheckOutcome::rejected,
            check.value("text", std::string())};
}

}  // namespace cli::testing
