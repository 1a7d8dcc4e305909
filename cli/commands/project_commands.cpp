// `tessaro project …`: reading (list, get, export) and changing (set, unset,
// link, unlink, env, and the deprecated open).
#include <limits>

#include "base/utf8.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/output.h"
#include "cli/commands/project_duration.h"
#include "cli/commands/requests.h"
#include "cli/support/private_file.h"
#include "cli/support/text.h"

namespace cli {

// Turns the text into a number of seconds by picking the unit from the last letter, stripping it,
// and multiplying what is left. " 2 h " is trimmed to "2 h", gets unit 3600, shrinks to "2" and
// gives 7200; "90" has no letter, keeps unit 1 and gives 90. Only lower-case h, m and s count as
// units, and fractions or combined forms such as "1h30m" are refused at the first character that
// is not a digit.
std::optional<uint64_t> parse_project_duration(std::string_view raw) {
    std::string_view s = base::trimUnicodeWhiteSpace(raw);
    uint64_t unit = 1;
    if (!s.empty()) {
        if (s.back() == 'h')
            unit = 3600;
        if (s.back() == 'm')
            unit = 60;
        if (s.back() == 'h' || s.back() == 'm' || s.back() == 's')
            s.remove_suffix(1);
    }
    // Trimmed again because taking the unit off "2 h" leaves a space after the digit.
    s = base::trimUnicodeWhiteSpace(s);
    // One leading plus is accepted, so "+30m" gives 1800. A lone "+" or "h" leaves nothing and is
    // refused below.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With n at
        // 1844674407370955161 the digit 5 still fits (it makes the 64-bit maximum), while 6 lowers
        // the bound by one and is refused.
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

// Shared by the commands that alter a project. They go out under the Cli tag with the 135-second
// limit, which leaves a person time to confirm; a failure throws, so the callers print their
// success line only after an accepted change.
ipc::CliWriteReply send_change(Context& ctx, const std::string& socket,
                               const ipc::NativeRequestKind& request) {
    return send_with_approval<ipc::CliWriteReply>(ctx, socket, request, confirm_timeout,
                                                  ClientTag::Cli);
}

uint8_t list(Context& ctx, const std::string& socket, bool json) {
    // The same choice as request_as_caller, made here for the list's reply type.
    const bool agent = ctx.ipc.caller_is_agent();
    if (agent)
        ctx.ipc.offer_client_name(ctx.ipc.caller_label());
    // An agent waits at most 10 seconds under the Mcp tag, a person up to 135 seconds under Cli.
    const auto reply = send_with_approval<ipc::ProjectListReply>(
        ctx, socket, kinds::ProjectList{}, agent ? short_timeout : confirm_timeout, tag_for(agent));
    ctx.out() << project_list_text(reply.items, json);
    return 0;
}

// `cmd.values` decides both whether the values are requested and whether they are printed, so
// without it the request does not ask for them.
uint8_t get(Context& ctx, const std::string& socket, const project::Get& cmd, bool json) {
    ipc::ProjectGetReply reply = send_as_caller<ipc::ProjectGetReply>(
        ctx, socket, kinds::ProjectGet{cmd.name, cmd.stage, cmd.values});
    ctx.out() << project_get_text(reply, cmd.values, json);
    wipe_values(reply);
    return 0;
}

uint8_t export_stage(Context& ctx, const std::string& socket, const project::Export& cmd) {
    ipc::ProjectGetReply reply = send_as_caller<ipc::ProjectGetReply>(
        ctx, socket, kinds::ProjectGet{cmd.name, cmd.stage, true});
    ExportResult result = project_export_text(reply);
    // Wiped before the failure check, because that check may throw and the text in `result` no
    // longer needs the reply.
    wipe_values(reply);
    // Stops before anything is written, so one unresolved variable means exit code 2 and no
    // partial environment file.
    if (!result.failures.empty())
        throw CliError("有变量解析失败:" + join(result.failures, ", "), 2);
    // A guard rather than a plain call, so the exported text is also wiped when write_private_file
    // throws.
    struct Wipe {
        std::string& s;
        ~Wipe() { text::wipe(s); }
    } wipe{result.text};
    if (cmd.output) {
        write_private_file(*cmd.output, result.text);
    } else {
        ctx.out() << result.text << std::flush;
        // Drops any error flag the write or flush has set, so later output on this stream is not
        // blocked.
        ctx.out().clear();
    }
    return 0;
}

uint8_t set(Context& ctx, const std::string& socket, const project::Set& cmd) {
    // Refused before sending, so an incomplete command never reaches the approval step. When both
    // are given, both are passed on.
    if (!cmd.value && !cmd.reference)
        throw CliError("需要 --value 或 --ref + --field");
    // `secret` goes out only as false: a variable is secret unless --plain says otherwise.
    const auto reply =
        send_change(ctx, socket,
                    kinds::ProjectSetVar{
                        cmd.name, cmd.key, cmd.stage, cmd.value, cmd.reference, cmd.field,
                        cmd.plain ? std::optional<bool>(false) : std::nullopt, cmd.description});
    // A reply without an address is reported by its title and the key as typed.
    if (reply.address) {
        ctx.out() << "已设置:" << *reply.address << "\n";
    } else {
        ctx.out() << "已设置:" << reply.title << " · " << cmd.key << "\n";
    }
    if (reply.warning)
        ctx.out() << "注意:" << *reply.warning << "\n";
    return 0;
}

uint8_t unset(Context& ctx, const std::string& socket, const project::Unset& cmd) {
    const auto reply =
        send_change(ctx, socket, kinds::ProjectRemoveVar{cmd.name, cmd.key, cmd.stage});
    ctx.out() << "已删除:" << reply.title << " · " << cmd.key << "\n";
    return 0;
}

uint8_t link(Context& ctx, const std::string& socket, const project::Link& cmd) {
    // Without a label, the item's own selector serves as the label.
    const auto reply = send_change(
        ctx, socket,
        kinds::ProjectLink{cmd.name, cmd.stage, cmd.item, cmd.label.value_or(cmd.item)});
    ctx.out() << "已关联:" << reply.address.value_or(reply.title) << "\n";
    return 0;
}

uint8_t unlink(Context& ctx, const std::string& socket, const project::Unlink& cmd) {
    const auto reply =
        send_change(ctx, socket, kinds::ProjectUnlink{cmd.name, cmd.stage, cmd.item});
    ctx.out() << "已取消关联:" << reply.address.value_or("") << " ← " << reply.title << "\n";
    return 0;
}

uint8_t env(Context& ctx, const std::string& socket, const project::Env& cmd) {
    const auto reply = send_change(ctx, socket, kinds::ProjectSetEnv{cmd.name, cmd.stage, cmd.url});
    ctx.out() << "已设置环境:" << reply.title << " · " << cmd.stage << "\n";
    return 0;
}

uint8_t open(Context& ctx, const std::string& socket, const project::Open& cmd) {
    // Parsed before the request, so a malformed duration fails without asking anyone for approval.
    const auto seconds = parse_project_duration(cmd.duration);
    if (!seconds)
        throw CliError("时长格式不对:" + cmd.duration + "(如 30m / 2h)");
    // The minutes shown come from the asked duration; the reply's `until` is not read.
    const auto reply = send_with_approval<ipc::ProjectGrantReply>(
        ctx, socket, kinds::ProjectGrant{cmd.name, cmd.stage, *seconds}, confirm_timeout,
        ClientTag::Cli);
    // Whole minutes, rounded down: a duration of "90" requests 90 seconds and shows 1.
    ctx.out() << "已临时开放 " << reply.project << " · " << reply.stage << "," << *seconds / 60
              << " 分钟后自动关闭(锁定 / 退出 Tessaro 也会关闭)\n";
    return 0;
}

}  // namespace

// Picks the handler by the alternative held in the variant. `json` reaches only list and get; the
// other commands print the same text with or without it.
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
    // Open is the fallback, so a new alternative needs its own branch above, or std::get throws
    // std::bad_variant_access here.
    return open(ctx, socket, std::get<project::Open>(cmd));
}

}  // namespace cli
