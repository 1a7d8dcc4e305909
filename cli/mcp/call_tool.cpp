/*
 * Turns one tools/call into a request on the application's socket and shapes the outcome as a tool
 * result. call_tool takes the name and arguments from the params, finds the handler in the table,
 * sets the label for the request and runs the handler with a Call. Handlers check their required
 * arguments first and answer with a text result, sending nothing, when one is missing. Most then
 * use Call::send, which maps a failure or passes the reply to a builder function. The label must
 * be set before the handler runs, and the arguments may be wiped only after it, because Call
 * merely refers to them.
 */
#include "cli/mcp/call_tool.h"

#include <functional>
#include <map>

#include "cli/mcp/arguments.h"
#include "cli/mcp/command_hint.h"
#include "cli/mcp/tool_errors.h"
#include "cli/support/project_marker.h"
#include "ipc_client/caller.h"
#include "ipc_client/waits.h"

namespace mcp {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::kinds;
using ipc::ClientTag;

constexpr std::uint64_t kReceiveSecs = 10;

constexpr std::string_view kItemError =
    "missing required argument: item —— 填 vault_search / vault_list 返回的 id,或 project_get 里 "
    "links 的 item_id;也可以填唯一命中的标题";
constexpr std::string_view kEditArgumentsError =
    "missing arguments: 用 field+value(单字段)或 type+body(整体替换)";
constexpr std::string_view kLockHint =
    "锁着没关系:直接调用需要的工具,Tessaro 会弹出解锁小窗并自动弹 Touch ID 等用户按一下;"
    "写入类工具在锁着时会加密排队、解锁后自动入库。不要因此停下或改问用户要值";

// One call: the socket, the arguments, and the way a reply or an error
// becomes the tool's result.
struct Call {
    // Both members are references, so a Call is valid only while call_tool's socket path and
    // argument copy live. Handlers use it at once and do not keep it.
    const fs::path& socket;
    const Json& args;

    // The handler names Reply because it cannot be deduced from the request. `build` receives the
    // reply as an rvalue and may move strings out of it. A failure returns before `build` runs,
    // and its mapping also gets the arguments.
    template <class Reply, class Build>
    Json send(const ipc::NativeRequestKind& request, ClientTag tag, Build build) const {
        auto reply = ipc::request_with_approval<Reply>(socket, request, kReceiveSecs, tag);
        if (!reply.ok())
            return map_request_error(reply.failure(), args);
        return success_result(build(std::move(reply).value()));
    }
    // The usual form, tagged Mcp. password_generate picks the other overload to send the Cli tag,
    // and vault_status passes Cli without using send.
    template <class Reply, class Build>
    Json send(const ipc::NativeRequestKind& request, Build build) const {
        return send<Reply>(request, ClientTag::Mcp, build);
    }

