// Every socket command of the real tool against the fake application: the
// request on the wire, the text and JSON output, the failures with their exit
// codes, and the waits for an unlock and for an approval.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/tests/fake_app.h"

namespace cli::testing {
namespace {

using fake_ipc::FakeReply;
using nlohmann::json;

// Also used by the waiting tests as the answer that ends the status probes, because "unlocked" is
// true here. The text form of the command turns protocol_version 1 into "v1".
const json status_reply = {{"running", true}, {"unlocked", true}, {"protocol_version", 1}};
// The explicit json::array keeps the outer braces a list holding one object. A single string in
// braces, as in "urls" and "tags", becomes a one-element array, which is what items_json expects.
const json items_reply = {{"items", json::array({{{"id", "i1"},
                                                  {"title", "GitHub"},
                                                  {"kind", "login"},
                                                  {"username", "octo"},
                                                  {"urls", {"https://github.com"}},
                                                  {"updated_at", 1700000000000},
                                                  {"tags", {"dev"}},
                                                  {"ai_readable", true}}})},
                          {"count", 1}};
// Deliberately partial: totp_seed, tags, ai_readable and ai_use_only are left out, and detail_json
// shows what the tool puts in their place. The password has eight characters, which is where the
// "8 chars" of the masked text output comes from.
const json detail_reply = {
    {"id", "i1"},         {"title", "GitHub"},          {"kind", "login"},
    {"username", "octo"}, {"password", "hunter22"},     {"urls", {"https://github.com"}},
    {"notes", "n"},       {"body", {{"type", "login"}}}};
// Builds the reply to a request for one field. It works on a copy, so detail_reply stays as it is
// for the other cases. Passing nullptr stores a JSON null, while "" stores an empty string; the
// failure table uses both to stand for a field without content.
json field_reply(const std::string& field, json value) {
    json d = detail_reply;
    d["selected_field"] = field;
    d["selected_field_value"] = std::move(value);
    return d;
}
// Shared by create, edit and delete. The "action" member does not reach the output: edit with
// --json prints just id and title, and the text lines take their verb from the command, since
// delete reports a move to the recycle bin although the action here says "created".
const json write_reply = {{"id", "i1"}, {"title", "GitHub"}, {"action", "created"}};
const json project_write = {{"id", "p1"}, {"title", "marlop"}};
// Leaves out "repo" and "granted_until", which projects_json expects back as null.
const json projects_reply = {
    {"items", json::array({{{"id", "p1"},
                            {"title", "marlop"},
                            {"ai_readable", true},
                            {"version", 3},
                            {"stages", json::array({{{"stage", "production"},
                                                     {"protected", false},
                                                     {"keys", {"DB", "MODE"}}}})}}})},
    {"count", 1}};
// DB is marked secret and MODE has no "secret" member, which must be read as false. Both carry a
// value even when the request said with_values false, so the plain "project get" case proves that
// the tool itself holds the values back. The link has no title, so the text output marks it as
// broken and falls back to the item id.
const json stage_reply = {
    {"project_id", "p1"},
    {"project", "marlop"},
    {"stage", "production"},
    {"base_url", "https://marlop.dev"},
    {"variables", json::array({{{"key", "DB"}, {"secret", true}, {"value", "pg://x"}},
                               {{"key", "MODE"}, {"value", "prod"}}})},
    {"links", json::array({{{"item_id", "i9"}, {"label", "部署机"}}})}};

// One command: what the application answers, what goes on the wire after the
// caller members, and what the tool prints.
// Who runs the tool, and as whose the request goes out.
enum class Caller {
    person,        // a person: "cli"
    agent,         // an agent, sent as an agent's: "mcp"
    // The process runs with the agent settings, yet the caller members on the wire must be a
    // person's. The status, create, generate and project set cases use this to show that the two
    // are decided separately.
    agent_as_cli,  // an agent, sent as a person's command: "cli"
};

// Filled by position in the tables below, so a new member belongs at the end with a default, as
// err_has has; one put in the middle would shift the values of the existing cases.
struct Case {
    std::vector<std::string> args;
    Caller caller;
    // The request kind the fake application is told to answer. A tool that sends another kind does
    // not get this reply, and the comparison of the wire text fails too.
    std::string type;
    json reply;
    // Starts at the "type" member and includes the closing brace; app.caller_members() supplies
    // the part before it. The text is compared as a whole, so the order of members and the
    // explicit nulls for options not given are part of what is checked.
    std::string wire;  // the request after the caller members
    std::string out;
    // What the error stream says, when anything (an agent left with nothing is told why).
    std::string err_has = {};
};

// googletest finds this overload through the namespace of Case and uses it to show the parameter,
// so a failing case is listed by its command line instead of a dump of the struct. It has to stay
// in the same namespace as Case.
void PrintTo(const Case& c, std::ostream* os) {
    for (const auto& a : c.args)
        *os << a << " ";
}

// The leading colons are needed: inside cli::testing a plain "testing" would name this namespace
// and not googletest's.
class SocketCommand : public ::testing::TestWithParam<Case> {};

// Runs one table row: script the reply, run the tool once, then compare exit code, both output
// streams and the request. The script has to be in place before the tool starts, since the answer
// is given while it runs.
TEST_P(SocketCommand, SendsTheKindAndPrintsTheReply) {
    const Case& c = GetParam();
    FakeApp app;
    app.server().script(c.type, {FakeReply::ok(c.reply)});
    // Both agent kinds of caller run with the agent settings; they differ only in the caller
    // members expected at the end.
    const ProcessOutput r = app.run(c.args, c.caller != Caller::person);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Without an expected message the error stream must be completely empty, so a stray warning
    // fails the case. With one, a substring is enough and the rest of the wording may change.
    if (c.err_has.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // Comparing with a one-element vector also proves that exactly one request was sent: no status
    // probe comes first and nothing is repeated when the first answer succeeds.
    EXPECT_EQ(app.bodies(),
              std::vector<std::string>{app.caller_members(c.caller == Caller::agent) + c.wire});
}

// The --json form of detail_reply: two-space indent, members in a fixed order that is not
// alphabetical, and a final newline that belongs to the raw string. Values absent from the reply
// appear as null, an empty list or false, so scripts find the same members whatever the item
// holds.
const std::string detail_json = R"({
  "id": "i1",
  "title": "GitHub",
  "kind": "login",
  "username": "octo",
  "password": "hunter22",
  "urls": [
    "https://github.com"
  ],
  "totp_seed": null,
  "notes": "n",
  "selected_field": null,
  "selected_field_value": null,
  "body": {
    "type": "login"
  },
  "tags": [],
  "ai_readable": false,
  "ai_use_only": false
}
)";

// A bare array: the "items" wrapper and its "count" are dropped from what is printed. An empty
// result is therefore "[]", as the search case expects.
const std::string items_json = R"([
  {
    "id": "i1",
    "title": "GitHub",
    "kind": "login",
    "username": "octo",
    "urls": [
      "https://github.com"
    ],
    "updated_at": 1700000000000,
    "tags": [
      "dev"
    ],
    "ai_readable": true
  }
]
)";

