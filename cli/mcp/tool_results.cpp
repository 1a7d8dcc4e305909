/*
 * Builds the JSON of a tool call's answer from the application's typed replies. Each reply builder
 * yields a ToolOutput, whose text is either a short line or the indented form of the structured
 * part; success_result then wraps it for the protocol, while tool_result makes the error form from
 * a bare message. The builders empty the reply they were given, so order matters throughout: text
 * is composed or copied first, and strings are moved out last.
 */
#include "cli/mcp/tool_results.h"

#include <cmath>

#include "cli/support/text.h"

namespace mcp {
namespace {

// An absent value becomes an explicit null, so the member is present either way. A present one is
// moved out, so each field can be passed only once.
Json text_or_null(std::optional<std::string>& value) {
    return value ? Json(std::move(*value)) : Json(nullptr);
}

// A held 0 stays 0; only an empty optional becomes null.
template <class T>
Json int_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json string_array(std::vector<std::string>& values) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    Json out = Json::array();
    for (std::string& v : values)
        out.push_back(std::move(v));
    return out;
}

Json content(std::string text) {
    // The inner braces become an object because each element is a pair starting with a string;
    // Json::array keeps the outer level a list with one part.
    return Json::array({{{"text", std::move(text)}, {"type", "text"}}});
}

void append_warning(ToolOutput& output, std::string warning) {
    output.text += "\n注意:";
    output.text += warning;
    // Moved last, since the text above still needed the warning.
    output.structured["warning"] = std::move(warning);
}

}  // namespace

Json tool_result(std::string_view message) {
    return {{"content", content(std::string(message))}, {"isError", true}};
}

Json success_result(ToolOutput output) {
    Json result = {{"content", content(std::move(output.text))},
                   {"isError", false},
                   {"structuredContent", std::move(output.structured)}};
    cli::text::wipe(output.text);  // whatever the move left behind
    return result;
}

// The text repeats the whole structure, so a secret in structured appears in both parts.
ToolOutput pretty_result(Json structured) {
    std::string text;
    try {
        // With the replace handler, bytes that are not valid UTF-8 become the replacement
        // character instead of making dump throw. Non-ASCII text is kept readable and not escaped.
        text = structured.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        // Only the text falls back; the structured part is still delivered in full.
        text = "{}";
    }
    return {std::move(text), std::move(structured)};
}

ToolOutput write_result(std::string action, std::string title, std::string id) {
    // Has to be composed before the three strings are moved into the object below.
    std::string text = action + ": " + title + " (" + id + ")";
    return {std::move(text),
            {{"action", std::move(action)}, {"id", std::move(id)}, {"title", std::move(title)}}};
}

ToolOutput create_result(ipc::CliWriteReply reply) {
    // action is optional, and an absent one compares unequal, so it is treated as a new creation.
    if (reply.action == "linked_existing") {
        ToolOutput out =
            write_result("linked_existing", std::move(reply.title), std::move(reply.id));
        // This branch sets a warning member even when the reply has none, as an empty string; the
        // branch below adds one only when it was sent.
        append_warning(out, reply.warning.value_or(""));
        return out;
    }
    ToolOutput out =
        write_result("created (ai-readable)", std::move(reply.title), std::move(reply.id));
    if (reply.warning)
        append_warning(out, std::move(*reply.warning));
    return out;
}

ToolOutput project_write_result(ipc::CliWriteReply reply) {
    std::string action = reply.action.value_or("updated");
    // value_or copies the title here, which leaves reply.title intact for its own member below.
    std::string address = reply.address.value_or(reply.title);
    // Braced initializers are evaluated left to right, so the text is joined before action and
    // address are moved. An action "updated" with the address "web/dev" gives "updated: web/dev".
    ToolOutput out{action + ": " + address,
                   {{"action", std::move(action)},
                    {"address", std::move(address)},
                    {"id", std::move(reply.id)},
                    {"title", std::move(reply.title)}}};
    if (reply.key)
        out.structured["key"] = std::move(*reply.key);
    if (reply.stage)
        out.structured["stage"] = std::move(*reply.stage);
    if (reply.warning)
        append_warning(out, std::move(*reply.warning));
    return out;
}

ToolOutput resolve_result(ipc::ResolveReply reply) {
    // A real copy, because the value is needed once as text and once in the structured part.
    std::string text = reply.value;
    return {std::move(text), {{"value", std::move(reply.value)}}};
}

