// Every tool through the socket client against the fake application server:
// the request each tool sends, the result it makes of the reply, its
// argument errors, and what the AI client gets for each kind of failure.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "cli/mcp/tests/tool_session.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {
namespace {

using fake_ipc::FakeReply;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Expected verbatim by every case where a tool finds no usable item selector. The adjacent
// literals join into one string, so the line splits add nothing to the text.
const std::string kItemError =
    "missing required argument: item —— 填 vault_search / vault_list 返回的 id,或 project_get 里 "
    "links "
    "的 item_id;也可以填唯一命中的标题";

// A list entry with a null username. The search test expects that null to survive, so a tool that
// drops null members would fail there.
const Json kSummary = {{"id", "11"},
                       {"title", "Mail"},
                       {"kind", "login"},
                       {"username", nullptr},
                       {"urls", {"https://mail.example"}},
                       {"updated_at", 1700000000000},
                       {"tags", {"work"}},
                       {"ai_readable", false}};

// Builds a fresh reply on each call, so a test can erase or change members without affecting other
// tests. It has 14 top-level members, nulls included, and the masked-item test checks that number:
// adding or removing one here means changing the count there.
Json detail_data() {
    return {{"id", "11"},
            {"title", "Mail"},
            {"kind", "login"},
            {"username", "me@example.com"},
            {"password", "••••••"},
            {"urls", {"https://mail.example"}},
            {"totp_seed", nullptr},
            {"notes", nullptr},
            {"selected_field", nullptr},
            {"selected_field_value", nullptr},
            {"body", {{"type", "login"}, {"username", "me@example.com"}, {"password", "••••••"}}},
            {"tags", Json::array()},
            {"ai_readable", true},
            {"ai_use_only", true}};
}

// The variables cover a value withheld with "use_only", a plain readable value, and one that is
// "unset" here but set in staging. The second link has a null title and kind. Tests address these
// entries by index and expect 8 top-level members, so order and number matter.
Json project_get_data() {
    return {{"project_id", "p1"},
            {"project", "shop"},
            {"stage", "production"},
            {"base_url", nullptr},
            {"protected", false},
            {"granted_until", nullptr},
            {"variables",
             {{{"key", "DB_URL"},
               {"secret", true},
               {"description", nullptr},
               {"value", nullptr},
               {"error", "use_only"},
               {"ref_item_id", nullptr},
               {"ref_field", nullptr},
               {"also_set_in", Json::array()}},
              {{"key", "APP_ENV"},
               {"secret", false},
               {"description", "mode"},
               {"value", "prod"},
               {"error", nullptr},
               {"ref_item_id", nullptr},
               {"ref_field", nullptr},
               {"also_set_in", Json::array()}},
              {{"key", "TOKEN"},
               {"secret", true},
               {"description", nullptr},
               {"value", nullptr},
               {"error", "unset"},
               {"ref_item_id", nullptr},
               {"ref_field", nullptr},
               {"also_set_in", {"staging"}}}}},
            {"links",
             {{{"item_id", "21"},
               {"label", "部署机"},
               {"title", "Box (production)"},
               {"kind", "server"}},
              {{"item_id", "22"}, {"label", "旧库"}, {"title", nullptr}, {"kind", nullptr}}}}};
}

// gtest builds a new fixture for each test, so the request log, scripts and opened links held by
// the session start afresh every time. Within one test they accumulate, which is why later steps
// compare against an earlier count.
class ToolsTest : public ::testing::Test {
protected:
    // Must stay declared before the reference below: members are initialised in declaration order,
    // and that reference binds to a part of this object.
    ToolSession s;
    fake_ipc::FakeSocketServer& server = s.server;