// As with the items, the list is printed without its wrapper. "repo" and "granted_until" are not
// in the reply and come out as null.
const std::string projects_json = R"([
  {
    "id": "p1",
    "title": "marlop",
    "repo": null,
    "ai_readable": true,
    "version": 3,
    "stages": [
      {
        "stage": "production",
        "protected": false,
        "granted_until": null,
        "keys": [
          "DB",
          "MODE"
        ]
      }
    ]
  }
]
)";

const std::string stage_json = R"({
  "project_id": "p1",
  "project": "marlop",
  "stage": "production",
  "base_url": "https://marlop.dev",
  "protected": false,
  "granted_until": null,
  "variables": [
    {
      "key": "DB",
      "secret": true,
      "description": null,
      "value": "pg://x",
      "error": null,
      "ref_item_id": null,
      "ref_field": null,
      "also_set_in": []
    },
    {
      "key": "MODE",
      "secret": false,
      "description": null,
      "value": "prod",
      "error": null,
      "ref_item_id": null,
      "ref_field": null,
      "also_set_in": []
    }
  ],
  "links": [
    {
      "item_id": "i9",
      "label": "部署机",
      "title": null,
      "kind": null
    }
  ]
}
)";

// Several rows fix rules that are easy to break. --json works before or after the command. A
// single field or a resolved reference is printed bare even with --json, so "get --field password
// --json" gives hunter22 without quotes. The whole item in text form shows the password's length
// and not its content. generate sends null for options not given, and --no-symbols sends false. An
// entropy of 128 prints as 128.0, so it is handled as a floating-point number.
INSTANTIATE_TEST_SUITE_P(
    Vault, SocketCommand,
    ::testing::Values(
        Case{{"status"},
             Caller::person,
             "get_status",
             status_reply,
             R"("type":"get_status"})",
             "running: true\nunlocked: true\nprotocol: v1\n"},
        // An agent's status still goes out as a person's command.
        Case{{"status", "--json"},
             Caller::agent_as_cli,
             "get_status",
             {{"running", true}, {"unlocked", false}, {"protocol_version", 7}},
             R"("type":"get_status"})",
             "{\"protocol_version\":7,\"running\":true,\"unlocked\":false}\n"},
        Case{{"list"},
             Caller::person,
             "cli_list",
             items_reply,
             R"("type":"cli_list","kind":null})",
             "KIND   TITLE   USERNAME  URL\nlogin  GitHub  octo  https://github.com\n"},
        Case{{"--json", "list", "--kind", "login"},
             Caller::agent,
             "cli_list",
             items_reply,
             R"("type":"cli_list","kind":"login"})",
             items_json},
        Case{{"search", "zzz"},
             Caller::person,
             "cli_search",
             {{"items", json::array()}, {"count", 0}},
             R"("type":"cli_search","query":"zzz"})",
             "(没有条目)\n"},
        Case{{"search", "zzz", "--json"},
             Caller::agent,
             "cli_search",
             {{"items", json::array()}, {"count", 0}},
             R"("type":"cli_search","query":"zzz"})",
             "[]\n",
             "counts as an AI assistant because TESSARO_CALLER=agent is set"},
        Case{{"get", "GitHub"},
             Caller::person,
             "cli_get",
             detail_reply,
             R"("type":"cli_get","selector":"GitHub","field":null})",
             "id:       i1\ntitle:    GitHub\nkind:     login\nusername: octo\n"
             "password: 8 chars(用 --field=password 取明文)\nurl:      https://github.com\n"
             "notes:    n\n"},
        Case{{"get", "GitHub", "--json"},
             Caller::person,
             "cli_get",
             detail_reply,
             R"("type":"cli_get","selector":"GitHub","field":null})",
             detail_json},
        Case{{"get", "GitHub", "--field", "password", "--json"},
             Caller::agent,
             "cli_get",
             field_reply("password", "hunter22"),
             R"("type":"cli_get","selector":"GitHub","field":"password"})",
             "hunter22\n"},
        Case{{"read", "op://Private/GitHub/password", "--json"},
             Caller::person,
             "cli_resolve_ref",
             {{"value", "hunter22"}},
             R"("type":"cli_resolve_ref","reference":"op://Private/GitHub/password"})",
             "hunter22\n"},
        // Writes go out as a person's command whoever runs them.
        Case{
            {"create", "GitHub", "--username", "octo"},
            Caller::agent_as_cli,
            "cli_create",
            write_reply,
            R"("type":"cli_create","title":"GitHub","username":"octo","password":null,"url":null,"notes":null})",
            "已创建:GitHub (i1)\n"},
        Case{{"edit", "GitHub", "password", "n3w", "--json"},
             Caller::person,
             "cli_update",
             write_reply,
             R"("type":"cli_update","selector":"GitHub","field":"password","value":"n3w"})",
             "{\"id\":\"i1\",\"title\":\"GitHub\"}\n"},
        Case{{"delete", "GitHub"},
             Caller::person,
             "cli_delete",
             write_reply,
             R"("type":"cli_delete","selector":"GitHub"})",
             "已移入回收站:GitHub (i1)\n"},
        Case{
            {"generate"},
            Caller::agent_as_cli,
            "cli_generate",
            {{"password", "Zx9-aQ"}, {"entropy_bits", 36.5}},
            R"("type":"cli_generate","length":null,"lowercase":null,"uppercase":null,"digits":null,"symbols":null,"exclude_ambiguous":null})",
            "Zx9-aQ\n"},
        Case{
            {"generate", "-l", "32", "--no-symbols", "--json"},
            Caller::person,
            "cli_generate",
            {{"password", "p\"q"}, {"entropy_bits", 128}},
            R"("type":"cli_generate","length":32,"lowercase":null,"uppercase":null,"digits":null,"symbols":false,"exclude_ambiguous":null})",
            "{\"entropy_bits\":128.0,\"password\":\"p\\\"q\"}\n"}));

