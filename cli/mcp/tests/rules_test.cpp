// Argument rules, body normalisation, call descriptions, the command hint and
// the result builders, each on its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "cli/mcp/arguments.h"
#include "cli/mcp/call_tool.h"
#include "cli/mcp/command_hint.h"
#include "cli/mcp/tool_results.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {
namespace {

using mcp::Json;
using Strings = std::vector<std::string>;

// The order is item, id, item_id, then selector. A value that is not a string is passed over, but
// an empty string counts as found and ends the search.
TEST(Arguments, ItemSelectorTriesTheAliasesInOrder) {
    EXPECT_EQ(mcp::item_selector(Json{{"item", 3}, {"id", "x"}}), "x");
    EXPECT_EQ(mcp::item_selector(Json{{"selector", "s"}, {"item_id", "i"}}), "i");
    EXPECT_EQ(mcp::item_selector(Json{{"item", ""}, {"id", "x"}}), "");
    // Returned untrimmed; describe_call does its own trimming.
    EXPECT_EQ(mcp::item_selector(Json{{"item", " Mail "}}), " Mail ");
    EXPECT_EQ(mcp::item_selector(Json{{"other", "x"}}), std::nullopt);
    // Arguments that are not an object give no selector instead of throwing.
    EXPECT_EQ(mcp::item_selector(Json(nullptr)), std::nullopt);
    EXPECT_EQ(mcp::item_selector(Json::array({"x"})), std::nullopt);
}

// Nothing is converted: the number 1 is not a string and the string "true" is not a boolean. A
// mismatch reads the same as a missing argument.
TEST(Arguments, TypesAreStrict) {
    const Json args = {{"s", "text"}, {"n", 1}, {"b", true}, {"bs", "true"}};
    EXPECT_EQ(mcp::string_arg(args, "s"), "text");
    EXPECT_EQ(mcp::string_arg(args, "n"), std::nullopt);
    EXPECT_EQ(mcp::bool_arg(args, "b"), true);
    EXPECT_EQ(mcp::bool_arg(args, "bs"), std::nullopt);
    EXPECT_EQ(mcp::string_arg(Json("s"), "s"), std::nullopt);
}

// Both functions take the list value itself and skip entries that are not strings. Tags are also
// trimmed and dropped when blank, where U+3000, the ideographic space, counts as blank; a plain
// string list keeps its empty strings. A value that is no array gives nullopt, which a caller can
// tell from an empty list.
TEST(Arguments, Lists) {
    EXPECT_EQ(mcp::tag_list_arg(Json::parse(R"([" a ", "", 3, "b", "\u3000"])")),
              (Strings{"a", "b"}));
    EXPECT_EQ(mcp::string_list_arg(Json::parse(R"(["x", 1, ""])")), (Strings{"x", ""}));
    EXPECT_EQ(mcp::tag_list_arg(Json("a")), std::nullopt);
    EXPECT_EQ(mcp::string_list_arg(Json(nullptr)), std::nullopt);
}

// The result must fit 32 unsigned bits: 4294967295 is the largest accepted value, and one more is
// refused, not wrapped to 0. The parser reads 20.0 and 2e1 as floating-point numbers, so they are
// refused although their value is whole.
TEST(Arguments, Length) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"20", 20},
        {"0", 0},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"20.5", std::nullopt},
        {"20.0", std::nullopt},
        {"2e1", std::nullopt},
        {"-1", std::nullopt},
        {"\"20\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(mcp::length_arg(Json::parse(text)), expected) << text;
    // Values built in memory may hold a non-negative integer as signed.
    EXPECT_EQ(mcp::length_arg(Json(std::int64_t{32})), 32u);
    // The sign has to be checked before narrowing: -32 cast to 32 unsigned bits would become
    // 4294967264.
    EXPECT_EQ(mcp::length_arg(Json(std::int64_t{-32})), std::nullopt);
}

