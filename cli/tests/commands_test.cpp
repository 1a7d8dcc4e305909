// The socket commands against hand-built replies: what goes on the wire, what
// is printed, and the failures with their codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/commands/requests.h"
#include "cli/tests/cli_harness.h"

namespace cli::testing {
namespace {

using nlohmann::json;

// Takes username and urls as json so that a caller can pass null or an array directly. The id
// follows from the title: "GitHub" becomes "id-GitHub".
json item(std::string title, json username, json urls, std::string kind = "login") {
    return {{"id", "id-" + title},   {"title", title},      {"kind", kind},
            {"username", username},  {"urls", urls},        {"updated_at", -1},
            {"tags", json::array()}, {"ai_readable", false}};
}

TEST(Status, PrintsThreeLinesOrOneCompactObject) {
    const auto status = data({{"running", true}, {"unlocked", false}, {"protocol_version", 7}});
    const ToolRun text = run_tool({"status"}, replies({status}));
    EXPECT_EQ(text.out, "running: true\nunlocked: false\nprotocol: v7\n");
    // The log holds ordered_json, whose dump keeps members in insertion order. Comparing the text
    // therefore pins the order of the members as well as their values, here and in the tests
    // below.
    EXPECT_EQ(text.requests[0]["request"].dump(), R"({"type":"get_status"})");
    EXPECT_EQ(text.requests[0]["tag"], "cli");
    EXPECT_EQ(text.requests[0]["timeout"], 10);
    // The reply's error text reaches the error stream unchanged behind the "tessaro: " prefix,
    // with exit code 1 and nothing on standard output.
    const ToolRun down =
        run_tool({"status"}, replies({error("socket 不存在:/x — Tessaro 桌面 app 没跑或没解锁")}));
    EXPECT_EQ(down.code, 1);
    EXPECT_EQ(down.out, "");
    EXPECT_EQ(down.err, "tessaro: socket 不存在:/x — Tessaro 桌面 app 没跑或没解锁\n");
}

TEST(List, AlignsByBytesPadsByCharactersAndCutsLongTitles) {
    // At 60 bytes this is longer than the 40-column title field, yet its 20 characters fit. It
    // must come out whole, followed by 20 spaces of padding.
    const std::string cjk_title = "一二三四五六七八九十一二三四五六七八九十";  // 20 chars, 60 bytes
    // One character over the 40 that fit: the row keeps 39 of them and adds an ellipsis, which
    // makes 40 again. The title of 40 F's further down sits exactly on the limit and stays whole.
    const std::string long_title(41, 'T');
    // Usernames are padded to 30 characters but not cut, so these 35 push the URL of their row to
    // the right.
    const std::string long_user(35, 'u');
    const auto reply =
        data({{"items", json::array({item(cjk_title, nullptr, json::array()),
                                     item(long_title, long_user, {"https://a", "https://b"}),
                                     item(std::string(40, 'F'), "bob", json::array(), "api")})},
              {"count", 3}});
    const ToolRun r = run_tool({"list", "--kind", "login"}, replies({reply}));
    ASSERT_EQ(r.code, 0) << r.err;
    // The kind only travels in the request. The reply also holds an "api" item, and its row is
    // still printed, so the tool does not filter the answer a second time.
    EXPECT_EQ(r.requests[0]["request"].dump(), R"({"type":"cli_list","kind":"login"})");
    // A null username and an empty URL list each print as "-", and an item with several URLs shows
    // only the first. Every column but the last is padded and followed by two spaces.
    const std::string expected =
        "KIND   TITLE" + std::string(35, ' ') + "  USERNAME" + std::string(22, ' ') + "  URL\n" +
        "login  " + cjk_title + std::string(20, ' ') + "  -" + std::string(29, ' ') + "  -\n" +
        "login  " + std::string(39, 'T') + "…  " + long_user + "  https://a\n" + "api    " +
        std::string(40, 'F') + "  bob" + std::string(27, ' ') + "  -\n";
    EXPECT_EQ(r.out, expected);
}

// An empty result is a sentence in text form but a plain [] with --json, so a program reading the
// output still gets a valid array.
TEST(List, EmptyListsAndJsonForm) {
    const auto empty = data({{"items", json::array()}, {"count", 0}});
    EXPECT_EQ(run_tool({"list"}, replies({empty})).out, "(没有条目)\n");
    EXPECT_EQ(run_tool({"search", "zzz", "--json"}, replies({empty})).out, "[]\n");
    const ToolRun none = run_tool({"list"}, replies({empty}));
    EXPECT_EQ(none.requests[0]["request"].dump(), R"({"type":"cli_list","kind":null})");
    // Members in declaration order, whatever order the reply used.
    const auto reply = data({{"items", json::array({{{"ai_readable", true},
                                                     {"urls", {"u"}},
                                                     {"id", "1"},
                                                     {"title", "T"},
                                                     {"kind", "login"},
                                                     {"updated_at", 5}}})},
                             {"count", 1}});
    // The reply leaves out username and tags. The output still has both, as null and as an empty
    // array, so each printed object has the same members.
    const ToolRun js = run_tool({"search", "t", "--json"}, replies({reply}));
    EXPECT_EQ(
        js.out,
        "[\n  {\n    \"id\": \"1\",\n    \"title\": \"T\",\n    \"kind\": \"login\",\n"
        "    \"username\": null,\n    \"urls\": [\n      \"u\"\n    ],\n    \"updated_at\": 5,\n"
        "    \"tags\": [],\n    \"ai_readable\": true\n  }\n]\n");
    EXPECT_EQ(js.requests[0]["request"].dump(), R"({"type":"cli_search","query":"t"})");
}

// Walks through the forms of the answer by precedence. A selected value is printed bare even with
// --json, a selected field without a value is an error, and only with no selected field do the
// JSON and text forms apply.
TEST(Get, DecidesBetweenValueFieldEmptyJsonAndText) {
    const ToolRun value = run_tool({"get", "gh", "--field", "password", "--json"},
                                   replies({data({{"id", "1"},
                                                  {"title", "gh"},
                                                  {"kind", "login"},
                                                  {"urls", json::array()},
                                                  {"selected_field", "password"},
                                                  {"selected_field_value", "s3cret"}})}));
    EXPECT_EQ(value.out, "s3cret\n");
    EXPECT_EQ(value.requests[0]["request"].dump(),
              R"({"type":"cli_get","selector":"gh","field":"password"})");

    // The reply names the selected field but carries no value for it. That ends with exit code 1
    // and field_empty, so a script cannot mistake a missing value for an empty line.
    const ToolRun empty =
        run_tool({"get", "gh", "--field", "notes"}, replies({data({{"id", "1"},
                                                                   {"title", "gh"},
                                                                   {"kind", "login"},
                                                                   {"urls", json::array()},
                                                                   {"selected_field", "notes"}})}));
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.err, "tessaro: field_empty: notes\n");
    EXPECT_EQ(empty.out, "");