// Points worth keeping in mind: "export" asks for values by itself, while "get" does so on
// --values alone. "link" without a label sends the item name as the label too. "--for 30m" becomes
// 30 x 60 = 1800 seconds on the wire, and the 30 minutes in the message do not come from the
// "until" of 1 in the reply. The warning of "project set" goes to standard output, after the
// confirmation.
INSTANTIATE_TEST_SUITE_P(
    Project, SocketCommand,
    ::testing::Values(
        Case{{"project", "list"},
             Caller::person,
             "project_list",
             projects_reply,
             R"("type":"project_list"})",
             "marlop [AI]\n  production: DB MODE\n"},
        Case{{"project", "list", "--json"},
             Caller::agent,
             "project_list",
             projects_reply,
             R"("type":"project_list"})",
             projects_json},
        Case{{"project", "get", "marlop", "production"},
             Caller::person,
             "project_get",
             stage_reply,
             R"("type":"project_get","name":"marlop","stage":"production","with_values":false})",
             "marlop · production\nbase_url: https://marlop.dev\nDB=••••••\n"
             "MODE=(用 --values 看值)\n关联条目:\n  部署机: <断链> i9\n"},
        Case{{"project", "get", "marlop", "production", "--values", "--json"},
             Caller::agent,
             "project_get",
             stage_reply,
             R"("type":"project_get","name":"marlop","stage":"production","with_values":true})",
             stage_json},
        Case{{"project", "export", "marlop", "production"},
             Caller::person,
             "project_get",
             stage_reply,
             R"("type":"project_get","name":"marlop","stage":"production","with_values":true})",
             "# Tessaro · marlop · production\nDB=pg://x\nMODE=prod\n"},
        Case{
            {"project", "set", "marlop", "DB", "--stage", "production", "--value", "pg://y"},
            Caller::agent_as_cli,
            "project_set_var",
            {{"id", "p1"},
             {"title", "marlop"},
             {"address", "marlop/production/DB"},
             {"warning", "w"}},
            R"("type":"project_set_var","name":"marlop","key":"DB","stage":"production","literal":"pg://y"})",
            "已设置:marlop/production/DB\n注意:w\n"},
        Case{{"project", "unset", "marlop", "DB"},
             Caller::person,
             "project_remove_var",
             project_write,
             R"("type":"project_remove_var","name":"marlop","key":"DB"})",
             "已删除:marlop · DB\n"},
        Case{
            {"project", "link", "marlop", "production", "部署机"},
            Caller::person,
            "project_link",
            project_write,
            R"("type":"project_link","name":"marlop","stage":"production","item":"部署机","label":"部署机"})",
            "已关联:marlop\n"},
        Case{{"project", "unlink", "marlop", "production", "部署机"},
             Caller::person,
             "project_unlink",
             project_write,
             R"("type":"project_unlink","name":"marlop","stage":"production","item":"部署机"})",
             "已取消关联: ← marlop\n"},
        Case{
            {"project", "env", "marlop", "staging", "--url", "https://staging.marlop.dev"},
            Caller::person,
            "project_set_env",
            project_write,
            R"("type":"project_set_env","name":"marlop","stage":"staging","base_url":"https://staging.marlop.dev"})",
            "已设置环境:marlop · staging\n"},
        Case{{"project", "open", "marlop", "production", "--for", "30m"},
             Caller::person,
             "project_grant",
             {{"project", "marlop"}, {"stage", "production"}, {"until", 1}},
             R"("type":"project_grant","name":"marlop","stage":"production","seconds":1800})",
             "已临时开放 marlop · production,30 分钟后自动关闭(锁定 / 退出 Tessaro 也会关闭)\n"}));