// The member's name decides whether its value is converted, at any depth, inside arrays too. Port
// and expiry members take digits with surrounding spaces and at most one leading plus; the flags
// take true or false in any case. Blank text becomes null, and text that does not convert stays
// the string it was. Members such as name and note keep even number-like text.
TEST(Arguments, BodyNormalisation) {
    // dump() writes members in alphabetical order, so the expected texts are sorted whatever the
    // order of the input. The two 20-digit ports lie on either side of the 64-bit limit:
    // 18446744073709551615 still converts, the next number stays a string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"port":" 8080 "})", R"({"port":8080})"},
        {R"({"port":"+22"})", R"({"port":22})"},
        {R"({"port":"-1"})", R"({"port":"-1"})"},
        {R"({"port":"80a"})", R"({"port":"80a"})"},
        {R"({"port":"+"})", R"({"port":"+"})"},
        {R"({"port":"++1"})", R"({"port":"++1"})"},
        {R"({"port":""})", R"({"port":null})"},
        {R"({"port":"  "})", R"({"port":null})"},
        {R"({"port":"18446744073709551615"})", R"({"port":18446744073709551615})"},
        {R"({"port":"18446744073709551616"})", R"({"port":"18446744073709551616"})"},
        {R"({"imap_port":"993","smtp_port":"587","expiry_month":"07","expiry_year":"2030"})",
         R"({"expiry_month":7,"expiry_year":2030,"imap_port":993,"smtp_port":587})"},
        {R"({"port":443})", R"({"port":443})"},
        {R"({"hidden":"TRUE","secret":" false ","protected":""})",
         R"({"hidden":true,"protected":null,"secret":false})"},
        {R"({"hidden":"yes"})", R"({"hidden":"yes"})"},
        {R"({"name":"8080","note":"true"})", R"({"name":"8080","note":"true"})"},
        {R"({"environments":[{"port":"1"}],"inner":{"deep":{"hidden":"True"}}})",
         R"({"environments":[{"port":1}],"inner":{"deep":{"hidden":true}}})"},
    };
    for (const auto& [in, out] : cases) {
        Json value = Json::parse(in);
        mcp::normalize_body(value);
        EXPECT_EQ(value.dump(), out) << in;
    }
}

// A body that is not an object is replaced by one that holds just the type. In an object the type
// argument wins over a type member, here server over login, and the values are normalised on the
// way, so "22" becomes 22.
TEST(Arguments, BodyJson) {
    EXPECT_EQ(mcp::body_json("login", Json()), R"({"type":"login"})");
    EXPECT_EQ(mcp::body_json("login", Json::array({1})), R"({"type":"login"})");
    EXPECT_EQ(
        mcp::body_json("server", Json{{"z", 1}, {"type", "login"}, {"port", "22"}, {"a", "x"}}),
        R"({"a":"x","port":22,"type":"server","z":1})");
}

