/*
 * Reads a single item field for other commands and tells an agent caller on the error stream why
 * an item may seem to be missing. fetch_field uses exchange_with_approval instead of the throwing
 * send_with_approval, because it needs the reply code to choose the note and the error text.
 * send_as_caller shares the same note through note_if_hidden.
 */
#include "cli/commands/requests.h"

#include "cli/support/text.h"

namespace cli {

// Each cause must set both texts; one without a case would leave a gap in both sentences.
std::string hidden_from_agent_note(ipc::AgentCause cause) {
    std::string why_en, why_zh;
    switch (cause) {
        case ipc::AgentCause::told:
            why_en = "TESSARO_CALLER=agent is set";
            why_zh = "设置了 TESSARO_CALLER=agent";
            break;
        case ipc::AgentCause::claude_code:
            why_en = "it runs under Claude Code (CLAUDECODE is set)";
            why_zh = "它在 Claude Code 里运行(设置了 CLAUDECODE)";
            break;
        case ipc::AgentCause::no_terminal:
            why_en = "its standard input is not a terminal";
            why_zh = "它的标准输入不是终端";
            break;
    }
    return "tessaro: this command counts as an AI assistant because " + why_en +
           ", so it sees only the items opened to AI in Tessaro; the others are hidden. To read "
           "them, run the command yourself at a terminal, or open the item to AI in Tessaro "
           "(the item's More menu → AI access).\n"
           "tessaro: 这条命令被当作 AI 助手,因为" +
           why_zh +
           ",所以只能看到在泰萨罗里对 AI 开放的条目,其余条目已隐藏。要读取它们,请你本人在终端里"
           "运行这条命令,或在泰萨罗里打开该条目的 AI 权限(条目的“更多”菜单 → AI 权限)。\n";
}

void note_hidden_from_agent(Context& ctx) {
    if (ctx.ipc.caller_is_agent())
        ctx.write_err(hidden_from_agent_note(ctx.ipc.agent_cause()));
}

void note_if_hidden(Context& ctx, ipc::ReplyCode failure) {
    if (failure == ipc::ReplyCode::not_found)
        note_hidden_from_agent(ctx);
}

std::string fetch_field(Context& ctx, const std::string& socket, const std::string& selector,
                        const std::optional<std::string>& field, bool agent) {
    const std::string name = field.value_or("password");
    ipc::Result<ipc::CliItemDetail> reply = exchange_with_approval<ipc::CliItemDetail>(
        ctx, socket, kinds::CliGet{selector, name, true}, short_timeout, tag_for(agent));
    if (!reply) {
        // Written before the throw below ends the command. An ambiguous selector gets no note,
        // although its error text is the same as for a missing item.
        if (agent)
            note_if_hidden(ctx, reply.code());
        if (reply.code() == ipc::ReplyCode::not_found ||
            reply.code() == ipc::ReplyCode::ambiguous) {
            throw CliError("vault: item not found", 1);
        }
        throw CliError(reply.error(), 1);
    }
    ipc::CliItemDetail& detail = reply.value();
    // The record holds the secret twice when the field is the password.
    struct Wipe {
        ipc::CliItemDetail& d;
        ~Wipe() {
            // Runs on every way out from here on, including the empty-field error.
            for (auto* s : {&d.password, &d.selected_field_value, &d.totp_seed, &d.notes}) {
                if (*s)
                    text::wipe(**s);
            }
        }
    } wipe{detail};
    if (!detail.selected_field_value || detail.selected_field_value->empty())
        throw CliError("vault: field '" + name + "' is empty", 2);
    // The copy is made before the guard wipes the record, so the caller receives intact text and
    // has to wipe it.
    return std::string(*detail.selected_field_value);
}

}  // namespace cli