// A failure of the exchange or of the command: the message and the code,
// with nothing on standard output.
struct Failure {
    // Becomes part of the test name through the lambda at the end of the table, so it must be
    // unique there and consist of letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    std::string type;
    FakeReply reply;
    std::string err;  // after "tessaro: "
    // In this table 1 covers failed exchanges, errors sent by the application and the empty field
    // of "get". 2 is used where run, copy or export got a good answer but cannot work with its
    // content.
    int code;
};

// Prints the short name alone, which is enough to find the row and keeps the raw reply out of the
// test listing.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class SocketFailure : public ::testing::TestWithParam<Failure> {};

// Both streams are compared in full: one line with the prefix and a newline on the error stream,
// and nothing on standard output, so a script that captures the output never takes a failure for a
// value.
TEST_P(SocketFailure, EndsWithOneLineAndTheCode) {
    const Failure& f = GetParam();
    FakeApp app;
    app.server().script(f.type, {f.reply});
    const ProcessOutput r = app.run(f.args);
    EXPECT_EQ(r.exit_code, f.code);
    EXPECT_EQ(r.err, "tessaro: " + f.err + "\n");
    EXPECT_EQ(r.out, "");
}

// Some numbers follow from the replies. In malformed_record, column 30 is the brace that closes
// "data", counted from the start of the whole body. short_body announces 100 bytes and delivers 6.
// too_large announces 4194305, one more than 4 MiB, and is refused from the header without any
// body being sent. In export_unresolved, A is "unset" and is not listed, B is listed with its
// reason, and C, with neither value nor error, is listed by its key alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketFailure,
    ::testing::Values(
        Failure{
            "error_code", {"get", "x"}, "cli_get", FakeReply::error("ambiguous"), "ambiguous", 1},
        Failure{"no_error_text",
                {"list"},
                "cli_list",
                FakeReply::body(R"({"ok":false})"),
                "unknown error",
                1},
        Failure{"null_data",
                {"status"},
                "get_status",
                FakeReply::body(R"({"ok":true,"data":null})"),
                "empty response data",
                1},
        Failure{"malformed_record",
                {"list"},
                "cli_list",
                FakeReply::body(R"({"ok":true,"data":{"items":[]}})"),
                "parse response: missing field `count` at line 1 column 30",
                1},
        Failure{"closed_without_answer",
                {"search", "x"},
                "cli_search",
                FakeReply::close(),
                "read response length: failed to fill whole buffer",
                1},
        Failure{"short_body",
                {"read", "op://a/b"},
                "cli_resolve_ref",
                FakeReply::frame_header(100, "{\"ok\":"),
                "read response body: failed to fill whole buffer",
                1},
        Failure{"too_large",
                {"generate"},
                "cli_generate",
                FakeReply::frame_header(4194305),
                "response too large: 4194305 bytes",
                1},
        Failure{"field_empty",
                {"get", "x", "--field", "notes"},
                "cli_get",
                FakeReply::ok(field_reply("notes", nullptr)),
                "field_empty: notes",
                1},
        Failure{"run_not_found",
                {"run", "x", "--", "true"},
                "cli_get",
                FakeReply::error("not_found"),
                "vault: item not found",
                1},
        Failure{"run_empty_field",
                {"run", "x", "--field", "notes", "--", "true"},
                "cli_get",
                FakeReply::ok(field_reply("notes", "")),
                "vault: field 'notes' is empty",
                2},
        Failure{"copy_empty_field",
                {"copy", "x"},
                "cli_get",
                FakeReply::ok(field_reply("password", nullptr)),
                "vault: field 'password' is empty",
                2},
        Failure{"export_unresolved",
                {"project", "export", "m", "s"},
                "project_get",
                FakeReply::ok({{"project_id", "p"},
                               {"project", "m"},
                               {"stage", "s"},
                               {"variables", json::array({{{"key", "A"}, {"error", "unset"}},
                                                          {{"key", "B"}, {"error", "broken_ref"}},
                                                          {{"key", "C"}}})}}),
                "有变量解析失败:B(broken_ref), C",
                2},
        Failure{"stage_without_variables",
                {"run", "--project", "m", "--stage", "s", "--allow-foreign", "--", "true"},
                "project_get",
                FakeReply::ok({{"project_id", "p"}, {"project", "m"}, {"stage", "s"}}),
                "项目「m」的 s 环境没有任何变量",
                2}),
    [](const auto& info) { return std::string(info.param.name); });