// nullopt means that the tool has no description, which covers unknown names too. Missing or blank
// values never make the call fail: an item falls back to 条目, and a title, project name or variable
// key to a question mark.
TEST(Descriptions, PerTool) {
    // For example, vault_get with item 3 and id " 42 " passes over the number, takes the id and
    // trims it to 42. In a project address a missing stage is left out while a missing key is
    // marked, so a project name alone gives shop/? for a variable. A blank reference falls back to
    // the item selector.
    const std::vector<std::tuple<std::string, Json, std::optional<std::string>>> cases = {
        {"vault_status", Json::object(), std::nullopt},
        {"password_generate", Json::object(), std::nullopt},
        {"no_such_tool", Json::object(), std::nullopt},
        {"vault_list", Json::object(), "查看条目列表"},
        {"project_list", Json::object(), "查看项目列表"},
        {"vault_search", Json{{"query", " mail "}}, "搜索「mail」"},
        {"vault_search", Json{{"query", 3}}, "搜索「」"},
        {"vault_get", Json{{"item", ""}}, "读取 条目"},
        {"vault_get", Json{{"item", 3}, {"id", " 42 "}}, "读取 42"},
        {"vault_read_ref", Json{{"reference", "op://Mail/password"}, {"item", "x"}},
         "读取 op://Mail/password"},
        {"vault_read_ref", Json{{"reference", "  "}, {"item", "x"}}, "读取 x"},
        {"fill_login", Json{{"item_id", "Mail"}}, "代填登录 Mail"},
        {"vault_create", Json{{"title", " "}}, "新建「?」"},
        {"vault_create", Json{{"title", "Mail"}}, "新建「Mail」"},
        {"vault_edit", Json::object(), "修改 条目"},
        {"vault_delete", Json{{"selector", "Mail"}}, "删除 Mail"},
        {"project_get", Json{{"name", " shop "}, {"stage", " prod "}}, "读取 shop/prod"},
        {"project_get", Json{{"stage", "prod"}}, "读取 ?/prod"},
        {"project_capture", Json{{"name", "shop"}, {"title", "DB (prod)"}},
         "存入「DB (prod)」到 shop"},
        {"project_set_environment", Json{{"name", "shop"}, {"stage", ""}}, "建环境 shop"},
        {"project_set_variable", Json{{"name", "shop"}, {"stage", "dev"}, {"key", "DB_URL"}},
         "写入 shop/dev/DB_URL"},
        {"project_remove_variable", Json{{"name", "shop"}}, "删除变量 shop/?"},
        {"project_link_item", Json{{"name", "shop"}, {"stage", "dev"}, {"item", "Box"}},
         "挂接 Box 到 shop/dev"},
        {"project_unlink_item", Json{{"name", "shop"}, {"stage", "dev"}}, "从 shop/dev 摘掉 条目"},
    };
    for (const auto& [tool, args, expected] : cases) {
        EXPECT_EQ(mcp::describe_call(tool, args), expected) << tool << " " << args;
    }
}

// Places an executable in a directory of its own, so that each test decides whether the search
// path leads to it.
class CommandHint : public ::testing::Test {
protected:
    CommandHint() {
        std::filesystem::create_directories(bin);
        std::ofstream(exe) << "#!/bin/sh\n";
        ::chmod(exe.c_str(), 0755);
    }
    testkit::TempDir dir{testkit::short_path};
    // The space in this name is what makes the hint need quotes.
    std::filesystem::path bin = dir / "real bin";
    std::filesystem::path exe = bin / "tessaro";
};

// The short name is enough when a search-path entry leads to this very executable. The missing
// directory and the empty entry between the two colons do not end the search.
TEST_F(CommandHint, OnThePathItIsJustTheName) {
    EXPECT_EQ(mcp::command_hint_for(exe, "/nonexistent::" + bin.string()), "tessaro");
    // Links are resolved before comparing: neither the linked directory here nor the linked file
    // below has the executable's own path as text.
    std::filesystem::create_directory_symlink(bin, dir / "linked");
    EXPECT_EQ(mcp::command_hint_for(exe, (dir / "linked").string()), "tessaro");
    // A link named tessaro elsewhere on the path that leads to this executable.
    std::filesystem::create_directories(dir / "other");
    std::filesystem::create_symlink(exe, dir / "other" / "tessaro");
    EXPECT_EQ(mcp::command_hint_for(exe, (dir / "other").string()), "tessaro");
}

TEST_F(CommandHint, ElsewhereItIsTheQuotedPath) {
    // The hint holds the canonical path, and the temporary directory may itself lie behind a link,
    // so the expected text has to be resolved in the same way.
    const std::string canonical = std::filesystem::canonical(exe).string();
    EXPECT_EQ(mcp::command_hint_for(exe, "/usr/bin:/bin"), "'" + canonical + "'");
    EXPECT_EQ(mcp::command_hint_for(exe, std::nullopt), "'" + canonical + "'");

    // A path without special characters is given bare, so the quotes seen above depend on the
    // content of the path.
    const auto plain = dir / "plain";
    std::filesystem::create_directories(plain);
    std::filesystem::copy_file(exe, plain / "tessaro-cli");
    EXPECT_EQ(mcp::command_hint_for(plain / "tessaro-cli", std::nullopt),
              std::filesystem::canonical(plain / "tessaro-cli").string());

    // Inside single quotes a shell leaves the dollar sign alone, but an apostrophe would end the
    // quoting. It is therefore written as a closing quote, an escaped apostrophe and an opening
    // quote.
    const auto odd = dir / "it's $HOME";
    std::filesystem::create_directories(odd);
    std::filesystem::copy_file(exe, odd / "tessaro");
    EXPECT_EQ(mcp::command_hint_for(odd / "tessaro", std::nullopt),
              "'" + std::filesystem::canonical(dir.path()).string() + "/it'\\''s $HOME/tessaro'");

    // A file that does not exist has no canonical path, so the hint falls back to the plain name.
    EXPECT_EQ(mcp::command_hint_for(dir / "missing", std::nullopt), "tessaro");
}