    std::optional<std::string> str(std::string_view key) const { return string_arg(args, key); }
    // Returns a reference, so an absent member needs an object that outlives the call: the static
    // null. tag_list_arg, string_list_arg and length_arg read null as none, and body_json turns it
    // into an empty object.
    const Json& raw(std::string_view key) const {
        static const Json kAbsent;
        if (!args.is_object())
            return kAbsent;
        const auto it = args.find(key);
        return it == args.end() ? kAbsent : *it;
    }
};

// Shared by the edits whose result needs only the title and id. It takes the reply by value so
// that it can move both out.
ToolOutput updated(ipc::CliWriteReply reply) {
    return write_result("updated", std::move(reply.title), std::move(reply.id));
}

// Does not use send, because a failed request is still an answer here: status_result reports it as
// not running, where send would return an error result.
Json vault_status(const Call& call) {
    const auto status = ipc::request_with_approval<ipc::StatusReply>(
        call.socket, kinds::GetStatus{}, kReceiveSecs, ClientTag::Cli);
    return success_result(status_result(status, cli::read_project_marker(), cli_command_hint()));
}

Json vault_list(const Call& call) {
    // `kind` is optional, so a missing or non-string one is passed on as none and not refused.
    return call.send<ipc::CliListReply>(kinds::CliList{call.str("kind")}, item_list_result);
}

Json vault_search(const Call& call) {
    auto query = call.str("query");
    if (!query)
        return tool_result("missing required argument: query");
    return call.send<ipc::CliListReply>(kinds::CliSearch{std::move(*query)}, item_list_result);
}

Json vault_get(const Call& call) {
    auto item = item_selector(call.args);
    if (!item)
        return tool_result(kItemError);
    return call.send<ipc::CliItemDetail>(kinds::CliGet{std::move(*item), call.str("field")},
                                         item_detail_result);
}

Json fill_login(const Call& call) {
    auto item = call.str("item");  // no aliases: a login is named on purpose
    if (!item)
        return tool_result(kItemError);
    // fill_login_wait takes the place of the request that send would make, so the failure and
    // success steps of send are repeated here.
    auto reply =
        fill_login_wait(call.socket, kinds::AiFillLogin{std::move(*item), call.str("url")});
    if (!reply.ok())
        return map_request_error(reply.failure(), call.args);
    return success_result(fill_login_result(std::move(reply).value()));
}

Json vault_read_ref(const Call& call) {
    auto reference = call.str("reference");
    if (!reference)
        return tool_result("missing required argument: reference");
    return call.send<ipc::ResolveReply>(kinds::CliResolveRef{std::move(*reference)},
                                        resolve_result);
}

Json password_generate(const Call& call) {
    // Turns a "no_..." flag into its positive form while keeping three states: true becomes false,
    // false becomes true, and absent stays none, so a flag the client left out is not sent as a
    // choice.
    const auto negated = [&](std::string_view key) -> std::optional<bool> {
        const auto value = bool_arg(call.args, key);
        return value ? std::optional<bool>(!*value) : std::nullopt;
    };
    // The values are matched to the request's fields by position, so their order matters.
    // exclude_ambiguous is passed as given, not negated.
    kinds::CliGenerate request{
        length_arg(call.raw("length")), negated("no_lowercase"),
        negated("no_uppercase"),        negated("no_digits"),
        negated("no_symbols"),          bool_arg(call.args, "exclude_ambiguous")};
    return call.send<ipc::CliGenerateReply>(request, ClientTag::Cli, generate_result);
}

Json vault_create(const Call& call) {
    // Only a missing or non-string title is refused; an empty one goes through, since string_arg
    // does not judge the content.
    auto title = call.str("title");
    if (!title)
        return tool_result("missing required argument: title");
    const auto type = call.str("type");
    if (!type)
        return tool_result("missing required argument: type");
    kinds::CliCreate request;
    request.title = std::move(*title);
    // `body` is not required: without it the text holds just the type, for example
    // {"type":"login"} for type "login".
    request.body_json = body_json(*type, call.raw("body"));
    // Missing tags stay none, while an empty array, or one with only blank strings, gives an empty
    // list.
    request.tags = tag_list_arg(call.raw("tags"));
    return call.send<ipc::CliWriteReply>(request, create_result);
}

Json vault_edit(const Call& call) {
    auto item = item_selector(call.args);
    if (!item)
        return tool_result(kItemError);
    // A `type` selects replacement of the whole body and wins even when field and value are also
    // given; those two are then not read, and empty strings take their places in the request.
    if (const auto type = call.str("type")) {
        return call.send<ipc::CliWriteReply>(
            kinds::CliUpdate{std::move(*item), "", "", body_json(*type, call.raw("body"))},
            updated);
    }
    auto field = call.str("field");
    auto value = call.str("value");
    // Tests presence, not content, so an empty `value` is accepted and passed on.
    if (!field || !value)
        return tool_result(kEditArgumentsError);
    return call.send<ipc::CliWriteReply>(
        kinds::CliUpdate{std::move(*item), std::move(*field), std::move(*value), std::nullopt},
        updated);
}

Json vault_delete(const Call& call) {
    auto item = item_selector(call.args);
    if (!item)
        return tool_result(kItemError);
    return call.send<ipc::CliWriteReply>(
        kinds::CliDelete{std::move(*item)}, [](ipc::CliWriteReply reply) {
            return write_result("moved to trash", std::move(reply.title), std::move(reply.id));
        });
}

Json project_list(const Call& call) {
    return call.send<ipc::ProjectListReply>(kinds::ProjectList{}, project_list_result);
}

Json project_get(const Call& call) {
    auto name = call.str("name");
    auto stage = call.str("stage");
    if (!name || !stage)
        return tool_result("missing required arguments: name, stage");
    // Values are requested only when with_values is the boolean true; absent or text such as
    // "true" counts as false. `keys` stays none when it is not an array, which differs from an
    // empty list.
    kinds::ProjectGet request{std::move(*name), std::move(*stage),
                              bool_arg(call.args, "with_values").value_or(false),
                              string_list_arg(call.raw("keys"))};
    return call.send<ipc::ProjectGetReply>(request, project_detail_result);
}

Json project_set_variable(const Call& call) {
    auto name = call.str("name");
    auto key = call.str("key");
    if (!name || !key)
        return tool_result("missing required arguments: name, key");
    // Past name and key, each member is optional and travels as none when absent or of the wrong
    // type. `secret` must be a real boolean here, as normalize_body is not applied to these
    // arguments.
    kinds::ProjectSetVar request{std::move(*name),
                                 std::move(*key),
                                 call.str("stage"),
                                 call.str("literal"),
                                 call.str("ref_item"),
                                 call.str("ref_field"),
                                 bool_arg(call.args, "secret"),
                                 call.str("description")};
    return call.send<ipc::CliWriteReply>(request, project_write_result);
}

Json project_set_environment(const Call& call) {
    auto name = call.str("name");
    auto stage = call.str("stage");
    if (!name || !stage)
        return tool_result("missing required arguments: name, stage");
    return call.send<ipc::CliWriteReply>(
        kinds::ProjectSetEnv{std::move(*name), std::move(*stage), call.str("base_url")}, updated);
}

Json project_capture(const Call& call) {
    auto name = call.str("name");
    auto stage = call.str("stage");
    auto title = call.str("title");
    auto type = call.str("type");
    auto label = call.str("label");
    // Everything required is read before the test, so one message names the full set whichever is
    // missing. The body, as_variable and ref_field are left out of the test and may be absent.
    if (!name || !stage || !title || !type || !label) {
        return tool_result("missing required arguments: name, stage, title, type, label");
    }
    kinds::ProjectCapture request{std::move(*name),     std::move(*stage),
                                  std::move(*title),    body_json(*type, call.raw("body")),
                                  std::move(*label),    call.str("as_variable"),
                                  call.str("ref_field")};
    return call.send<ipc::CliWriteReply>(request, project_write_result);
}

Json project_link_item(const Call& call) {
    auto name = call.str("name");
    auto stage = call.str("stage");
    // Accepts the aliases item_id, selector and id as well, although the message below names only
    // item.
    auto item = item_selector(call.args);
    auto label = call.str("label");
    if (!name || !stage || !item || !label) {
        return tool_result("missing required arguments: name, stage, item, label");
    }
    return call.send<ipc::CliWriteReply>(kinds::ProjectLink{std::move(*name), std::move(*stage),
                                                            std::move(*item), std::move(*label)},
                                         project_write_result);
}

Json project_unlink_item(const Call& call) {
    auto name = call.str("name");
    auto stage = call.str("stage");
    auto item = item_selector(call.args);
    if (!name || !stage || !item)
        return tool_result("missing required arguments: name, stage, item");
    return call.send<ipc::CliWriteReply>(
        kinds::ProjectUnlink{std::move(*name), std::move(*stage), std::move(*item)},
        project_write_result);
}

Json project_remove_variable(const Call& call) {
    auto name = call.str("name");
    auto key = call.str("key");
    if (!name || !key)
        return tool_result("missing required arguments: name, key");
    // `stage` is not required here: when absent it is forwarded as none.
    return call.send<ipc::CliWriteReply>(
        kinds::ProjectRemoveVar{std::move(*name), std::move(*key), call.str("stage")}, updated);
}

using Tool = Json (*)(const Call&);

// Built on the first call and kept for the rest of the process. A new tool needs an entry here,
// and also a branch in describe_call if it is to have a label, because that function compares
// names on its own.
const std::map<std::string, Tool, std::less<>>& tools() {
    static const std::map<std::string, Tool, std::less<>> table = {
        {"vault_status", vault_status},
        {"vault_list", vault_list},
        {"vault_search", vault_search},
        {"vault_get", vault_get},
        {"fill_login", fill_login},
        {"vault_read_ref", vault_read_ref},
        {"password_generate", password_generate},
        {"vault_create", vault_create},
        {"vault_edit", vault_edit},
        {"vault_delete", vault_delete},
        {"project_list", project_list},
        {"project_get", project_get},
        {"project_set_variable", project_set_variable},
        {"project_set_environment", project_set_environment},
        {"project_capture", project_capture},
        {"project_link_item", project_link_item},
        {"project_unlink_item", project_unlink_item},
        {"project_remove_variable", project_remove_variable},
    };
    return table;
}

// The fallback also covers a value that is blank or not a string, so the label never shows an
// empty pair of quotes for a blank title.
std::string trimmed_or(const Json& args, std::string_view key, std::string_view fallback) {
    return first_str_arg({key}, args).value_or(std::string(fallback));
}

}  // namespace

