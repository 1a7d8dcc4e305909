/*
 * Checks how a process identifies its caller, from the agent-or-human decision to the label, id,
 * project hint and unlock link. The inputs are environment variables, set through scoped guards,
 * and names stored for the whole process.
 */
#include "ipc_client/caller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ipc_client/wake.h"
#include "testing/temp_dir/temp_dir.h"

using namespace ipc;
using testkit::ScopedEnv;

TEST(Caller, AgentClassification) {
    ScopedEnv no_claude("CLAUDECODE", nullptr);
    // The terminal check is the last resort, so its expected result follows the stdin the test was
    // started with.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    // An exact "agent" or "human" decides first, even against CLAUDECODE=1. "Agent" does not match
    // and falls through. CLAUDECODE counts as set when it is empty.
    const struct {
        const char* caller;
        const char* claudecode;
        bool agent;
    } cases[] = {
        {"agent", nullptr, true}, {"human", "1", false}, {"Agent", nullptr, !terminal},
        {nullptr, "", true},      {"other", "x", true},  {nullptr, nullptr, !terminal},
    };
    for (const auto& c : cases) {
        ScopedEnv caller("TESSARO_CALLER", c.caller);
        ScopedEnv claude("CLAUDECODE", c.claudecode);
        EXPECT_EQ(caller_is_agent(), c.agent) << (c.caller ? c.caller : "-");
    }
}

TEST(Caller, LabelAndId) {
    {
        ScopedEnv claude("CLAUDECODE", "");
        EXPECT_EQ(caller_label(), "Claude Code(终端 run)");
    }
    ScopedEnv claude("CLAUDECODE", nullptr);
    EXPECT_EQ(caller_label(), "终端脚本(run)");
    {
        ScopedEnv session("TERM_SESSION_ID", nullptr);
        // Without a session the colon stays, so the id keeps its two-part form.
        EXPECT_EQ(caller_id(), std::to_string(::getppid()) + ":");
    }
    ScopedEnv session("TERM_SESSION_ID", "w1t0p0:ABC");
    EXPECT_EQ(caller_id(), std::to_string(::getppid()) + ":w1t0p0:ABC");
    EXPECT_EQ(home_not_found_message(), "找不到用户 home 目录");
}

TEST(Caller, ProjectHint) {
    const std::string seventy(70, 'x');
    std::string chinese;
    for (int i = 0; i < 70; ++i)
        chinese += "项";
    // The character takes three bytes, so a cut at 64 bytes would keep 21 of them and a broken
    // one.
    std::string chinese64;
    for (int i = 0; i < 64; ++i)
        chinese64 += "项";
    const struct {
        std::string cwd;
        std::optional<std::string> hint;
    } cases[] = {
        {"/home/u/tessaro", "tessaro"},
        {"/", std::nullopt},
        {"/home/u/" + seventy, std::string(64, 'x')},
        {"/w/" + chinese, chinese64},  // cut by characters, not bytes
        {"/w/a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(project_hint_for(c.cwd), c.hint) << c.cwd;
}

TEST(Wake, LinkAndEncoding) {
    EXPECT_EQ(url_encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(url_encode("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(url_encode("中"), "%E4%B8%AD");
    EXPECT_EQ(
        unlock_link(std::string("Claude Desktop"), std::string("read a/b"), std::string("r1")),
        "tessaro://unlock?source=mcp&client=Claude%20Desktop&request=read%20a%2Fb&remote=r1");
    EXPECT_EQ(unlock_link(std::nullopt, std::nullopt, std::nullopt), "tessaro://unlock?source=mcp");
    // An absent value drops its parameter, while an empty one keeps the parameter with nothing
    // after the equals sign.
    EXPECT_EQ(unlock_link(std::nullopt, std::string(), std::string()),
              "tessaro://unlock?source=mcp&request=&remote=");
}

TEST(Caller, ClientNameIsStoredOnce) {
    // The result is not checked: a name offered earlier in the process would win, so the test
    // compares with whatever is stored.
    offer_mcp_client_name("first");
    const auto stored = mcp_client_name();
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(offer_mcp_client_name("second"));
    EXPECT_EQ(mcp_client_name(), stored);

    set_pending_request_label(std::string("read a/b"));
    EXPECT_EQ(pending_request_label(), "read a/b");
    set_pending_request_label(std::nullopt);
    EXPECT_FALSE(pending_request_label().has_value());
}