// A plain string becomes an error result, which has no structuredContent; a ToolOutput becomes a
// success that carries both the text and the structured value.
TEST(Results, ErrorAndSuccessShapes) {
    EXPECT_EQ(mcp::tool_result("boom").dump(),
              R"({"content":[{"text":"boom","type":"text"}],"isError":true})");
    EXPECT_EQ(
        mcp::success_result({"t", {{"a", 1}}}).dump(),
        R"({"content":[{"text":"t","type":"text"}],"isError":false,"structuredContent":{"a":1}})");
    // The text is the same JSON indented by two spaces with sorted members; an empty array stays
    // on one line.
    const mcp::ToolOutput pretty = mcp::pretty_result({{"b", Json::array()}, {"a", {{"x", 1}}}});
    EXPECT_EQ(pretty.text, "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": []\n}");
}

TEST(Results, WriteReceipts) {
    // Filled by position: id, title, stage, key, address, warning, action. A swapped pair of
    // strings would still compile.
    ipc::CliWriteReply reply{"42", "Mail", "dev", "K", "p/dev/K", std::nullopt, "updated"};
    const mcp::ToolOutput edit = mcp::write_result("updated", reply.title, reply.id);
    EXPECT_EQ(edit.text, "updated: Mail (42)");
    EXPECT_EQ(edit.structured, Json::parse(R"({"action":"updated","id":"42","title":"Mail"})"));

    // An item that was linked instead of created gets a warning even when the reply has none: the
    // member is an empty string and the text still ends with the bare 注意: line.
    ipc::CliWriteReply linked{"7",          "DB",         std::nullopt,     std::nullopt,
                              std::nullopt, std::nullopt, "linked_existing"};
    const mcp::ToolOutput l = mcp::create_result(linked);
    EXPECT_EQ(l.text, "linked_existing: DB (7)\n注意:");
    EXPECT_EQ(l.structured,
              Json::parse(R"({"action":"linked_existing","id":"7","title":"DB","warning":""})"));

    ipc::CliWriteReply created{"8",          "API",        std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, "created"};
    // The action "created" is reported with the (ai-readable) suffix, and without a warning the
    // member is left out. The raw string needs its j delimiter because the text contains a closing
    // parenthesis followed by a quote, which would otherwise end it.
    EXPECT_EQ(mcp::create_result(created).structured,
              Json::parse(R"j({"action":"created (ai-readable)","id":"8","title":"API"})j"));
    // The same reply with a warning gains both the extra text line and the structured member.
    created.warning = "near: 9";
    const mcp::ToolOutput w = mcp::create_result(created);
    EXPECT_EQ(w.text, "created (ai-readable): API (8)\n注意:near: 9");
    EXPECT_EQ(w.structured["warning"], "near: 9");

    // With no action the receipt says updated, and with no address it uses the title. The absent
    // stage and key are left out, not written as null.
    ipc::CliWriteReply bare{"5",          "shop",       std::nullopt, std::nullopt,
                            std::nullopt, "shared now", std::nullopt};
    const mcp::ToolOutput p = mcp::project_write_result(bare);
    EXPECT_EQ(p.text, "updated: shop\n注意:shared now");
    EXPECT_EQ(
        p.structured,
        Json::parse(
            R"({"action":"updated","address":"shop","id":"5","title":"shop","warning":"shared now"})"));
    // The reply that write_result turned into "updated: Mail (42)" is named by its address here,
    // and its stage and key appear in the structured value.
    const mcp::ToolOutput full = mcp::project_write_result(reply);
    EXPECT_EQ(full.text, "updated: p/dev/K");
    EXPECT_EQ(
        full.structured,
        Json::parse(
            R"({"action":"updated","address":"p/dev/K","id":"42","key":"K","stage":"dev","title":"Mail"})"));
}