std::optional<std::string> describe_call(std::string_view tool, const Json& args) {
    const std::string item =
        first_str_arg({"item", "item_id", "selector", "id"}, args).value_or("条目");
    if (tool == "vault_list")
        return "查看条目列表";
    if (tool == "project_list")
        return "查看项目列表";
    if (tool == "vault_search")
        return "搜索「" + trimmed_or(args, "query", "") + "」";
    // A reference takes precedence over an item for both tools; with neither, the generic word
    // from above is shown.
    if (tool == "vault_get" || tool == "vault_read_ref") {
        return "读取 " + first_str_arg({"reference"}, args).value_or(item);
    }
    if (tool == "fill_login")
        return "代填登录 " + item;
    if (tool == "vault_create")
        return "新建「" + trimmed_or(args, "title", "?") + "」";
    if (tool == "vault_edit")
        return "修改 " + item;
    if (tool == "vault_delete")
        return "删除 " + item;
    // For name "web" and stage "prod" this is "web/prod", and the variable tools add the key, as
    // in "web/prod/PORT". A missing name shows as "?".
    const std::string label = project_label(args);
    if (tool == "project_get")
        return "读取 " + label;
    if (tool == "project_capture")
        return "存入「" + trimmed_or(args, "title", "?") + "」到 " + label;
    if (tool == "project_set_environment")
        return "建环境 " + label;
    if (tool == "project_set_variable")
        return "写入 " + label + "/" + trimmed_or(args, "key", "?");
    if (tool == "project_remove_variable") {
        return "删除变量 " + label + "/" + trimmed_or(args, "key", "?");
    }
    if (tool == "project_link_item")
        return "挂接 " + item + " 到 " + label;
    if (tool == "project_unlink_item")
        return "从 " + label + " 摘掉 " + item;
    return std::nullopt;  // vault_status, password_generate, and names outside the catalogue
}

