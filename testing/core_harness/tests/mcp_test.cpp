// `tessaro mcp` against the real core while the vault is locked: a write is
// queued and applied at the unlock, reads go to the phone and end as the
// phone (or the unlock) decides, or when the wait runs out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "testing/core_harness/harness_process.h"
#include "testing/programs/process_runner.h"

namespace harness_test {
namespace {

using json = nlohmann::json;

std::string call(int id, const std::string& tool, const json& args) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}}
               .dump() +
           "\n";
}

TEST(McpAgainstALockedCore, QueuedWritesPhoneApprovalsAndTheUnlock) {
    HarnessProcess core({"--seed", "0", "--locked", "--phone", "--stdin-control"});
    ASSERT_TRUE(core.ready());
    // The phone: the first approval is left unanswered, the second denied,
    // and during the third the user unlocks on the desktop.
    std::thread user([&] {
        core.waitFor("phone ");  // the first, unanswered
        const std::string second = core.waitFor("phone ");
        core.send("deny " + second.substr(6, second.find(':') - 6));
        core.waitFor("phone ");
        core.send("unlock");
    });

    const std::string input =
        json{{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "initialize"},
             {"params",
              {{"protocolVersion", "2025-06-18"},
               {"capabilities", json::object()},
               {"clientInfo", {{"name", "harness-test"}, {"version", "1"}}}}}}
            .dump() +
        "\n" +
        call(2, "vault_create",
             {{"title", "Later"}, {"type", "password"}, {"body", {{"password", "l8r"}}}}) +
        call(3, "vault_get", {{"item", "GitHub"}}) +
        call(4, "vault_read_ref", {{"reference", "op://GitHub/username"}}) +
        call(5, "vault_get", {{"item", "Mail"}}) +
        call(6, "vault_get", {{"item", "Later"}, {"field", "password"}});
    tessaro_test::ProcessOptions o;
    o.input = input;
    o.env = {{"TESSARO_DATA_DIR", core.dataDir()},
             {"TESSARO_REMOTE_WAIT_SECS", "5"},
             {"TESSARO_MCP_NO_WAKE", std::nullopt},
             {"TESSARO_OPEN_PROGRAM", "/bin/true"}};
    const auto out = tessaro_test::run_process(tessaro_test::tessaro_path(), {"mcp"}, o);
    user.join();
    ASSERT_EQ(out.exit_code, 0) << out.err;
    std::vector<json> replies;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(json::parse(line));
    ASSERT_EQ(replies.size(), 6u) << out.out;
    const auto text = [&](size_t i) {
        return replies[i]["result"]["content"][0]["text"].get<std::string>();
    };

    const json queued = replies[1]["result"];
    ASSERT_EQ(queued["isError"], false) << queued.dump();
    EXPECT_EQ(queued["structuredContent"]["action"], "queued");
    EXPECT_EQ(queued["structuredContent"]["title"], "Later");
    EXPECT_TRUE(queued["structuredContent"]["id"].get<std::string>().starts_with("inbox:"));

    EXPECT_EQ(replies[2]["result"]["isError"], true);
    EXPECT_TRUE(text(2).starts_with("remote_waiting: ")) << text(2);
    EXPECT_EQ(replies[3]["result"]["isError"], true);
    EXPECT_TRUE(text(3).starts_with("remote_denied: ")) << text(3);

    // Unlocked while it waited: the read is sent again and answered.
    const json mail = replies[4]["result"];
    EXPECT_EQ(mail["isError"], false) << mail.dump();
    EXPECT_EQ(mail["structuredContent"]["username"], "me@example.com");
    EXPECT_EQ(mail["structuredContent"]["ai_use_only"], true);

    // The queued write was applied at that unlock, once.
    EXPECT_EQ(core.waitFor("inbox "), "inbox saved Later: created");
    EXPECT_EQ(replies[5]["result"]["isError"], false) << replies[5].dump();
    EXPECT_EQ(replies[5]["result"]["structuredContent"]["selected_field_value"], "l8r");
}

}  // namespace
}  // namespace harness_test