    // Calls a tool whose reply is scripted; expects success and gives the result.
    Json ok_call(const std::string& tool, const Json& args, const std::string& type,
                 const Json& data) {
        // The reply has to be scripted before the call that consumes it. A new script for a type
        // takes the place of the old one, so repeated calls in one test each get their own data.
        server.script(type, {FakeReply::ok(data)});
        Json result = s.call(tool, args);
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function without
        // a value and so cannot be used where a result is returned. After a failure the result is
        // still handed back, and the dump shows what the tool answered.
        EXPECT_EQ(result["isError"], false) << tool << ": " << result.dump();
        return result;
    }
};

// --- What each tool sends ---

struct RequestCase {
    std::string tool;
    // Writing {} in a case gives a null Json value, not an empty object.
    Json args;
    std::string type;
    // The data of the scripted success reply. It must have the shape the tool expects, or the call
    // fails before the request is compared.
    Json data;
    std::string expected;  // the kind's members as sent
    // The tag the request must carry. Most cases keep the default; the status and password
    // generation cases override it with "cli".
    std::string tag = "mcp";
};

// Requests are compared as text, so member order and the difference between null and absent both
// count. For example, vault_list without a kind sends "kind":null, while fill_login without a url
// leaves the member out.
TEST_F(ToolsTest, EveryToolSendsItsRequest) {
    // Shared by the cases that write. Only the request is under test here, so the receipt's
    // contents do not matter beyond being accepted.
    const Json write = write_data("9", "X");
    // An empty but well-formed list: both members are there, which is enough for the list and
    // search tools to succeed.
    const Json list = {{"items", Json::array()}, {"count", 0}};
    // Some conversions to trace. no_digits true becomes digits false, and no_symbols false becomes
    // symbols true; a length of 20.5 or a "yes" flag goes out as null, as if not given. In a body,
    // port " 22 " becomes the number 22, and the type argument replaces the body's own type. Tags
    // [" a ", "", 3, "b"] become ["a","b"], but keys ["A", 1, ""] keep the empty string. An item
    // of 3 is skipped in favour of id, and a type given to vault_edit overrides field and value.
    const std::vector<RequestCase> cases = {
        {"vault_status", {}, "get_status", status_data(true), R"({"type":"get_status"})", "cli"},
        {"vault_list", {}, "cli_list", list, R"({"type":"cli_list","kind":null})"},
        {"vault_list",
         {{"kind", "login"}},
         "cli_list",
         list,
         R"({"type":"cli_list","kind":"login"})"},
        {"vault_search",
         {{"query", " mail "}},
         "cli_search",
         list,
         R"({"type":"cli_search","query":" mail "})"},
        {"vault_get",
         {{"item", 3}, {"id", "x"}, {"field", "password"}},
         "cli_get",
         detail_data(),
         R"({"type":"cli_get","selector":"x","field":"password"})"},
        {"vault_get",
         {{"item", ""}},
         "cli_get",
         detail_data(),
         R"({"type":"cli_get","selector":"","field":null})"},
        {"fill_login",
         {{"item", "Mail"}},
         "ai_fill_login",
         {{"item_id", "11"},
          {"title", "Mail"},
          {"url", "https://mail.example"},
          {"queued", true},
          {"note", ""}},
         R"({"type":"ai_fill_login","selector":"Mail"})"},
        {"fill_login",
         {{"item", "Mail"}, {"url", "https://mail.example/in"}},
         "ai_fill_login",
         {{"item_id", "11"},
          {"title", "Mail"},
          {"url", "https://mail.example/in"},
          {"queued", true},
          {"note", ""}},
         R"({"type":"ai_fill_login","selector":"Mail","url":"https://mail.example/in"})"},
        {"vault_read_ref",
         {{"reference", "op://Mail/password"}},
         "cli_resolve_ref",
         {{"value", "pw"}},
         R"({"type":"cli_resolve_ref","reference":"op://Mail/password"})"},
        {"password_generate",
         {},
         "cli_generate",
         {{"password", "pw"}, {"entropy_bits", 1.5}},
         R"({"type":"cli_generate","length":null,"lowercase":null,"uppercase":null,"digits":null,"symbols":null,"exclude_ambiguous":null})",
         "cli"},
        {"password_generate",
         {{"length", 32}, {"no_digits", true}, {"no_symbols", false}, {"exclude_ambiguous", true}},
         "cli_generate",
         {{"password", "pw"}, {"entropy_bits", 1.5}},
         R"({"type":"cli_generate","length":32,"lowercase":null,"uppercase":null,"digits":false,"symbols":true,"exclude_ambiguous":true})",
         "cli"},
        {"password_generate",
         {{"length", 20.5}, {"no_lowercase", "yes"}},
         "cli_generate",
         {{"password", "pw"}, {"entropy_bits", 1.5}},
         R"({"type":"cli_generate","length":null,"lowercase":null,"uppercase":null,"digits":null,"symbols":null,"exclude_ambiguous":null})",
         "cli"},
        {"vault_create",
         {{"title", "Box"},
          {"type", "server"},
          {"body", {{"host", "10.0.0.5"}, {"port", " 22 "}, {"type", "login"}}},
          {"tags", {" a ", "", 3, "b"}}},
         "cli_create",
         write,
         R"({"type":"cli_create","title":"Box","username":null,"password":null,"url":null,"notes":null,"body_json":"{\"host\":\"10.0.0.5\",\"port\":22,\"type\":\"server\"}","tags":["a","b"]})"},
        {"vault_create",
         {{"title", "Note"}, {"type", "secure_note"}},
         "cli_create",
         write,
         R"({"type":"cli_create","title":"Note","username":null,"password":null,"url":null,"notes":null,"body_json":"{\"type\":\"secure_note\"}"})"},
        {"vault_edit",
         {{"item", "x"}, {"type", "login"}, {"field", "password"}, {"value", "v"}},
         "cli_update",
         write,
         R"({"type":"cli_update","selector":"x","field":"","value":"","body_json":"{\"type\":\"login\"}"})"},
        {"vault_edit",
         {{"selector", "x"}, {"field", "password"}, {"value", ""}},
         "cli_update",
         write,
         R"({"type":"cli_update","selector":"x","field":"password","value":""})"},
        {"vault_delete",
         {{"item_id", "x"}},
         "cli_delete",
         write,
         R"({"type":"cli_delete","selector":"x"})"},
        {"project_list",
         {},
         "project_list",
         {{"items", Json::array()}, {"count", 0}},
         R"({"type":"project_list"})"},
        {"project_get",
         {{"name", "shop"}, {"stage", "prod"}, {"keys", {"A", 1, ""}}},
         "project_get",
         project_get_data(),
         R"({"type":"project_get","name":"shop","stage":"prod","with_values":false,"keys":["A",""]})"},
        {"project_get",
         {{"name", "shop"}, {"stage", "prod"}, {"with_values", true}},
         "project_get",
         project_get_data(),
         R"({"type":"project_get","name":"shop","stage":"prod","with_values":true})"},
        {"project_set_variable",
         {{"name", "shop"}, {"key", "K"}, {"literal", "v"}, {"secret", false}},
         "project_set_var",
         write,
         R"({"type":"project_set_var","name":"shop","key":"K","literal":"v","secret":false})"},
        {"project_set_variable",
         {{"name", "shop"},
          {"key", "K"},
          {"stage", "dev"},
          {"ref_item", "Box"},
          {"ref_field", "password"},
          {"description", "d"}},
         "project_set_var",
         write,
         R"({"type":"project_set_var","name":"shop","key":"K","stage":"dev","ref_item":"Box","ref_field":"password","description":"d"})"},
        {"project_set_environment",
         {{"name", "shop"}, {"stage", "qa"}},
         "project_set_env",
         write,
         R"({"type":"project_set_env","name":"shop","stage":"qa"})"},
        {"project_set_environment",
         {{"name", "shop"}, {"stage", "qa"}, {"base_url", "https://qa"}},
         "project_set_env",
         write,
         R"({"type":"project_set_env","name":"shop","stage":"qa","base_url":"https://qa"})"},
        {"project_capture",
         {{"name", "shop"},
          {"stage", "prod"},
          {"title", "DB (prod)"},
          {"type", "database"},
          {"label", "主库"}},
         "project_capture",
         write,
         R"j({"type":"project_capture","name":"shop","stage":"prod","title":"DB (prod)","body_json":"{\"type\":\"database\"}","label":"主库"})j"},
        {"project_capture",
         {{"name", "shop"},
          {"stage", "prod"},
          {"title", "DB"},
          {"type", "database"},
          {"label", "主库"},
          {"body", {{"type", "x"}, {"port", "5432"}}},
          {"as_variable", "DB_URL"},
          {"ref_field", "connection_string"}},
         "project_capture",
         write,
         R"({"type":"project_capture","name":"shop","stage":"prod","title":"DB","body_json":"{\"port\":5432,\"type\":\"database\"}","label":"主库","as_variable":"DB_URL","ref_field":"connection_string"})"},
        {"project_link_item",
         {{"name", "shop"}, {"stage", "dev"}, {"id", "21"}, {"label", "部署机"}},
         "project_link",
         write,
         R"({"type":"project_link","name":"shop","stage":"dev","item":"21","label":"部署机"})"},
        {"project_unlink_item",
         {{"name", "shop"}, {"stage", "dev"}, {"item", "21"}},
         "project_unlink",
         write,
         R"({"type":"project_unlink","name":"shop","stage":"dev","item":"21"})"},
        {"project_remove_variable",
         {{"name", "shop"}, {"key", "K"}},
         "project_remove_var",
         write,
         R"({"type":"project_remove_var","name":"shop","key":"K"})"},
        {"project_remove_variable",
         {{"name", "shop"}, {"key", "K"}, {"stage", "dev"}},
         "project_remove_var",
         write,
         R"({"type":"project_remove_var","name":"shop","key":"K","stage":"dev"})"},
    };
    for (const RequestCase& c : cases) {
        // The server's log grows across all cases, so the size before the call is the base for
        // checking what this call added.
        const std::size_t before = server.request_count();
        ok_call(c.tool, c.args, c.type, c.data);
        const Strings sent = s.sent();
        const Strings tags = s.tags();
        // Exactly one more request: a successful call makes no extra probe or retry. It is fatal
        // because the next checks read the last element, which would be undefined on an empty
        // list.
        ASSERT_EQ(sent.size(), before + 1) << c.tool;
        EXPECT_EQ(sent.back(), c.expected) << c.tool << " " << c.args;
        EXPECT_EQ(tags.back(), c.tag) << c.tool;
    }
}

// Each case compares the whole tool result, not just part of its text, so the error flag and
// layout are checked together with the message.
TEST_F(ToolsTest, ArgumentErrorsSendNothing) {
    // A value of the wrong type counts as missing: query 3 and type 1 give the same message as no
    // value. Tools with several required arguments name them all even if one is absent, so
    // project_get with only a name still reports "name, stage". vault_edit checks the item before
    // field and value. fill_login does not take item_id, although vault_delete does. Arguments
    // sent as an array count as none, and tool names are case-sensitive.
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        {"vault_search", {{"query", 3}}, "missing required argument: query"},
        {"vault_get", Json(nullptr), kItemError},
        {"vault_get", {{"name", "x"}}, kItemError},
        {"fill_login", {{"item_id", "x"}}, kItemError},
        {"vault_read_ref", {}, "missing required argument: reference"},
        {"vault_create", {}, "missing required argument: title"},
        {"vault_create", {{"title", "x"}, {"type", 1}}, "missing required argument: type"},
        {"vault_edit", {{"field", "password"}, {"value", "v"}}, kItemError},
        {"vault_edit",
         {{"item", "x"}, {"field", "password"}},
         "missing arguments: 用 field+value(单字段)或 type+body(整体替换)"},
        {"vault_delete", Json::array({"x"}), kItemError},
        {"project_get", {{"name", "shop"}}, "missing required arguments: name, stage"},
        {"project_set_variable", {{"key", "K"}}, "missing required arguments: name, key"},
        {"project_set_environment", {{"stage", "qa"}}, "missing required arguments: name, stage"},
        {"project_capture",
         {{"name", "shop"}, {"stage", "p"}, {"title", "t"}, {"type", "server"}},
         "missing required arguments: name, stage, title, type, label"},
        {"project_link_item",
         {{"name", "shop"}, {"stage", "p"}, {"item", "x"}},
         "missing required arguments: name, stage, item, label"},
        {"project_unlink_item",
         {{"name", "shop"}, {"item", "x"}},
         "missing required arguments: name, stage, item"},
        {"project_remove_variable", {{"name", "shop"}}, "missing required arguments: name, key"},
        {"Vault_List", {}, "unknown tool: Vault_List"},
    };
    for (const auto& [tool, args, message] : cases) {
        EXPECT_EQ(s.call(tool, args), mcp::tool_result(message)) << tool;
    }
    // Goes past the session helper, which needs a tool name, to pass parameters that have no name
    // member at all. This must give an ordinary error result and not throw.
    EXPECT_EQ(mcp::call_tool(s.socket(), Json::object()), mcp::tool_result("unknown tool: "));
    // Checked once after all cases: a single request from any of them would make it fail. Argument
    // checks therefore have to come before anything is sent.
    EXPECT_EQ(server.request_count(), 0u);
}

// --- What each tool makes of the reply ---

TEST_F(ToolsTest, SearchPassesTheItemsOnAsSent) {
    // The count and the item are scripted as the application would send them; the tool must
    // neither reshape the entry nor recount.
    const Json result = ok_call("vault_search", {{"query", "mail"}}, "cli_search",
                                {{"items", {kSummary}}, {"count", 1}});
    // Parsed from text so the comparison is by value: the member order and line breaks written
    // here have no effect.
    const Json expected =
        Json::parse(R"({"count":1,"items":[{"ai_readable":false,"id":"11","kind":"login",
        "tags":["work"],"title":"Mail","updated_at":1700000000000,"urls":["https://mail.example"],"username":null}]})");
    EXPECT_EQ(result["structuredContent"], expected);
    // The text part is the same JSON indented by two spaces, so a client that reads only text gets
    // the same data as one that reads the structured part.
    EXPECT_EQ(text_of(result), expected.dump(2));
}