ToolOutput status_result(const ipc::Result<ipc::StatusReply>& status,
                         const std::optional<std::string>& current_project, std::string cli) {
    // current_project is written as null when there is none, so the member is present in every
    // result.
    Json out = {{"cli", std::move(cli)},
                {"current_project", current_project ? Json(*current_project) : Json(nullptr)}};
    if (status.ok()) {
        out["running"] = status.value().running;
        out["unlocked"] = status.value().unlocked;
        if (!status.value().unlocked)
            out["hint"] = kLockHint;
    } else {
        // Any failure is reported as not running and locked, with the error text in `detail`.
        // running and unlocked are thus present in both branches, and the unlock hint appears only
        // when the application answered that it is locked.
        out["running"] = false;
        out["unlocked"] = false;
        out["detail"] = status.error();
    }
    return pretty_result(std::move(out));
}

Json call_tool(const fs::path& socket, const Json& params) {
    std::string name;
    Json args = Json::object();
    // When params is no object or the name is no string, the name stays empty. The table has no
    // empty name, so such a call ends as an unknown tool.
    if (params.is_object()) {
        if (const auto it = params.find("name"); it != params.end() && it->is_string()) {
            name = it->get<std::string>();
        }
        // A copy, because params is const and the arguments are overwritten below. The value may
        // be of any type; the readers treat a non-object as having no members.
        if (const auto it = params.find("arguments"); it != params.end())
            args = *it;
    }
    const auto tool = tools().find(name);
    // Called for unknown tools too, with none, so that the label of an earlier call is not carried
    // over to this one.
    ipc::set_pending_request_label(tool == tools().end() ? std::nullopt
                                                         : describe_call(name, args));
    if (tool == tools().end())
        return tool_result("unknown tool: " + name);
    Json result = tool->second(Call{socket, args});
    wipe_value(args);  // the arguments may carry secrets (passwords, bodies)
    return result;
}

}  // namespace mcp
