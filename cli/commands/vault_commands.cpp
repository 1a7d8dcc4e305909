// status, list, search, get, read, create, edit, delete and generate: each
// sends one request and prints the reply.
#include <cmath>

#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/output.h"
#include "cli/commands/requests.h"
#include "cli/support/text.h"

namespace cli {
namespace {

// One line of output in one write; the copy made for it is wiped, as it may
// hold a secret.
void print_line(Context& ctx, std::string_view value) {
    std::string line;
    line.reserve(value.size() + 1);
    line.append(value).push_back('\n');
    ctx.write_out(line);
    text::wipe(line);
}

}  // namespace

uint8_t status_command(Context& ctx, const std::string& socket, bool json) {
    const auto status = send_with_approval<ipc::StatusReply>(ctx, socket, kinds::GetStatus{},
                                                             short_timeout, ClientTag::Cli);
    ctx.write_out(status_text(status, json));
    return 0;
}

namespace {

// The rows go from the reply to the output without a record each (with
// --json in one pass): a list of every item of a big vault stays quick.
uint8_t print_list(Context& ctx, const std::string& socket, const ipc::NativeRequestKind& request,
                   bool json) {
    if (json) {
        const auto reply = send_as_caller<ipc::CliListJson>(ctx, socket, request);
        ctx.write_out(reply.items.text);
        ctx.write_out("\n");
        if (reply.count == 0)
            note_hidden_from_agent(ctx);
    } else {
        const auto reply = send_as_caller<ipc::CliListTable>(ctx, socket, request);
        ctx.write_out(items_text(reply.items));
        if (reply.items.empty())
            note_hidden_from_agent(ctx);
    }
    return 0;
}

}  // namespace

uint8_t list_command(Context& ctx, const std::string& socket, const command::List& cmd, bool json) {
    return print_list(ctx, socket, kinds::CliList{cmd.kind}, json);
}

uint8_t search_command(Context& ctx, const std::string& socket, const command::Search& cmd,
                       bool json) {
    return print_list(ctx, socket, kinds::CliSearch{cmd.query}, json);
}

uint8_t get_command(Context& ctx, const std::string& socket, const command::Get& cmd, bool json) {
    const auto detail =
        send_as_caller<ipc::CliItemDetail>(ctx, socket, kinds::CliGet{cmd.selector, cmd.field});
    if (detail.selected_field_value) {
        print_line(ctx, *detail.selected_field_value);
    } else if (detail.selected_field) {
        throw CliError("field_empty: " + *detail.selected_field);
    } else if (json) {
        print_line(ctx, ipc::CliItemDetail::to_pretty_json(detail));
    } else {
        print_line(ctx, item_detail_text(detail));
    }
    return 0;
}

uint8_t read_command(Context& ctx, const std::string& socket, const command::Read& cmd) {
    auto reply =
        send_as_caller<ipc::ResolveReply>(ctx, socket, kinds::CliResolveRef{cmd.reference});
    print_line(ctx, reply.value);
    text::wipe(reply.value);
    return 0;
}

namespace {

void print_write(Context& ctx, const ipc::CliWriteReply& reply, bool json,
                 const std::string& text) {
    // What the desktop says about the write (the same credential already stored, so nothing
    // new was made; a near match) goes to the error stream: the output stays the one line.
    if (reply.warning && !reply.warning->empty())
        ctx.write_err("注意:" + *reply.warning + "\n");
    if (json) {
        Json out = Json::object();
        out["id"] = reply.id;
        out["title"] = reply.title;
        print_line(ctx, compact(out));
    } else {
        print_line(ctx, text);
    }
}

ipc::CliWriteReply send_write(Context& ctx, const std::string& socket,
                              const ipc::NativeRequestKind& request) {
    return send_with_approval<ipc::CliWriteReply>(ctx, socket, request, confirm_timeout,
                                                  ClientTag::Cli);
}

}  // namespace

uint8_t create_command(Context& ctx, const std::string& socket, const command::Create& cmd,
                       bool json) {
    const auto reply = send_write(
        ctx, socket, kinds::CliCreate{cmd.title, cmd.username, cmd.password, cmd.url, cmd.notes});
    print_write(ctx, reply, json, "已创建:" + reply.title + " (" + reply.id + ")");
    return 0;
}

uint8_t edit_command(Context& ctx, const std::string& socket, const command::Edit& cmd, bool json) {
    const auto reply =
        send_write(ctx, socket, kinds::CliUpdate{cmd.selector, cmd.field, cmd.value});
    print_write(ctx, reply, json,
                "已更新:" + reply.title + " · " + cmd.field + " (" + reply.id + ")");
    return 0;
}

uint8_t delete_command(Context& ctx, const std::string& socket, const command::Delete& cmd,
                       bool json) {
    const auto reply = send_write(ctx, socket, kinds::CliDelete{cmd.selector});
    print_write(ctx, reply, json, "已移入回收站:" + reply.title + " (" + reply.id + ")");
    return 0;
}

uint8_t generate_command(Context& ctx, const std::string& socket, const command::Generate& cmd,
                         bool json) {
    // Only refusals go out: a class is never forced on, ambiguity never allowed back.
    const auto off = [](bool no) { return no ? std::optional<bool>(false) : std::nullopt; };
    const kinds::CliGenerate request{
        cmd.length,
        off(cmd.no_lowercase),
        off(cmd.no_uppercase),
        off(cmd.no_digits),
        off(cmd.no_symbols),
        cmd.exclude_ambiguous ? std::optional<bool>(true) : std::nullopt};
    auto reply = send_with_approval<ipc::CliGenerateReply>(ctx, socket, request, short_timeout,
                                                           ClientTag::Cli);
    if (json) {
        Json out = Json::object();
        // A whole number keeps its ".0"; a value that is not finite prints as null.
        out["entropy_bits"] =
            std::isfinite(reply.entropy_bits) ? Json(reply.entropy_bits) : Json(nullptr);
        out["password"] = reply.password;
        std::string line = compact(out);
        print_line(ctx, line);
        text::wipe(line);
    } else {
        print_line(ctx, reply.password);
    }
    text::wipe(reply.password);
    return 0;
}

}  // namespace cli
