// status, list, search, get, read, create, edit, delete and generate: each
// sends one request and prints the reply.
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/output.h"
#include "cli/commands/requests.h"
#include "cli/support/text.h"

namespace cli {

uint8_t status_command(Context& ctx, const std::string& socket, bool json) {
    const Record status = send_with_approval(ctx, socket, make_request("get_status"),
                                             ReplyKind::status, short_timeout, ClientTag::cli);
    ctx.out << status_text(status, json);
    return 0;
}

uint8_t list_command(Context& ctx, const std::string& socket, const command::List& cmd, bool json) {
    Request request = make_request("cli_list");
    request["kind"] = text_or_null(cmd.kind);
    const Record reply = send_as_caller(ctx, socket, request, ReplyKind::item_list);
    ctx.out << items_text(reply.value("items", Json::array()), json);
    return 0;
}

uint8_t search_command(Context& ctx, const std::string& socket, const command::Search& cmd,
                       bool json) {
    Request request = make_request("cli_search");
    request["query"] = cmd.query;
    const Record reply = send_as_caller(ctx, socket, request, ReplyKind::item_list);
    ctx.out << items_text(reply.value("items", Json::array()), json);
    return 0;
}

uint8_t get_command(Context& ctx, const std::string& socket, const command::Get& cmd, bool json) {
    Request request = make_request("cli_get");
    request["selector"] = cmd.selector;
    request["field"] = text_or_null(cmd.field);
    const Record detail = send_as_caller(ctx, socket, request, ReplyKind::item_detail);
    if (auto value = optional_text(detail, "selected_field_value")) {
        ctx.out << *value << "\n";
    } else if (auto field = optional_text(detail, "selected_field")) {
        throw CliError("field_empty: " + *field);
    } else if (json) {
        ctx.out << item_detail_json(detail) << "\n";
    } else {
        ctx.out << item_detail_text(detail) << "\n";
    }
    return 0;
}

uint8_t read_command(Context& ctx, const std::string& socket, const command::Read& cmd) {
    Request request = make_request("cli_resolve_ref");
    request["reference"] = cmd.reference;
    const Record reply = send_as_caller(ctx, socket, request, ReplyKind::resolve);
    ctx.out << text_member(reply, "value") << "\n";
    return 0;
}

namespace {

void print_write(Context& ctx, const Record& reply, bool json, const std::string& text) {
    if (json) {
        Json out = Json::object();
        out["id"] = text_member(reply, "id");
        out["title"] = text_member(reply, "title");
        ctx.out << compact(out) << "\n";
    } else {
        ctx.out << text << "\n";
    }
}

}  // namespace

uint8_t create_command(Context& ctx, const std::string& socket, const command::Create& cmd,
                       bool json) {
    Request request = make_request("cli_create");
    request["title"] = cmd.title;
    request["username"] = text_or_null(cmd.username);
    request["password"] = text_or_null(cmd.password);
    request["url"] = text_or_null(cmd.url);
    request["notes"] = text_or_null(cmd.notes);
    const Record reply =
        send_with_approval(ctx, socket, request, ReplyKind::write, confirm_timeout, ClientTag::cli);
    print_write(ctx, reply, json,
                "已创建:" + text_member(reply, "title") + " (" + text_member(reply, "id") + ")");
    return 0;
}

uint8_t edit_command(Context& ctx, const std::string& socket, const command::Edit& cmd, bool json) {
    Request request = make_request("cli_update");
    request["selector"] = cmd.selector;
    request["field"] = cmd.field;
    request["value"] = cmd.value;
    const Record reply =
        send_with_approval(ctx, socket, request, ReplyKind::write, confirm_timeout, ClientTag::cli);
    print_write(ctx, reply, json,
                "已更新:" + text_member(reply, "title") + " · " + cmd.field + " (" +
                    text_member(reply, "id") + ")");
    return 0;
}

uint8_t delete_command(Context& ctx, const std::string& socket, const command::Delete& cmd,
                       bool json) {
    Request request = make_request("cli_delete");
    request["selector"] = cmd.selector;
    const Record reply =
        send_with_approval(ctx, socket, request, ReplyKind::write, confirm_timeout, ClientTag::cli);
    print_write(
        ctx, reply, json,
        "已移入回收站:" + text_member(reply, "title") + " (" + text_member(reply, "id") + ")");
    return 0;
}

uint8_t generate_command(Context& ctx, const std::string& socket, const command::Generate& cmd,
                         bool json) {
    Request request = make_request("cli_generate");
    request["length"] = cmd.length ? Json(*cmd.length) : Json(nullptr);
    request["lowercase"] = cmd.no_lowercase ? Json(false) : Json(nullptr);
    request["uppercase"] = cmd.no_uppercase ? Json(false) : Json(nullptr);
    request["digits"] = cmd.no_digits ? Json(false) : Json(nullptr);
    request["symbols"] = cmd.no_symbols ? Json(false) : Json(nullptr);
    request["exclude_ambiguous"] = cmd.exclude_ambiguous ? Json(true) : Json(nullptr);
    Record reply = send_with_approval(ctx, socket, request, ReplyKind::generate, short_timeout,
                                      ClientTag::cli);
    std::string password = text_member(reply, "password");
    if (json) {
        Json out = Json::object();
        const Json& bits = reply["entropy_bits"];
        // A whole number keeps its ".0"; a value that is not finite prints as null.
        out["entropy_bits"] = bits.is_number() ? Json(bits.get<double>()) : Json(nullptr);
        out["password"] = password;
        ctx.out << compact(out) << "\n";
    } else {
        ctx.out << password << "\n";
    }
    text::wipe(password);
    return 0;
}

}  // namespace cli