ToolOutput item_list_result(ipc::CliListReply reply) {
    // count is the number the reply states; it is not derived from the length of items.
    return pretty_result(
        {{"count", reply.count}, {"items", ipc::CliItemSummary::serialize(reply.items)}});
}

ToolOutput item_detail_result(ipc::CliItemDetail reply) {
    Json item = {{"ai_readable", reply.ai_readable},
                 {"ai_use_only", reply.ai_use_only},
                 {"id", std::move(reply.id)},
                 {"kind", std::move(reply.kind)},
                 {"notes", text_or_null(reply.notes)},
                 {"password", text_or_null(reply.password)},
                 {"selected_field", text_or_null(reply.selected_field)},
                 {"selected_field_value", text_or_null(reply.selected_field_value)},
                 {"tags", string_array(reply.tags)},
                 {"title", std::move(reply.title)},
                 {"totp_seed", text_or_null(reply.totp_seed)},
                 {"urls", string_array(reply.urls)},
                 {"username", text_or_null(reply.username)}};
    if (reply.body.is_object())
        item["body"] = std::move(reply.body);
    return pretty_result(std::move(item));
}

ToolOutput fill_login_result(ipc::FillLoginReply reply) {
    // Reads url, title and note before the initializers below move them away.
    std::string text =
        "已打开 " + reply.url + ",Tessaro 会在页面加载后填好「" + reply.title + "」。" + reply.note;
    return {std::move(text),
            {{"item_id", std::move(reply.item_id)},
             {"note", std::move(reply.note)},
             {"queued", reply.queued},
             {"title", std::move(reply.title)},
             {"url", std::move(reply.url)}}};
}

ToolOutput generate_result(ipc::CliGenerateReply reply) {
    // JSON has no NaN or infinity, and the library would write either as null.
    const double entropy = std::isfinite(reply.entropy_bits) ? reply.entropy_bits : 0.0;
    std::string text = reply.password;
    return {std::move(text), {{"entropy_bits", entropy}, {"password", std::move(reply.password)}}};
}

ToolOutput project_list_result(ipc::ProjectListReply reply) {
    Json items = Json::array();
    // Taken by non-const reference so that the strings can be moved out of the reply.
    for (ipc::ProjectSummary& project : reply.items) {
        // Made afresh for each project, since the array is moved into that project's entry. A
        // project without stages gets [].
        Json stages = Json::array();
        for (ipc::ProjectStageSummary& stage : project.stages) {
            stages.push_back({{"granted_until", int_or_null(stage.granted_until)},
                              {"keys", string_array(stage.keys)},
                              {"protected", stage.is_protected},
                              {"stage", std::move(stage.stage)}});
        }
        items.push_back({{"ai_readable", project.ai_readable},
                         {"id", std::move(project.id)},
                         {"repo", text_or_null(project.repo)},
                         {"stages", std::move(stages)},
                         {"title", std::move(project.title)},
                         {"version", project.version}});
    }
    return pretty_result({{"count", reply.count}, {"items", std::move(items)}});
}

ToolOutput project_detail_result(ipc::ProjectGetReply reply) {
    Json variables = Json::array();
    for (ipc::ProjectVariableReply& v : reply.variables) {
        // value and error are passed on independently, each as null when absent, so a variable
        // that carries an error still appears in the list.
        variables.push_back({{"also_set_in", string_array(v.also_set_in)},
                             {"description", text_or_null(v.description)},
                             {"error", text_or_null(v.error)},
                             {"key", std::move(v.key)},
                             {"ref_field", text_or_null(v.ref_field)},
                             {"ref_item_id", text_or_null(v.ref_item_id)},
                             {"secret", v.secret},
                             {"value", text_or_null(v.value)}});
    }
    Json links = Json::array();
    for (ipc::ProjectLinkReply& link : reply.links) {
        links.push_back({{"item_id", std::move(link.item_id)},
                         {"kind", text_or_null(link.kind)},
                         {"label", std::move(link.label)},
                         {"title", text_or_null(link.title)}});
    }
    // granted_until is null when the reply has no such time, which keeps it distinct from a time
    // of 0.
    return pretty_result({{"base_url", text_or_null(reply.base_url)},
                          {"granted_until", int_or_null(reply.granted_until)},
                          {"links", std::move(links)},
                          {"project", std::move(reply.project)},
                          {"project_id", std::move(reply.project_id)},
                          {"protected", reply.is_protected},
                          {"stage", std::move(reply.stage)},
                          {"variables", std::move(variables)}});
}

}  // namespace mcp