// Tells two failures apart: no file at the socket path, and a file that refuses the connection.
// Both must name the path and exit with 1.
TEST(SocketPath, AnAbsentOrDeadApplicationIsReportedWithThePath) {
    FakeApp app;
    // The path has to be free after this, both for the first message and for the bind below, which
    // fails when a file already exists there.
    app.stop();
    const ProcessOutput absent = app.run({"status"});
    EXPECT_EQ(absent.exit_code, 1);
    EXPECT_EQ(absent.err,
              "tessaro: socket 不存在:" + app.socket_path() + " — Tessaro 桌面 app 没跑或没解锁\n");

    // A socket file that nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so that copying at most one byte less than the size of sun_path leaves a
    // terminating null in place.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, app.socket_path().c_str(), sizeof addr.sun_path - 1);
    // bind creates the socket file, and there is no listen. Closing the descriptor does not remove
    // the file, so a later connect finds it and is refused, which is error 111 on Linux. For the
    // same reason the file is unlinked by hand after the run.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    const ProcessOutput dead = app.run({"list"});
    ::unlink(app.socket_path().c_str());
    EXPECT_EQ(dead.exit_code, 1);
    EXPECT_EQ(dead.err, "tessaro: 连不上 socket " + app.socket_path() +
                            ":Connection refused (os error 111) — Tessaro 没跑?\n");
    EXPECT_EQ(dead.out, "");
}