    // Two letters of the password take two bytes each, so it is 10 bytes long but has to be
    // reported as 8 characters. The text form gives only the lengths of the password and the seed,
    // never their content.
    const json detail = {{"id", "1"},
                         {"title", "gh"},
                         {"kind", "login"},
                         {"username", "me"},
                         {"password", "pässwörd"},
                         {"urls", {"https://a", "https://b"}},
                         {"totp_seed", "JBSWY3DPEHPK3PXP"},
                         {"notes", "line1\nline2"}};
    EXPECT_EQ(run_tool({"get", "gh"}, replies({data(detail)})).out,
              "id:       1\ntitle:    gh\nkind:     login\nusername: me\n"
              "password: 8 chars(用 --field=password 取明文)\nurl:      https://a, https://b\n"
              "totp:     [seed 16 字节,用 --field totp 取当前验证码]\nnotes:    line1\nline2\n");
    // There is no password in this reply, but ai_use_only is set, so the password line explains
    // that the value can be used through run without being seen.
    json use_only = {{"id", "1"},
                     {"title", "gh"},
                     {"kind", "login"},
                     {"urls", json::array()},
                     {"ai_use_only", true}};
    EXPECT_EQ(run_tool({"get", "gh"}, replies({data(use_only)})).out,
              "id:       1\ntitle:    gh\nkind:     login\n"
              "password: (可用不可见 —— 用 tessaro run <条目> -- <命令> 注入)\n");
    // Here --json stands before the command name, while other tests put it last; both places have
    // to work.
    const std::string js = run_tool({"--json", "get", "gh"}, replies({data(detail)})).out;
    const std::vector<std::string> order = {
        "id",   "title",     "kind",        "username",       "password",
        "urls", "totp_seed", "notes",       "selected_field", "selected_field_value",
        "body", "tags",      "ai_readable", "ai_use_only"};
    // Each search starts where the previous name was found, so a member that is printed too early
    // is missed and the assertion names it.
    size_t pos = 0;
    for (const std::string& name : order) {
        const size_t at = js.find("\"" + name + "\":", pos);
        ASSERT_NE(at, std::string::npos) << name;
        pos = at;
    }
    // Members the reply did not send are printed as null instead of being left out.
    EXPECT_NE(js.find("\"body\": null"), std::string::npos);
}

TEST(Read, PrintsTheBareValueForAgentsWithTheMcpTag) {
    nlohmann::json script = replies({data({{"value", "v@l"}})});
    // This member of the script makes the scripted services treat the caller as an agent, which
    // shows up below as the "mcp" tag. Without it the tag is "cli".
    script["agent"] = true;
    const ToolRun r = run_tool({"read", "op://vault/item/field", "--json"}, script);
    // --json has no effect on read: the value comes out bare with one newline, so it can be used
    // directly in a shell substitution.
    EXPECT_EQ(r.out, "v@l\n");
    EXPECT_EQ(r.requests[0]["tag"], "mcp");
    EXPECT_EQ(r.requests[0]["timeout"], 10);
    EXPECT_EQ(r.requests[0]["request"].dump(),
              R"({"type":"cli_resolve_ref","reference":"op://vault/item/field"})");
}

// An agent caller sees only the items opened to AI; when that leaves it with nothing, the
// error stream says why and how a person reads the rest. A person, or an agent that got what it
// asked for, sees no such note; the output itself stays as it was.
TEST(HiddenItems, AnAgentLeftWithNothingIsToldWhy) {
    const auto empty = data({{"items", json::array()}, {"count", 0}});
    const auto one =
        data({{"items", json::array({item("GitHub", "ann", json::array())})}, {"count", 1}});
    // The test process's own folder (its TMPDIR) holds the template.
    const std::string tmpl = (std::filesystem::temp_directory_path() / "hidden.tmpl").string();
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before inject opens it.
    std::ofstream(tmpl) << "token={{ op://Private/GitHub/password }}\n";
    struct Case {
        std::vector<std::string> args;
        json reply;
        bool agent;
        bool note;
    };
    // The last two members say whether the caller is an agent and whether the note is expected. A
    // not_found with more text after it counts like the bare word. An agent that got an item, or
    // whose selector was ambiguous, gets no note, and neither does a person with the very same
    // replies.
    const std::vector<Case> cases = {
        {{"list"}, empty, true, true},
        {{"search", "git", "--json"}, empty, true, true},
        {{"get", "GitHub"}, error("not_found"), true, true},
        {{"get", "GitHub"}, error("not_found: that item is not linked to stage qa"), true, true},
        {{"read", "op://Private/GitHub/password"}, error("not_found"), true, true},
        {{"run", "GitHub", "--", "true"}, error("not_found"), true, true},
        {{"inject", "--in", tmpl}, error("not_found"), true, true},
        {{"inject", "--in", tmpl}, error("not_found"), false, false},
        {{"list"}, one, true, false},
        {{"list"}, empty, false, false},
        {{"get", "GitHub"}, error("not_found"), false, false},
        {{"get", "GitHub"}, error("ambiguous"), true, false},
    };
    for (const Case& c : cases) {
        json script = replies({c.reply});
        script["agent"] = c.agent;
        const ToolRun r = run_tool(c.args, script);
        const std::string what = c.args[0] + (c.agent ? " as agent" : " as person");
        // Looks for the wording that belongs to a missing terminal, the cause these scripted runs
        // report. The other causes have their own test below.
        const bool noted = r.err.find(
                               "counts as an AI assistant because its standard input is "
                               "not a terminal") != std::string::npos;
        EXPECT_EQ(noted, c.note) << what << ": " << r.err;
        // The advice and the Chinese text are checked only where a note is due, so the message has
        // to carry both languages.
        if (c.note) {
            EXPECT_NE(r.err.find("run the command yourself at a terminal"), std::string::npos);
            EXPECT_NE(r.err.find("这条命令被当作 AI 助手"), std::string::npos) << what;
        }
    }
    // The rule itself is unchanged: the empty list still prints as before.
    json script = replies({empty});
    script["agent"] = true;
    // The note goes to the error stream only. Standard output is the same sentence that a person
    // gets for an empty list.
    EXPECT_EQ(run_tool({"list"}, script).out, "(没有条目)\n");
}

// Calls the function that builds the note directly, because the runs above only ever produce the
// missing-terminal cause.
TEST(HiddenItems, TheNoteNamesWhyTheCallerCountsAsAnAgent) {
    EXPECT_NE(hidden_from_agent_note(ipc::AgentCause::told).find("TESSARO_CALLER=agent is set"),
              std::string::npos);
    EXPECT_NE(hidden_from_agent_note(ipc::AgentCause::claude_code).find("Claude Code"),
              std::string::npos);
    EXPECT_NE(hidden_from_agent_note(ipc::AgentCause::no_terminal).find("not a terminal"),
              std::string::npos);
}

// Running a command counts as a read: it uses the 10-second limit and carries the caller's own
// tag, unlike the writes below, which wait 135 seconds and are tagged "cli" even for an agent.
TEST(Run, SendsEveryRequestWithTheShortTimeOutAndTheCallersTag) {
    const json field = data({{"id", "1"},
                             {"title", "t"},
                             {"kind", "login"},
                             {"urls", json::array()},
                             {"selected_field", "password"},
                             {"selected_field_value", "v"}});
    for (const bool agent : {false, true}) {
        json script = replies({field});
        script["agent"] = agent;
        const ToolRun r = run_tool({"run", "gh", "--", "true"}, script);
        EXPECT_EQ(r.code, 0) << r.err;
        // Stops the test before the log is indexed, and also shows that fetching the value takes
        // exactly one request.
        ASSERT_EQ(r.requests.size(), 1u);
        EXPECT_EQ(r.requests[0]["timeout"], 10);
        EXPECT_EQ(r.requests[0]["tag"], agent ? "mcp" : "cli");
    }
}

TEST(Writes, SendNullsForAbsentOptionsAndPrintOneLine) {
    // The title holds quotes and a backslash so that the two output forms differ: text prints it
    // as it is, JSON has to escape it.
    const auto reply = data({{"id", "u1"}, {"title", "a \"q\" \\"}, {"warning", "w"}});
    const ToolRun create = run_tool({"create", "a"}, replies({reply}));
    // create sends every option it knows, with null for each one not given. The project changes
    // further down do the opposite and leave such members out.
    EXPECT_EQ(
        create.requests[0]["request"].dump(),
        R"({"type":"cli_create","title":"a","username":null,"password":null,"url":null,"notes":null})");
    EXPECT_EQ(create.requests[0]["tag"], "cli");
    EXPECT_EQ(create.requests[0]["timeout"], 135);
    EXPECT_EQ(create.out, "已创建:a \"q\" \\ (u1)\n");
    // The warning goes to the error stream, apart from the result line.
    EXPECT_EQ(create.err, "注意:w\n");
    nlohmann::json agent = replies({reply});
    agent["agent"] = true;
    // The empty last argument must arrive as "", which is a value, and not as null. The field name
    // keeps the capitals it was typed with.
    const ToolRun edit = run_tool({"edit", "a", "PassWord", ""}, agent);
    EXPECT_EQ(edit.requests[0]["request"].dump(),
              R"({"type":"cli_update","selector":"a","field":"PassWord","value":""})");
    EXPECT_EQ(edit.requests[0]["tag"], "cli");
    EXPECT_EQ(edit.out, "已更新:a \"q\" \\ · PassWord (u1)\n");
    // The JSON form is one compact line with only id and title. The warning stays on the error
    // stream, so the output can still be parsed.
    const ToolRun del = run_tool({"delete", "a", "--json"}, replies({reply}));
    EXPECT_EQ(del.out, "{\"id\":\"u1\",\"title\":\"a \\\"q\\\" \\\\\"}\n");
    EXPECT_EQ(del.err, "注意:w\n");
    // No warning, nothing on the error stream.
    EXPECT_EQ(run_tool({"create", "a"}, replies({data({{"id", "u1"}, {"title", "a"}})})).err, "");
    EXPECT_EQ(run_tool({"delete", "a"}, replies({error("ambiguous")})).err, "tessaro: ambiguous\n");
}

TEST(Generate, SendsAllSixChoicesAndPrintsJsonInOrder) {
    const auto reply = data({{"password", "p\"w\\中"}, {"entropy_bits", 80}});
    const ToolRun plain = run_tool({"generate"}, replies({reply}));
    // Without options all six choices go out as null, which leaves the defaults to the
    // application.
    EXPECT_EQ(
        plain.requests[0]["request"].dump(),
        R"({"type":"cli_generate","length":null,"lowercase":null,"uppercase":null,"digits":null,"symbols":null,"exclude_ambiguous":null})");
    EXPECT_EQ(plain.out, "p\"w\\中\n");
    // Each flag sets just its own member: --no-symbols sends false, --exclude-ambiguous sends
    // true, -l sends the number 32, and the other three remain null.
    const ToolRun js =
        run_tool({"generate", "-l", "32", "--no-symbols", "--exclude-ambiguous", "--json"},
                 replies({reply}));
    EXPECT_EQ(
        js.requests[0]["request"].dump(),
        R"({"type":"cli_generate","length":32,"lowercase":null,"uppercase":null,"digits":null,"symbols":false,"exclude_ambiguous":true})");
    // The reply has the integer 80, but the output must read 80.0 because the entropy is printed
    // as a floating-point number. Quotes and backslashes are escaped, while the Chinese character
    // stays as UTF-8.
    EXPECT_EQ(js.out, "{\"entropy_bits\":80.0,\"password\":\"p\\\"w\\\\中\"}\n");
    const auto fraction = data({{"password", "x"}, {"entropy_bits", 131.09}});
    EXPECT_EQ(run_tool({"generate", "--json"}, replies({fraction})).out,
              "{\"entropy_bits\":131.09,\"password\":\"x\"}\n");
}

TEST(Project, ListAndGetText) {
    // The dev stage has no keys member at all. It is still listed, as a name with nothing after
    // the colon and its space.
    const auto list = data(
        {{"items",
          json::array(
              {{{"id", "p"},
                {"title", "marlop"},
                {"ai_readable", true},
                {"stages",
                 json::array({{{"stage", "production"}, {"protected", false}, {"keys", {"A", "B"}}},
                              {{"stage", "dev"}, {"protected", false}}})}}})},
         {"count", 1}});
    EXPECT_EQ(run_tool({"project", "list"}, replies({list})).out,
              "marlop [AI]\n  production: A B\n  dev: \n");
    EXPECT_EQ(
        run_tool({"project", "list"}, replies({data({{"items", json::array()}, {"count", 0}})}))
            .out,
        "(没有项目)\n");
    // The list reply has no repo and no version, and the JSON form fills them in as null and 0.
    const std::string js = run_tool({"project", "list", "--json"}, replies({list})).out;
    EXPECT_NE(js.find("\"repo\": null,\n    \"ai_readable\": true,\n    \"version\": 0"),
              std::string::npos)
        << js;

    // The variables cover the different states: no value, secret, a reference that has a value,
    // and unset here but set in other stages. Of the two links, one has a title and the other has
    // none, which prints as broken.
    const auto get =
        data({{"project_id", "p"},
              {"project", "marlop"},
              {"stage", "production"},
              {"base_url", "https://m"},
              {"variables",
               json::array(
                   {{{"key", "PLAIN"}},
                    {{"key", "SECRET"}, {"secret", true}},
                    {{"key", "DB"},
                     {"value", "pg://"},
                     {"ref_item_id", "i"},
                     {"ref_field", "connection_string"}},
                    {{"key", "GONE"}, {"error", "unset"}, {"also_set_in", {"staging", "test"}}}})},
              {"links", json::array({{{"item_id", "i1"}, {"label", "部署机"}, {"title", "box"}},
                                     {{"item_id", "i2"}, {"label", "admin"}}})}});
    const ToolRun text = run_tool({"project", "get", "marlop", "prod"}, replies({get}));
    // The stage goes out as typed, "prod", and the heading shows the "production" of the reply.
    // Turning a short name into the full one is thus left to the application.
    EXPECT_EQ(text.requests[0]["request"].dump(),
              R"({"type":"project_get","name":"marlop","stage":"prod","with_values":false})");
    // DB has a value in the reply, yet the text shows only the hint. What is printed depends on
    // the --values flag and not merely on what came back.
    EXPECT_EQ(
        text.out,
        "marlop · production\nbase_url: https://m\nPLAIN=(用 --values 看值)\nSECRET=••••••\n"
        "DB=(用 --values 看值)  ← ref:connection_string\nGONE=<unset>  ← 值在 staging / test 里\n"
        "关联条目:\n  部署机: box [?] i1\n  admin: <断链> i2\n");
    const ToolRun values =
        run_tool({"project", "get", "marlop", "prod", "--values"}, replies({get}));
    EXPECT_NE(values.out.find("DB=pg://  ← ref:connection_string\n"), std::string::npos);
}

TEST(Project, ExportFailsWithCodeTwoOrWritesAnEnvFile) {
    // Of the three variables only B and C are failures. A is marked unset, which export tolerates,
    // while B has neither a value nor an error, and C has an error of another kind, which is shown
    // in brackets.
    const auto failing =
        data({{"project_id", "p"},
              {"project", "m"},
              {"stage", "s"},
              {"variables", json::array({{{"key", "A"}, {"error", "unset"}},
                                         {{"key", "B"}},
                                         {{"key", "C"}, {"error", "broken_ref"}}})}});
    const ToolRun f = run_tool({"project", "export", "m", "s"}, replies({failing}));
    // Exit code 2 sets unresolved variables apart from the ordinary failures with code 1. Standard
    // output stays empty, so a redirected file never holds half an environment.
    EXPECT_EQ(f.code, 2);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "tessaro: 有变量解析失败:B, C(broken_ref)\n");
    // An unset variable is left out of the file, but an empty value is kept and written as "". A
    // value with a space is quoted, a plain word is not, and the secret D is written in full.
    const auto ok =
        data({{"project_id", "p"},
              {"project", "m"},
              {"stage", "s"},
              {"variables", json::array({{{"key", "A"}, {"value", "x y"}},
                                         {{"key", "B"}, {"value", ""}},
                                         {{"key", "C"}, {"error", "unset"}},
                                         {{"key", "D"}, {"value", "plain"}, {"secret", true}}})}});
    // export ignores --json and writes the same env format, and its request asks for the values
    // without any flag from the user.
    const ToolRun e = run_tool({"project", "export", "m", "s", "--json"}, replies({ok}));
    EXPECT_EQ(e.out, "# Tessaro · m · s\nA=\"x y\"\nB=\"\"\nD=plain\n");
    EXPECT_EQ(e.requests[0]["request"].dump(),
              R"({"type":"project_get","name":"m","stage":"s","with_values":true})");
}

TEST(Project, ChangesSendOnlyTheGivenMembers) {
    const auto write = data({{"id", "p"}, {"title", "marlop"}});
    // When the reply has an address, the result line shows it in place of title and key. The
    // warning here follows on standard output, whereas create and delete send it to the error
    // stream.
    const auto with_address = data({{"id", "p"},
                                    {"title", "marlop"},
                                    {"address", "marlop/staging/DB"},
                                    {"warning", "looks stage-specific"}});
    struct Case {
        std::vector<std::string> args;
        json reply;
        std::string request, out;
    };
    // Options that were not given are absent from the request, not null. --plain becomes
    // "secret":false, a link without a label uses the item's name as its label, and a duration
    // without a unit, such as 90, is taken as seconds.
    const std::vector<Case> cases = {
        {{"project", "set", "marlop", "DB", "--stage", "staging", "--value", "x"},
         with_address,
         R"({"type":"project_set_var","name":"marlop","key":"DB","stage":"staging","literal":"x"})",
         "已设置:marlop/staging/DB\n注意:looks stage-specific\n"},
        {{"project", "set", "marlop", "T", "--ref", "订单库", "--field", "connection_string",
          "--plain", "--description", "d"},
         write,
         R"({"type":"project_set_var","name":"marlop","key":"T","ref_item":"订单库","ref_field":"connection_string","secret":false,"description":"d"})",
         "已设置:marlop · T\n"},
        {{"project", "unset", "marlop", "T"},
         write,
         R"({"type":"project_remove_var","name":"marlop","key":"T"})",
         "已删除:marlop · T\n"},
        {{"project", "link", "marlop", "production", "部署机"},
         write,
         R"({"type":"project_link","name":"marlop","stage":"production","item":"部署机","label":"部署机"})",
         "已关联:marlop\n"},
        {{"project", "unlink", "marlop", "production", "x"},
         write,
         R"({"type":"project_unlink","name":"marlop","stage":"production","item":"x"})",
         "已取消关联: ← marlop\n"},
        {{"project", "env", "marlop", "staging"},
         write,
         R"({"type":"project_set_env","name":"marlop","stage":"staging"})",
         "已设置环境:marlop · staging\n"},
        {{"project", "open", "marlop", "production", "--for", "90"},
         data({{"project", "marlop"}, {"stage", "production"}, {"until", 1}}),
         R"({"type":"project_grant","name":"marlop","stage":"production","seconds":90})",
         "已临时开放 marlop · production,1 分钟后自动关闭(锁定 / 退出 Tessaro 也会关闭)\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run_tool(c.args, replies({c.reply}));
        EXPECT_EQ(r.code, 0) << r.err;
        // The size check comes first because the lines after it index the log.
        ASSERT_EQ(r.requests.size(), 1u);
        EXPECT_EQ(r.requests[0]["request"].dump(), c.request);
        EXPECT_EQ(r.requests[0]["tag"], "cli");
        EXPECT_EQ(r.requests[0]["timeout"], 135);
        EXPECT_EQ(r.out, c.out);
    }
    // No reply is scripted because the command has to fail on its own: setting a variable needs
    // either a value or a reference together with a field.
    const ToolRun none = run_tool({"project", "set", "marlop", "T"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "tessaro: 需要 --value 或 --ref + --field\n");
    // The duration is joined with "=" so that its leading minus sign stays part of the value. It
    // is rejected before anything is sent, which the empty request log confirms.
    const ToolRun bad = run_tool({"project", "open", "m", "s", "--for=-5m"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "tessaro: 时长格式不对:-5m(如 30m / 2h)\n");
    EXPECT_TRUE(bad.requests.empty());
}

}  // namespace
}  // namespace cli::testing