TEST(Results, ValuesThatTheSchemasWouldRefuse) {
    // JSON has no form for NaN or infinity, and the library would write null where a number is
    // expected, so both are replaced by 0.0. A finite value such as 103.4 passes unchanged.
    ipc::CliGenerateReply generated{"pw", std::nan("")};
    EXPECT_EQ(mcp::generate_result(generated).structured,
              Json::parse(R"({"entropy_bits":0.0,"password":"pw"})"));
    generated.entropy_bits = INFINITY;
    EXPECT_EQ(mcp::generate_result(generated).structured["entropy_bits"], 0.0);
    generated.entropy_bits = 103.4;
    EXPECT_EQ(mcp::generate_result(generated).structured["entropy_bits"], 103.4);
    EXPECT_EQ(mcp::generate_result(generated).text, "pw");

    ipc::CliItemDetail detail;
    detail.id = "1";
    detail.title = "Note";
    detail.kind = "secure_note";
    const Json without_body = mcp::item_detail_result(detail).structured;
    EXPECT_FALSE(without_body.contains("body"));
    // Counts the members present without a body. Unset ones are still there as null, like password
    // below; the body is the exception that is left out. A member added to the result changes this
    // number.
    EXPECT_EQ(without_body.size(), 13u);
    EXPECT_EQ(without_body["password"], nullptr);
    detail.body = {{"type", "secure_note"}, {"content", "x"}};
    EXPECT_EQ(mcp::item_detail_result(detail).structured["body"], detail.body);
}

TEST(Results, FillResolveAndStatus) {
    // Filled by position: item id, title, address of the page, queued flag, note. The note closes
    // the text and is also a member of its own.
    const mcp::ToolOutput fill =
        mcp::fill_login_result({"1", "Mail", "https://mail.example", true, "请稍候"});
    EXPECT_EQ(fill.text, "已打开 https://mail.example,Tessaro 会在页面加载后填好「Mail」。请稍候");
    EXPECT_EQ(
        fill.structured,
        Json::parse(
            R"({"item_id":"1","note":"请稍候","queued":true,"title":"Mail","url":"https://mail.example"})"));

    const mcp::ToolOutput resolved = mcp::resolve_result({"s3cret"});
    // The text is the bare value with no label, so it can be used as it is.
    EXPECT_EQ(resolved.text, "s3cret");
    EXPECT_EQ(resolved.structured, Json::parse(R"({"value":"s3cret"})"));

    // Running but locked is the state that brings a hint. The protocol version in the reply is not
    // passed on.
    const Json locked =
        mcp::status_result(ipc::StatusReply{true, false, 1}, "shop", "tessaro").structured;
    EXPECT_EQ(locked["running"], true);
    EXPECT_EQ(locked["unlocked"], false);
    EXPECT_EQ(locked["current_project"], "shop");
    EXPECT_EQ(locked["cli"], "tessaro");
    EXPECT_TRUE(locked["hint"].get<std::string>().starts_with("锁着没关系:"));
    EXPECT_FALSE(locked.contains("protocol_version"));
    const Json open =
        mcp::status_result(ipc::StatusReply{true, true, 1}, std::nullopt, "tessaro").structured;
    // Comparing the whole object shows that the hint is gone once unlocked, and that a missing
    // project is written as null, not left out.
    EXPECT_EQ(
        open,
        Json::parse(R"({"cli":"tessaro","current_project":null,"running":true,"unlocked":true})"));
    // Failing to reach the application still gives a status: running and unlocked are both false,
    // and the failure's message becomes the detail.
    const Json down =
        mcp::status_result(ipc::fail("socket 不存在:x"), std::nullopt, "tessaro").structured;
    EXPECT_EQ(
        down,
        Json::parse(
            R"({"cli":"tessaro","current_project":null,"detail":"socket 不存在:x","running":false,"unlocked":false})"));
}

}  // namespace
}  // namespace mcp_test