// The mask arrives from the application already in place, both at the top level and inside the
// body. The tool has to hand on both copies unchanged, together with the flag that explains them.
TEST_F(ToolsTest, GetPassesMaskedUseOnlyItemsThrough) {
    const Json result = ok_call("vault_get", {{"item", "Mail"}}, "cli_get", detail_data());
    const Json& item = result["structuredContent"];
    EXPECT_EQ(item["password"], "••••••");
    EXPECT_EQ(item["ai_use_only"], true);
    EXPECT_EQ(item["body"]["password"], "••••••");
    // Counting members catches a null field dropped on the way, as well as one added, without
    // listing them all.
    EXPECT_EQ(item.size(), 14u);
    EXPECT_EQ(text_of(result), item.dump(2));
}

// Covers a reply in which the body is absent and not null. The tool must not invent a null or
// empty body in its output.
TEST_F(ToolsTest, GetOfAnItemWithoutBodyLeavesBodyOut) {
    Json data = detail_data();
    data.erase("body");
    data["password"] = "plain";
    data["ai_use_only"] = false;
    // Held by value on purpose: ok_call returns a temporary, and the subscript gives a reference
    // into it that would dangle after this statement.
    const Json item =
        ok_call("vault_get", {{"item", "Mail"}}, "cli_get", data)["structuredContent"];
    EXPECT_FALSE(item.contains("body"));
    EXPECT_EQ(item["password"], "plain");
}

