// `tessaro project …`: reading (list, get, export) and changing (set, unset,
// link, unlink, env, and the deprecated open).
#include <limits>

#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/output.h"
#include "cli/commands/project_duration.h"
#include "cli/commands/requests.h"
#include "cli/support/private_file.h"
#include "cli/support/text.h"

namespace cli {

std::optional<uint64_t> parse_project_duration(std::string_view raw) {
    std::string_view s = text::trim(raw);
    uint64_t unit = 1;
    if (!s.empty()) {
        if (s.back() == 'h')
            unit = 3600;
        if (s.back() == 'm')
            unit = 60;
        if (s.back() == 'h' || s.back() == 'm' || s.back() == 's')
            s.remove_suffix(1);
    }
    s = text::trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    // A product beyond 64 bits would wrap into a short opening; refuse it instead.
    if (n > std::numeric_limits<uint64_t>::max() / unit)
        return std::nullopt;
    return n * unit;
}

namespace {

Record send_reading(Context& ctx, const std::string& socket, const Request& request,
                    ReplyKind kind) {
    return send_as_caller(ctx, socket, request, kind);
}

Record send_change(Context& ctx, const std::string& socket, const Request& request) {
    return send_with_approval(ctx, socket, request, ReplyKind::write, confirm_timeout,
                              ClientTag::cli);
}

uint8_t list(Context& ctx, const std::string& socket, bool json) {
    // The same choice as request_as_caller, made here for the list's reply type.
    const bool agent = ctx.ipc.caller_is_agent();
    if (agent)
        ctx.ipc.offer_client_name(ctx.ipc.caller_label());
    const Record reply = send_with_approval(
        ctx, socket, make_request("project_list"), ReplyKind::project_list,
        agent ? short_timeout : confirm_timeout, agent ? ClientTag::mcp : ClientTag::cli);
    ctx.out << project_list_text(reply.value("items", Json::array()), json);
    return 0;
}

Request project_get(const std::string& name, const std::string& stage, bool with_values) {
    Request r = make_request("project_get");
    r["name"] = name;
    r["stage"] = stage;
    r["with_values"] = with_values;
    return r;
}

uint8_t get(Context& ctx, const std::string& socket, const project::Get& cmd, bool json) {
    const Record reply = send_reading(ctx, socket, project_get(cmd.name, cmd.stage, cmd.values),
                                      ReplyKind::project_get);
    ctx.out << project_get_text(reply, cmd.values, json);
    return 0;
}

uint8_t export_stage(Context& ctx, const std::string& socket, const project::Export& cmd) {
    Record reply =
        send_reading(ctx, socket, project_get(cmd.name, cmd.stage, true), ReplyKind::project_get);
    ExportResult result = project_export_text(reply);
    for (auto& v : reply["variables"]) {
        if (v.contains("value") && v["value"].is_string())
            text::wipe(v["value"].get_ref<std::string&>());
    }
    if (!result.failures.empty()) {
        std::string joined;
        for (const std::string& f : result.failures)
            joined += (joined.empty() ? "" : ", ") + f;
        throw CliError("有变量解析失败:" + joined, 2);
    }
    struct Wipe {
        std::string& s;
        ~Wipe() { text::wipe(s); }
    } wipe{result.text};
    if (cmd.output) {
        write_private_file(*cmd.output, result.text);
    } else {
        ctx.out << result.text << std::flush;
        ctx.out.clear();
    }
    return 0;
}

uint8_t set(Context& ctx, const std::string& socket, const project::Set& cmd) {
    if (!cmd.value && !cmd.reference)
        throw CliError("需要 --value 或 --ref + --field");
    Request r = make_request("project_set_var");
    r["name"] = cmd.name;
    r["key"] = cmd.key;
    if (cmd.stage)
        r["stage"] = *cmd.stage;
    if (cmd.value)
        r["literal"] = *cmd.value;
    if (cmd.reference)
        r["ref_item"] = *cmd.reference;
    if (cmd.field)
        r["ref_field"] = *cmd.field;
    if (cmd.plain)
        r["secret"] = false;
    if (cmd.description)
        r["description"] = *cmd.description;
    const Record reply = send_change(ctx, socket, r);
    if (auto address = optional_text(reply, "address")) {
        ctx.out << "已设置:" << *address << "\n";
    } else {
        ctx.out << "已设置:" << text_member(reply, "title") << " · " << cmd.key << "\n";
    }
    if (auto warning = optional_text(reply, "warning"))
        ctx.out << "注意:" << *warning << "\n";
    return 0;
}

uint8_t unset(Context& ctx, const std::string& socket, const project::Unset& cmd) {
    Request r = make_request("project_remove_var");
    r["name"] = cmd.name;
    r["key"] = cmd.key;
    if (cmd.stage)
        r["stage"] = *cmd.stage;
    const Record reply = send_change(ctx, socket, r);
    ctx.out << "已删除:" << text_member(reply, "title") << " · " << cmd.key << "\n";
    return 0;
}

uint8_t link(Context& ctx, const std::string& socket, const project::Link& cmd) {
    Request r = make_request("project_link");
    r["name"] = cmd.name;
    r["stage"] = cmd.stage;
    r["item"] = cmd.item;
    r["label"] = cmd.label.value_or(cmd.item);
    const Record reply = send_change(ctx, socket, r);
    ctx.out << "已关联:" << optional_text(reply, "address").value_or(text_member(reply, "title"))
            << "\n";
    return 0;
}

uint8_t unlink(Context& ctx, const std::string& socket, const project::Unlink& cmd) {
    Request r = make_request("project_unlink");
    r["name"] = cmd.name;
    r["stage"] = cmd.stage;
    r["item"] = cmd.item;
    const Record reply = send_change(ctx, socket, r);
    ctx.out << "已取消关联:" << text_member(reply, "address") << " ← "
            << text_member(reply, "title") << "\n";
    return 0;
}

uint8_t env(Context& ctx, const std::string& socket, const project::Env& cmd) {
    Request r = make_request("project_set_env");
    r["name"] = cmd.name;
    r["stage"] = cmd.stage;
    if (cmd.url)
        r["base_url"] = *cmd.url;
    const Record reply = send_change(ctx, socket, r);
    ctx.out << "已设置环境:" << text_member(reply, "title") << " · " << cmd.stage << "\n";
    return 0;
}

uint8_t open(Context& ctx, const std::string& socket, const project::Open& cmd) {
    const auto seconds = parse_project_duration(cmd.duration);
    if (!seconds)
        throw CliError("时长格式不对:" + cmd.duration + "(如 30m / 2h)");
    Request r = make_request("project_grant");
    r["name"] = cmd.name;
    r["stage"] = cmd.stage;
    r["seconds"] = *seconds;
    const Record reply = send_with_approval(ctx, socket, r, ReplyKind::project_grant,
                                            confirm_timeout, ClientTag::cli);
    ctx.out << "已临时开放 " << text_member(reply, "project") << " · "
            << text_member(reply, "stage") << "," << *seconds / 60
            << " 分钟后自动关闭(锁定 / 退出 Tessaro 也会关闭)\n";
    return 0;
}

}  // namespace

uint8_t project_command(Context& ctx, const std::string& socket, bool json,
                        const ProjectCommand& cmd) {
    if (std::holds_alternative<project::List>(cmd))
        return list(ctx, socket, json);
    if (auto* c = std::get_if<project::Get>(&cmd))
        return get(ctx, socket, *c, json);
    if (auto* c = std::get_if<project::Export>(&cmd))
        return export_stage(ctx, socket, *c);
    if (auto* c = std::get_if<project::Set>(&cmd))
        return set(ctx, socket, *c);
    if (auto* c = std::get_if<project::Unset>(&cmd))
        return unset(ctx, socket, *c);
    if (auto* c = std::get_if<project::Link>(&cmd))
        return link(ctx, socket, *c);
    if (auto* c = std::get_if<project::Unlink>(&cmd))
        return unlink(ctx, socket, *c);
    if (auto* c = std::get_if<project::Env>(&cmd))
        return env(ctx, socket, *c);
    return open(ctx, socket, std::get<project::Open>(cmd));
}

}  // namespace cli