// The waits: a locked vault wakes the application and waits for the unlock;
// a pending approval is polled until it is answered or the wait runs out.
class Waits : public ::testing::Test {
protected:
    FakeApp app;
    // Must stay declared after app, because members are initialised in that order and this one
    // refers into it.
    fake_ipc::FakeSocketServer& server = app.server();

    // The answer of an application that runs with its vault locked. The last reply scripted for a
    // kind keeps being given, so one of these is enough to hold the vault locked through any
    // number of probes.
    static FakeReply locked_status() {
        return FakeReply::ok({{"running", true}, {"unlocked", false}, {"protocol_version", 1}});
    }
    // Runs the tool against the fake application with extra environment settings. They are laid
    // over those of app.options(), so an entry here wins over one of the same name.
    ProcessOutput run(const std::vector<std::string>& args, bool agent = false,
                      std::map<std::string, std::optional<std::string>> env = {}) {
        ProcessOptions options = app.options(agent);
        for (auto& [name, value] : env)
            options.env[name] = value;
        return run_process(tessaro_path(), args, options);
    }
};

// The first answer is "vault_locked"; the tool then asks for the status until it says unlocked,
// here on the second probe, and repeats the original request. The user sees the normal output and
// exit code 0, with no trace of the wait.
TEST_F(Waits, ALockedVaultIsWokenAndTheRequestSentAgainAfterTheUnlock) {
    server.script("cli_list", {FakeReply::error("vault_locked"), FakeReply::ok(items_reply)});
    server.script("get_status", {locked_status(), FakeReply::ok(status_reply)});
    const ProcessOutput r = run({"list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "KIND   TITLE   USERNAME  URL\nlogin  GitHub  octo  https://github.com\n");
    // The order shows that the request is not repeated while the vault is still locked. The extra
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(server.request_types(),
              (std::vector<std::string>{"cli_list", "get_status", "get_status", "cli_list"}));
    // The probes are a person's status requests whoever asked.
    EXPECT_EQ(app.bodies().at(1), app.caller_members() + R"("type":"get_status"})");
    EXPECT_EQ(app.wake_links(1), std::vector<std::string>{"tessaro://unlock?source=mcp"});
}

TEST_F(Waits, AnAgentsWakeNamesTheAgentAndAVaultThatStaysLockedFails) {
    // After the unlock the request goes out once more, and that answer is
    // final, even when it is "vault_locked" again.
    server.script("cli_get", {FakeReply::error("vault_locked")});
    // Already unlocked at the first probe, so the wait ends at once and the request is repeated.
    // The single "vault_locked" scripted above answers both attempts.
    server.script("get_status", {FakeReply::ok(status_reply)});
    const ProcessOutput r = run({"get", "x"}, true);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tessaro: vault_locked\n");
    // An agent's link also carries a client name, percent-encoded so that the link stays plain
    // ASCII. A person's link, as in the test before, has no such member.
    EXPECT_EQ(
        app.wake_links(1),
        std::vector<std::string>{
            "tessaro://unlock?source=mcp&client=%E7%BB%88%E7%AB%AF%E8%84%9A%E6%9C%AC%28run%29"});
    EXPECT_EQ(server.request_types(),
              (std::vector<std::string>{"cli_get", "get_status", "cli_get"}));
}

// The text after "remote_pending:" is the id of the approval, and it comes back in each poll. The
// vault stays locked throughout, so the answer comes through the poll alone: its data is printed
// directly, and cli_get is not sent a second time.
TEST_F(Waits, AnApprovalIsPolledUntilItsAnswerArrives) {
    server.script("cli_get", {FakeReply::error("remote_pending:ab 1")});
    server.script("get_status", {locked_status()});
    server.script("cli_remote_poll", {FakeReply::error("remote_pending"),
                                      FakeReply::ok(field_reply("password", "pw"))});
    const ProcessOutput r = run({"get", "x", "--field", "password"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "pw\n");
    // Each poll is preceded by a status probe, so an unlock would be noticed as well while the
    // approval is pending.
    EXPECT_EQ(server.request_types(),
              (std::vector<std::string>{"cli_get", "get_status", "cli_remote_poll", "get_status",
                                        "cli_remote_poll"}));
    // The space in the id is there on purpose: the request carries it unchanged, while the link
    // below has to encode it as %20.
    EXPECT_EQ(app.bodies().at(2),
              app.caller_members() + R"("type":"cli_remote_poll","wake_id":"ab 1"})");
    EXPECT_EQ(app.wake_links(1),
              std::vector<std::string>{"tessaro://unlock?source=mcp&remote=ab%201"});
}

// The ":again" after the id says the approval was requested before, so the tool goes straight to
// polling. "remote_granted" brings no data, unlike the poll answer in the previous test, so the
// create request itself must be sent a second time to get a result.
TEST_F(Waits, AnApprovalAlreadyAskedForIsNotWokenAgainAndAGrantResends) {
    // With waking switched off, any attempt to wake would end in "vault_locked".
    server.script("cli_create",
                  {FakeReply::error("remote_pending:r9:again"), FakeReply::ok(write_reply)});
    server.script("get_status", {locked_status()});
    server.script("cli_remote_poll", {FakeReply::error("remote_granted")});
    const ProcessOutput r = run({"create", "GitHub"}, false, {{"TESSARO_MCP_NO_WAKE", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "已创建:GitHub (i1)\n");
    EXPECT_EQ(server.request_types(), (std::vector<std::string>{"cli_create", "get_status",
                                                                "cli_remote_poll", "cli_create"}));
    // The id is "r9" without the ":again" suffix; sending the whole remainder would ask about an
    // unknown approval.
    EXPECT_EQ(app.bodies().at(2),
              app.caller_members() + R"("type":"cli_remote_poll","wake_id":"r9"})");

    // A new approval cannot be announced without waking the application.
    server.script("cli_create", {FakeReply::error("remote_pending:r10")});
    const ProcessOutput unwoken = run({"create", "GitHub"}, false, {{"TESSARO_MCP_NO_WAKE", ""}});
    EXPECT_EQ(unwoken.err, "tessaro: vault_locked\n");
    // Covers both runs, because they share one fake application: neither the repeated approval nor
    // the refused new one may open a link.
    EXPECT_TRUE(app.wake_links().empty());
}

// Two ways for the wait to fail, both with exit code 1. A denial ends it at the first poll and is
// passed on as it came.
TEST_F(Waits, AnApprovalEndsDeniedOrWhenTheWaitRunsOut) {
    server.script("project_grant", {FakeReply::error("remote_pending:g1")});
    server.script("get_status", {locked_status()});
    server.script("cli_remote_poll", {FakeReply::error("remote_denied")});
    const ProcessOutput denied = run({"project", "open", "m", "s"});
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_EQ(denied.err, "tessaro: remote_denied\n");
    EXPECT_EQ(denied.out, "");

    // The shortest wait the setting allows: five seconds of polls.
    server.script("cli_remote_poll", {FakeReply::error("remote_pending")});
    // The setting of 1 lies below the shortest wait, so this run takes real seconds. The elapsed
    // time is not measured; the message and the last request are what count.
    const ProcessOutput waited =
        run({"project", "open", "m", "s"}, false, {{"TESSARO_REMOTE_WAIT_SECS", "+1"}});
    EXPECT_EQ(waited.exit_code, 1);
    // The message differs from a denial and keeps the id, so the caller can tell that the approval
    // is still open and which one it is.
    EXPECT_EQ(waited.err, "tessaro: remote_waiting:g1\n");
    // How many polls fit into the wait depends on timing, so the full list is not compared. A poll
    // in last place shows that the grant request was not sent again after the wait ran out.
    const auto types = server.request_types();
    EXPECT_EQ(types.back(), "cli_remote_poll");
}

// The arguments of a process that holds `marker`, as other users read them.
std::optional<std::string> cmdline_holding(const std::string& marker) {
    // /proc also holds entries that are not processes, and a process may end during the scan.
    // Opening their cmdline fails, the text stays empty and the entry is passed over.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        // Read as raw bytes: the arguments are separated by null bytes, and the string keeps all
        // of them, so the searches below reach past the first argument.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // The program path is required as well as the marker, so that another process that happens
        // to mention the marker is less likely to be taken for the tool.
        if (text.find(marker) != std::string::npos && text.find("/tessaro") != std::string::npos)
            return text;
    }
    return std::nullopt;
}

// The handler runs while the tool is blocked on its answer, which is a moment when the process
// surely exists and has already sent the request. The arguments read then are what other users
// could see during a long wait.
TEST(SecretArguments, APasswordGivenOnTheCommandLineIsGoneFromTheProcessArguments) {
    // Local to this test and hides the Case of the command tables.
    struct Case {
        std::vector<std::string> args;  // the title or selector is the marker
        std::string wire_value;
    };
    // Three ways a password reaches the command line: as an argument of its own, joined to the
    // option with "=", and as the positional value of edit. Each has its own marker, so a process
    // of another row cannot be matched.
    const Case cases[] = {
        {{"create", "mk-create-1", "--password", "pw-on-line-1", "--url", "u"}, "pw-on-line-1"},
        {{"create", "mk-create-2", "--password=pw-on-line-2"}, "pw-on-line-2"},
        {{"edit", "mk-edit-3", "password", "pw-on-line-3"}, "pw-on-line-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        FakeApp app;
        std::optional<std::string> seen;
        // Looked at while the command waits for its answer.
        app.server().set_handler([&](const fake_ipc::LoggedRequest&) -> std::optional<FakeReply> {
            // Looked up by args[1], which is not secret and must therefore still be readable in
            // the process arguments.
            seen = cmdline_holding(c.args[1]);
            return FakeReply::ok(write_reply);
        });
        const ProcessOutput r = app.run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Stops here when the process was not found: the next lines dereference the result, and
        // without it the check for the password would prove nothing.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->find(c.wire_value), std::string::npos);
        // The value is overwritten with the same number of x characters, twelve for
        // "pw-on-line-1". This also rules out that the text was merely cut short before the
        // password.
        EXPECT_NE(seen->find(std::string(c.wire_value.size(), 'x')), std::string::npos);
        // The request still carries the value itself.
        ASSERT_FALSE(app.bodies().empty());
        // Guards the order inside the tool: the value has to be copied before the argument is
        // overwritten, or the application would store a row of x characters as the password.
        EXPECT_NE(app.bodies().back().find(c.wire_value), std::string::npos);
    }
}

}  // namespace
}  // namespace cli::testing