TEST_F(ToolsTest, ReadByReferenceGivesTheValueAsText) {
    const Json result = ok_call("vault_read_ref", {{"reference", "project://shop/prod/APP_ENV"}},
                                "cli_resolve_ref", {{"value", "prod"}});
    EXPECT_EQ(text_of(result), "prod");
    EXPECT_EQ(result["structuredContent"], Json::parse(R"({"value":"prod"})"));
}

// As with references, the text holds nothing but the password. The entropy figure appears only in
// the structured part, so it cannot be mistaken for part of the password.
TEST_F(ToolsTest, GenerateGivesThePasswordAsText) {
    const Json result = ok_call("password_generate", {}, "cli_generate",
                                {{"password", "Xy7!"}, {"entropy_bits", 26.2}});
    EXPECT_EQ(text_of(result), "Xy7!");
    EXPECT_EQ(result["structuredContent"],
              Json::parse(R"({"entropy_bits":26.2,"password":"Xy7!"})"));
}

// The sentence is built from the reply's url and title, not from the arguments: no url is passed
// here, yet the text names the page. The note follows directly after the full stop.
TEST_F(ToolsTest, FillLoginTellsWhatWasOpened) {
    const Json result = ok_call("fill_login", {{"item", "Mail"}}, "ai_fill_login",
                                {{"item_id", "11"},
                                 {"title", "Mail"},
                                 {"url", "https://mail.example"},
                                 {"queued", true},
                                 {"note", "扩展已就绪"}});
    EXPECT_EQ(text_of(result),
              "已打开 https://mail.example,Tessaro 会在页面加载后填好「Mail」。扩展已就绪");
    EXPECT_EQ(result["structuredContent"]["queued"], true);
}

