#include "cli/commands/requests.h"

#include "cli/cli_error.h"

namespace cli {

Request make_request(const char* kind) {
    Request r = Request::object();
    r["type"] = kind;
    return r;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

Record send_with_approval(Context& ctx, const std::string& socket, const Request& request,
                          ReplyKind kind, std::chrono::seconds timeout, ClientTag tag) {
    Reply reply = ctx.ipc.request_with_approval(socket, request, kind, timeout, tag);
    if (!reply.ok())
        throw CliError(reply.error, 1);
    return std::move(*reply.data);
}

Record send_as_caller(Context& ctx, const std::string& socket, const Request& request,
                      ReplyKind kind) {
    Reply reply = ctx.ipc.request_as_caller(socket, request, kind);
    if (!reply.ok())
        throw CliError(reply.error, 1);
    return std::move(*reply.data);
}

std::optional<std::string> optional_text(const Record& r, const char* member) {
    auto it = r.find(member);
    if (it == r.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string text_member(const Record& r, const char* member) {
    return optional_text(r, member).value_or(std::string());
}

bool bool_member(const Record& r, const char* member) {
    auto it = r.find(member);
    return it != r.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> text_list(const Record& r, const char* member) {
    std::vector<std::string> out;
    auto it = r.find(member);
    if (it == r.end() || !it->is_array())
        return out;
    for (const auto& v : *it) {
        if (v.is_string())
            out.push_back(v.get<std::string>());
    }
    return out;
}

std::string fetch_field(Context& ctx, const std::string& socket, const std::string& selector,
                        const std::optional<std::string>& field, bool agent) {
    const std::string name = field.value_or("password");
    Request request = make_request("cli_get");
    request["selector"] = selector;
    request["field"] = name;
    request["for_run"] = true;
    Reply reply =
        ctx.ipc.request_with_approval(socket, request, ReplyKind::item_detail, short_timeout,
                                      agent ? ClientTag::mcp : ClientTag::cli);
    if (!reply.ok()) {
        if (reply.error.find("not_found") != std::string::npos ||
            reply.error.find("ambiguous") != std::string::npos) {
            throw CliError("vault: item not found", 1);
        }
        throw CliError(reply.error, 1);
    }
    auto value = optional_text(*reply.data, "selected_field_value");
    if (!value || value->empty())
        throw CliError("vault: field '" + name + "' is empty", 2);
    return std::move(*value);
}

}  // namespace cli