// Receipts share one reply format, but each tool picks its own members from it. The tests feed
// extra members to prove they are left out where they do not belong.
TEST_F(ToolsTest, WriteReceipts) {
    // Every optional member is filled in, so a tool that copies the reply wholesale shows up at
    // once.
    const Json full = write_data("42", "Mail",
                                 {{"stage", "dev"},
                                  {"key", "K"},
                                  {"address", "a"},
                                  {"warning", "w"},
                                  {"action", "updated"}});
    // The edit receipt keeps only action, id and title. Stage, key, address and even the warning
    // in the reply are dropped, from the text as well as from the structured part.
    Json r = ok_call("vault_edit", {{"item", "Mail"}, {"field", "password"}, {"value", "v"}},
                     "cli_update", full);
    EXPECT_EQ(text_of(r), "updated: Mail (42)");
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"({"action":"updated","id":"42","title":"Mail"})"));

    // The same reply says "updated", yet the text says "moved to trash": the delete tool words the
    // action itself and ignores the one it receives.
    r = ok_call("vault_delete", {{"item", "Mail"}}, "cli_delete", full);
    EXPECT_EQ(text_of(r), "moved to trash: Mail (42)");

    // When creation finds an existing entry, the receipt has a warning member and a second text
    // line, although this reply supplies no warning of its own.
    r = ok_call("vault_create", {{"title", "Mail"}, {"type", "login"}}, "cli_create",
                write_data("42", "Mail", {{"action", "linked_existing"}}));
    EXPECT_EQ(text_of(r), "linked_existing: Mail (42)\n注意:");
    EXPECT_EQ(r["structuredContent"]["warning"], "");

    // A plain "created" is extended to "created (ai-readable)" in the receipt, and no warning
    // member is added. Together with the case before, this shows that the action decides the form.
    r = ok_call("vault_create", {{"title", "Mail"}, {"type", "login"}}, "cli_create",
                write_data("43", "Mail", {{"action", "created"}}));
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"j({"action":"created (ai-readable)","id":"43","title":"Mail"})j"));

    // Here the address replaces the "title (id)" form in the text, and the warning goes on a line
    // of its own. Key, address and warning are also kept in the structured part.
    r = ok_call("project_set_variable", {{"name", "shop"}, {"key", "DB_URL"}}, "project_set_var",
                write_data("p1", "shop",
                           {{"address", "shop/*/DB_URL"},
                            {"key", "DB_URL"},
                            {"warning", "看着像 production 的变量"}}));
    EXPECT_EQ(text_of(r), "updated: shop/*/DB_URL\n注意:看着像 production 的变量");
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"({"action":"updated","address":"shop/*/DB_URL","id":"p1",
        "key":"DB_URL","title":"shop","warning":"看着像 production 的变量"})"));

    // The stage in the receipt comes from the reply: the call says "dev" and the result says
    // "development". The text has only the title, without the id.
    r = ok_call("project_link_item",
                {{"name", "shop"}, {"stage", "dev"}, {"item", "21"}, {"label", "部署机"}},
                "project_link",
                write_data("p1", "shop", {{"action", "linked"}, {"stage", "development"}}));
    EXPECT_EQ(text_of(r), "linked: shop");
    EXPECT_EQ(r["structuredContent"]["stage"], "development");

    // Setting an environment drops the extra members too, including the stage, although linking an
    // item keeps it.
    r = ok_call("project_set_environment", {{"name", "shop"}, {"stage", "qa"}}, "project_set_env",
                full);
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"({"action":"updated","id":"42","title":"Mail"})"));
}

// Both tools return nested data, so the check is that inner arrays and nulls come through as they
// were sent.
TEST_F(ToolsTest, ProjectListAndDetail) {
    // The extra level of braces makes "items" and "stages" arrays with one object each; with one
    // level fewer they would turn into plain objects.
    const Json list = {{"items",
                        {{{"id", "p1"},
                          {"title", "shop"},
                          {"repo", nullptr},
                          {"ai_readable", true},
                          {"version", 3},
                          {"stages",
                           {{{"stage", "production"},
                             {"protected", false},
                             {"granted_until", 1700000000000},
                             {"keys", {"DB_URL"}}}}}}}},
                       {"count", 1}};
    const Json r = ok_call("project_list", {}, "project_list", list);
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"({"count":1,"items":[{"ai_readable":true,"id":"p1","repo":null,
        "stages":[{"granted_until":1700000000000,"keys":["DB_URL"],"protected":false,"stage":"production"}],
        "title":"shop","version":3}]})"));

    const Json d = ok_call("project_get", {{"name", "shop"}, {"stage", "prod"}}, "project_get",
                           project_get_data());
    // A reference is fine here because the result it points into is a named variable that lives to
    // the end of the test.
    const Json& out = d["structuredContent"];
    EXPECT_EQ(out.size(), 8u);
    // A withheld variable stays in the list with a null value and the reason in error, so the
    // client can tell "not allowed" from "not set".
    EXPECT_EQ(out["variables"][0]["error"], "use_only");
    EXPECT_EQ(out["variables"][0]["value"], nullptr);
    EXPECT_EQ(out["variables"][1]["value"], "prod");
    EXPECT_EQ(out["variables"][2]["also_set_in"], Json::array({"staging"}));
    EXPECT_EQ(out["links"][1]["title"], nullptr);
    EXPECT_EQ(text_of(d), out.dump(2));
}

// The two scripted replies are used in order, so the first call sees a locked vault and the second
// an unlocked one.
TEST_F(ToolsTest, StatusReportsTheLockAndTheCommandHint) {
    server.script("get_status",
                  {FakeReply::ok(status_data(false)), FakeReply::ok(status_data(true))});
    const Json locked = s.call("vault_status")["structuredContent"];
    EXPECT_EQ(locked["unlocked"], false);
    // The hint belongs to the locked state only; the second call checks that it disappears. The
    // command and current project members are checked for presence, as their values depend on the
    // machine.
    EXPECT_TRUE(locked.contains("hint"));
    EXPECT_TRUE(locked["cli"].is_string());
    EXPECT_TRUE(locked.contains("current_project"));
    const Json unlocked = s.call("vault_status")["structuredContent"];
    EXPECT_FALSE(unlocked.contains("hint"));
}

// --- Failures and waits ---

TEST_F(ToolsTest, ErrorTexts) {
    // Known codes get an explanation for the AI client, and others pass through unchanged.
    // "internal error: disk full" loses its prefix and becomes "disk full". "vault_locked: later"
    // is not the exact code, so it starts no wait and is returned as it is. For
    // "remote_waiting:abc" the id is removed from the text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not_found", "not_found"},
        {"ambiguous", "ambiguous"},
        {"use_on", "use_on"},  // shorter than 7 bytes: as it is
        {"internal error: disk full", "disk full"},
        {"vault_locked: later", "vault_locked: later"},
        {"remote_denied", "remote_denied: 用户在手机上拒绝了这次读取 —— 不要重试,按用户的意思办"},
        {"remote_expired",
         "remote_expired: 用户 10 分钟内没有确认,这次请求已过期 —— 需要时再调用一次会重新发起"},
        {"remote_waiting:abc",
         "remote_waiting: "
         "密码库锁着,这次请求已同时发到用户的电脑和手机,"
         "正在等用户确认。用户在手机上点「允许」或在电脑上解锁后,"
         "**直接重试本次调用即可**(10 "
         "分钟内有效,重试不会重复打扰用户)。可以先告诉用户「已发到你手机上的泰萨罗,请确认」,"
         "稍后再试;不要改用别的方式找这个值"},
    };
    // Each turn scripts the same request type again; the new reply must replace the old one, or
    // the cases would receive each other's errors.
    for (const auto& [error, text] : cases) {
        server.script("cli_get", {FakeReply::error(error)});
        EXPECT_EQ(s.call("vault_get", {{"item", "x"}}), mcp::tool_result(text)) << error;
    }
    // A reply the client cannot read is passed on as the client reports it.
    server.script("cli_get", {FakeReply::body("{\"ok\":true")});
    // The body lacks its closing brace, so parsing fails. Only the prefix is compared, since the
    // rest is the parser's own wording.
    EXPECT_TRUE(text_of(s.call("vault_get", {{"item", "x"}})).starts_with("parse response: "));
}

// The path is: request refused, application opened, status probed until it reports unlocked,
// original request sent again. The AI client sees only the final success.
TEST_F(ToolsTest, LockedVaultWaitsForTheUnlockAndResends) {
    server.script("cli_list", {FakeReply::error("vault_locked"),
                               FakeReply::ok({{"items", Json::array()}, {"count", 0}})});
    server.script("get_status",
                  {FakeReply::ok(status_data(false)), FakeReply::ok(status_data(true))});
    const Json r = s.call("vault_list");
    EXPECT_EQ(r["isError"], false);
    // The parentheses around the list are needed: without them the preprocessor would split it at
    // the commas into several macro arguments.
    EXPECT_EQ(server.request_types(),
              (Strings{"cli_list", "get_status", "get_status", "cli_list"}));
    // The probes carry "cli" while the tool's own requests carry "mcp". fill_login differs in
    // this, as its own test shows.
    EXPECT_EQ(s.tags(), (Strings{"mcp", "cli", "cli", "mcp"}));
    EXPECT_EQ(s.opened(1), Strings{ToolSession::link("查看条目列表")});
    // One half-second pause for each of the two probes. The session's clock records the sleeps, so
    // the exact waits can be checked without spending real time.
    EXPECT_EQ(s.clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
}

TEST_F(ToolsTest, LockedVaultWithoutAWakeAnswersAtOnce) {
    // All three situations below must end in this same result, however long the call waited and
    // whether or not a window was opened.
    const mcp::Json locked = mcp::tool_result(
        "vault_locked: 密码库已锁定,已弹出 Tessaro 解锁窗口(并已推到用户手机)但一直没有确认 —— "
        "请提示用户在 Tessaro 里用 "
        "Touch ID / 主密码解锁,或在手机上按「允许」,然后重试本次调用");
    // Woken, and nobody unlocks within the minute.
    server.script("cli_get", {FakeReply::error("vault_locked")});
    // One scripted status has to answer every probe of the whole minute: the last reply of a
    // script keeps being given once the others are used up.
    server.script("get_status", {FakeReply::ok(status_data(false))});
    const auto start = s.clock.elapsed();
    EXPECT_EQ(s.call("vault_get", {{"item", "x"}}), locked);
    // The limit is exact on the simulated clock. The difference is taken because the clock may
    // already have moved before this call.
    EXPECT_EQ(s.clock.elapsed() - start, 60s);

    // Woken and unlocked at the first probe; a locked call right after is
    // not woken again (30-second rule) and answers at once.
    s.clock.advance(1min);
    // The first two replies belong to one call, the refusal and the resend after the unlock. The
    // third is left for the call that follows.
    server.script("cli_get", {FakeReply::error("vault_locked"), FakeReply::ok(detail_data()),
                              FakeReply::error("vault_locked")});
    server.script("get_status", {FakeReply::ok(status_data(true))});
    EXPECT_EQ(s.call("vault_get", {{"item", "x"}})["isError"], false);
    std::size_t before = server.request_count();
    EXPECT_EQ(s.call("vault_get", {{"item", "x"}}), locked);
    // One request only: without a wake there is no point in probing, so the refusal is answered
    // with neither a status request nor a resend.
    EXPECT_EQ(server.request_count(), before + 1);
    // The first two calls opened one window each and the third none, so the total is still two.
    EXPECT_EQ(s.opened(2).size(), 2u);

    // Wakes switched off: the same at once, whenever.
    s.clock.advance(1min);
    // The clock was moved on first, so the 30-second rule cannot be what prevents the wake; only
    // this variable can. It stays set until the end of the test.
    testkit::ScopedEnv off("TESSARO_MCP_NO_WAKE", "1");
    before = server.request_count();
    EXPECT_EQ(s.call("vault_get", {{"item", "x"}}), locked);
    EXPECT_EQ(server.request_count(), before + 1);
    EXPECT_EQ(s.opened_now().size(), 2u);
}

// An approval wait can end in several ways: the poll itself brings the data, the poll reports a
// grant and the original request is sent again, or the user denies it or lets it expire.
TEST_F(ToolsTest, ApprovalWaitsPollAndEndsAsTheUserDecides) {
    const Json detail = detail_data();
    struct Case {
        // The error that the first cli_get receives. It carries the approval id after the colon
        // and, in one case, a trailing ":again".
        std::string first;
        std::vector<FakeReply> polls;
        bool expect_ok;
        // Compared only for cases that fail; successful ones are recognised by the item's id
        // instead.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"remote_pending:abc",
         {FakeReply::error("remote_pending"), FakeReply::ok(detail)},
         true,
         ""},
        {"remote_pending:abc", {FakeReply::error("remote_granted")}, true, ""},
        {"remote_pending:abc",
         {FakeReply::error("remote_denied")},
         false,
         "remote_denied: 用户在手机上拒绝了这次读取 —— 不要重试,按用户的意思办"},
        {"remote_pending:abc:again",
         {FakeReply::error("remote_expired")},
         false,
         "remote_expired: 用户 10 分钟内没有确认,这次请求已过期 —— 需要时再调用一次会重新发起"},
    };
    // Windows opened so far over all cases, because the session's list is never reset inside the
    // loop.
    std::size_t wakes = 0;
    for (const Case& c : cases) {
        // The second reply is used only where a grant leads to a resend. In the denied and expired
        // cases it is left over, and the next turn's script discards it.
        server.script("cli_get", {FakeReply::error(c.first), FakeReply::ok(detail)});
        // The vault stays locked throughout, so only the poll can end the wait.
        server.script("get_status", {FakeReply::ok(status_data(false))});
        server.script("cli_remote_poll", c.polls);
        const Json r = s.call("vault_get", {{"item", "Mail"}});
        EXPECT_EQ(r["isError"], !c.expect_ok) << c.first;
        if (!c.expect_ok) {
            EXPECT_EQ(text_of(r), c.text);
        } else {
            EXPECT_EQ(r["structuredContent"]["id"], "11");
        }
        // An approval marked ":again" is already under way, so the application is not opened a
        // second time. The other cases each open it although the clock is not moved on between
        // them: the 30-second rule for locked calls does not hold back approvals.
        const bool woken = !c.first.ends_with(":again");
        if (woken)
            ++wakes;
        EXPECT_EQ(s.opened(wakes).size(), wakes) << c.first;
    }
    // For an approval the link carries the id as well as the description, so the application can
    // show the request concerned.
    EXPECT_EQ(s.opened(1)[0], ToolSession::link("读取 Mail", "abc"));
    // Every poll named the approval id, without ":again".
    for (const auto& request : server.requests()) {
        if (request.type == "cli_remote_poll") {
            EXPECT_EQ(request.json["wake_id"], "abc");
        }
    }
}

// The status stays locked and every poll stays pending, so nothing but the deadline can end the
// call. This limit is much shorter than the minute allowed for a plain locked vault.
TEST_F(ToolsTest, ApprovalThatNeverComesEndsAtTheShortDeadline) {
    server.script("project_get", {FakeReply::error("remote_pending:q7")});
    server.script("get_status", {FakeReply::ok(status_data(false))});
    server.script("cli_remote_poll", {FakeReply::error("remote_pending")});
    const auto start = s.clock.elapsed();
    const Json r = s.call("project_get", {{"name", "shop"}, {"stage", "prod"}});
    EXPECT_EQ(s.clock.elapsed() - start, 5s);  // TESSARO_REMOTE_WAIT_SECS=5
    EXPECT_TRUE(text_of(r).starts_with("remote_waiting: 密码库锁着"));
    // The approval id is internal to the exchange and must not reach the text shown to the AI
    // client.
    EXPECT_EQ(text_of(r).find("q7"), std::string::npos);
}

// The user may unlock on the computer instead of answering on the phone. The wait has to notice
// this and send the original request again.
TEST_F(ToolsTest, AnUnlockSeenDuringTheApprovalWaitResends) {
    server.script("cli_list", {FakeReply::error("remote_pending:abc"),
                               FakeReply::ok({{"items", Json::array()}, {"count", 0}})});
    server.script("get_status",
                  {FakeReply::ok(status_data(false)), FakeReply::ok(status_data(true))});
    server.script("cli_remote_poll", {FakeReply::error("remote_pending")});
    EXPECT_EQ(s.call("vault_list")["isError"], false);
    // In each round the status is probed before the approval is polled. The second probe finds the
    // vault unlocked, so there is no second poll and the request goes out at once.
    EXPECT_EQ(server.request_types(),
              (Strings{"cli_list", "get_status", "cli_remote_poll", "get_status", "cli_list"}));
}

TEST_F(ToolsTest, WritesWhileLockedAreQueued) {
    // The application reports queueing as an error reply, but for the caller the write has been
    // accepted. The tool must turn it into a success, or the AI client would retry and store the
    // entry twice.
    server.script("cli_create", {FakeReply::error("queued:q1")});
    const Json r = s.call("vault_create",
                          {{"title", "Mail"}, {"type", "login"}, {"body", {{"password", "pw"}}}});
    EXPECT_EQ(r["isError"], false);
    EXPECT_EQ(text_of(r),
              "queued: Mail (inbox:q1)\nTessaro 锁着,这条已加密排队,用户解锁后自动入库并会看到提示;"
              "不用重试,也不用告诉用户「事后再补」");
    // The id is built from what follows the colon: "queued:q1" becomes "inbox:q1". The title comes
    // from the arguments, since an error reply carries no data.
    EXPECT_EQ(r["structuredContent"],
              Json::parse(R"({"action":"queued","id":"inbox:q1","title":"Mail"})"));
    // A queued write still opens the application, with a link naming the entry, but the call does
    // not wait for the unlock.
    EXPECT_EQ(s.opened(1), Strings{ToolSession::link("新建「Mail」")});

    server.script("project_set_var", {FakeReply::error("queued:")});
    const Json v =
        s.call("project_set_variable", {{"name", "shop"}, {"key", "DB_URL"}, {"literal", "x"}});
    // With no title argument, the variable's key stands in as the title. A missing queue id is
    // tolerated and leaves just the "inbox:" prefix.
    EXPECT_EQ(v["structuredContent"],
              Json::parse(R"({"action":"queued","id":"inbox:","title":"DB_URL"})"));
}

TEST_F(ToolsTest, ApplicationNotRunning) {
    // The wording for a call that tried to start the application itself. The other text is for
    // calls that made no such attempt.
    const std::string woken =
        "not_running: Tessaro 桌面 App 没在运行,已尝试启动它 —— 请提示用户在 Tessaro 里解锁(Touch "
        "ID / 主密码),"
        "然后重试本次调用";
    const std::string not_woken =
        "not_running: Tessaro 桌面 App 没在运行 —— 请提示用户打开并解锁 Tessaro 后重试本次调用";
    // Built by hand because these calls go to other socket paths, while the session's helper talks
    // to the running fake server.
    const Json no_socket = {{"name", "vault_list"}, {"arguments", Json::object()}};
    // The directory path has to be short: a Unix socket address has room for only about a hundred
    // bytes, file name included.
    testkit::TempDir elsewhere{testkit::short_path};
    // The first call tries to start the application. The next one, made directly afterwards, must
    // not try again and therefore gets the other text.
    EXPECT_EQ(mcp::call_tool(elsewhere / "none.sock", no_socket), mcp::tool_result(woken));
    EXPECT_EQ(mcp::call_tool(elsewhere / "none.sock", no_socket), mcp::tool_result(not_woken));
    // A socket file with nobody listening is the same situation.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string stale = (elsewhere / "stale.sock").string();
    std::strcpy(addr.sun_path, stale.c_str());
    // Binding creates the socket file, and closing the descriptor leaves it on disk with no
    // listener, so connecting is refused. The check is fatal because without the file this would
    // only repeat the case above.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_EQ(mcp::call_tool(stale, no_socket), mcp::tool_result(not_woken));

    // vault_status never fails: it reports the state instead.
    const Json status = mcp::call_tool(elsewhere / "none.sock", {{"name", "vault_status"}});
    EXPECT_EQ(status["isError"], false);
    EXPECT_EQ(status["structuredContent"]["running"], false);
    // Only the start is compared, as the temporary path differs from run to run.
    EXPECT_TRUE(
        status["structuredContent"]["detail"].get<std::string>().starts_with("socket 不存在:"));
}

// This tool follows the same steps as the others when the vault is locked or approval is needed,
// but it runs its own wait, so each of those ways is tested again here.
TEST_F(ToolsTest, FillLoginWaitsWithItsOwnProbes) {
    const Json fill = {{"item_id", "11"},
                       {"title", "Mail"},
                       {"url", "https://mail.example"},
                       {"queued", true},
                       {"note", ""}};
    server.script("ai_fill_login", {FakeReply::error("vault_locked"), FakeReply::ok(fill)});
    server.script("get_status",
                  {FakeReply::ok(status_data(false)), FakeReply::ok(status_data(true))});
    EXPECT_EQ(s.call("fill_login", {{"item", "Mail"}})["isError"], false);
    EXPECT_EQ(server.request_types(),
              (Strings{"ai_fill_login", "get_status", "get_status", "ai_fill_login"}));
    // Even the status probes carry "mcp" here, whereas the common wait sends them as "cli".
    EXPECT_EQ(s.tags(), (Strings{"mcp", "mcp", "mcp", "mcp"}));
    EXPECT_EQ(s.opened(1), Strings{ToolSession::link("代填登录 Mail")});

    // An approval: the application is woken with the id, polls follow.
    s.clock.advance(1min);
    // One reply is enough: the data arrives with the second poll, so the original request is not
    // sent again.
    server.script("ai_fill_login", {FakeReply::error("remote_pending:f1")});
    server.script("get_status", {FakeReply::ok(status_data(false))});
    server.script("cli_remote_poll", {FakeReply::error("remote_pending"), FakeReply::ok(fill)});
    const std::size_t before = server.request_count();
    EXPECT_EQ(s.call("fill_login", {{"item", "Mail"}})["isError"], false);
    const Strings types = server.request_types();
    // The log still holds the requests of the first part, so only those after the saved count are
    // compared. The cast makes the offset signed, as iterator arithmetic expects.
    EXPECT_EQ(Strings(types.begin() + static_cast<long>(before), types.end()),
              (Strings{"ai_fill_login", "get_status", "cli_remote_poll", "get_status",
                       "cli_remote_poll"}));
    // The second window opened in this test, hence index 1. It has the same description as the
    // first, now with the approval id added.
    EXPECT_EQ(s.opened(2)[1], ToolSession::link("代填登录 Mail", "f1"));

    // Locked with wakes switched off, and a deadline without a decision.
    testkit::ScopedEnv off("TESSARO_MCP_NO_WAKE", "1");
    server.script("ai_fill_login", {FakeReply::error("vault_locked")});
    // With wakes off the call gives up at once instead of waiting for an unlock that nobody was
    // asked for.
    EXPECT_TRUE(text_of(s.call("fill_login", {{"item", "Mail"}})).starts_with("vault_locked: "));
    // Marked ":again", so no window would be due anyway. Unlike the locked case, switching wakes
    // off does not skip this wait: it still polls until the deadline.
    server.script("ai_fill_login", {FakeReply::error("remote_pending:f2:again")});
    server.script("cli_remote_poll", {FakeReply::error("remote_pending")});
    const auto start = s.clock.elapsed();
    EXPECT_TRUE(text_of(s.call("fill_login", {{"item", "Mail"}})).starts_with("remote_waiting: "));
    // The same short limit as for the other tools, measured as a difference because earlier parts
    // of the test have already moved the clock.
    EXPECT_EQ(s.clock.elapsed() - start, 5s);
}

}  // namespace
}  // namespace mcp_test
