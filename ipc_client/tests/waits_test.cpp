/*
 * Drives the waits for an unlock and for a remote approval, along with the wake throttle and the
 * choice of tag and wait length. A fake server answers by request type from scripted replies, the
 * last of which repeats, and a manual clock turns each sleep into an instant step. Waking the app
 * runs a small shell script that appends the link to a file. Tests then compare the order of
 * requests, the time that passed on the clock and the links recorded.
 */
#include "ipc_client/waits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "ipc_client/caller.h"
#include "ipc_client/testing/manual_wait_clock.h"
#include "ipc_client/wake.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/temp_dir/temp_dir.h"

using namespace ipc;
using namespace std::chrono_literals;
using fake_ipc::FakeReply;
using fake_ipc::FakeSocketServer;
using testkit::ScopedEnv;
using testkit::TempDir;
using Types = std::vector<std::string>;

namespace {

FakeReply status(bool unlocked) {
    return FakeReply::ok({{"running", true}, {"unlocked", unlocked}, {"protocol_version", 1}});
}

const nlohmann::json kList = {{"items", nlohmann::json::array()}, {"count", 0}};

class WaitsTest : public ::testing::Test {
protected:
    // The opener is a real executable that writes its first argument as one line, so the number of
    // lines is the number of wakes that started it.
    WaitsTest() {
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << links.string() << "\n";
        ::chmod(opener.c_str(), 0755);
        set_open_program(opener);
        // Each test starts well clear of the previous wake.
        clock.advance(std::chrono::hours(1));
        // Each fixture's clock begins at the same wall time, so a stamp left by an earlier test
        // would still look recent. Zero lies far outside the 30-second window.
        last_wake_secs() = 0;
    }
    ~WaitsTest() override { set_open_program(std::nullopt); }

    // The links the opener received; waits until `n` have arrived.
    std::vector<std::string> opened(std::size_t n) const {
        // Up to 1000 tries of 10 ms give the opener about ten real seconds. Running out returns an
        // empty list, which fails the caller's comparison.
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(links);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= n)
                return lines;
            std::this_thread::sleep_for(10ms);  // the opener is a separate process
        }
        return {};
    }
    // Counts without waiting, for tests that expect no wake. A file that was never created counts
    // as zero.
    std::size_t opened_now() const {
        std::ifstream in(links);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    // The client name and the request label are stored for the process, so the expected link is
    // built from their current values instead of fixed text.
    static std::string link(const std::optional<std::string>& remote) {
        return unlock_link(mcp_client_name(), pending_request_label(), remote);
    }

    TempDir dir{testkit::short_path};
    std::filesystem::path opener = dir / "opener";
    std::filesystem::path links = dir / "links";
    FakeSocketServer server{dir / "native.sock"};
    // The clock must be declared before its guard. Members are destroyed in reverse, so the guard
    // restores the system clock while this one still exists.
    fake_ipc::ManualWaitClock clock;
    fake_ipc::ScopedWaitClock use_clock{clock};
    // A null value unsets the variable. Even an empty one would switch wakes off, and with them
    // the waits.
    ScopedEnv no_wake{"TESSARO_MCP_NO_WAKE", nullptr};
    ScopedEnv wait_secs{"TESSARO_REMOTE_WAIT_SECS", "60"};
};

}  // namespace

TEST_F(WaitsTest, LockedThenUnlockedThenResent) {
    server.script("cli_list", {FakeReply::error("vault_locked"), FakeReply::ok(kList)});
    // Each round sleeps 500 ms and then probes. The third probe reports the unlock after 1.5 s,
    // and only then is the list request sent again.
    server.script("get_status", {status(false), status(false), status(true)});
    auto r =
        request_with_approval<CliListReply>(server.path(), kinds::CliList{}, 135, ClientTag::Cli);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(server.request_types(),
              (Types{"cli_list", "get_status", "get_status", "get_status", "cli_list"}));
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms}));
    EXPECT_EQ(opened(1), std::vector<std::string>{link(std::nullopt)});
}

TEST_F(WaitsTest, UnlockThatNeverComesEndsAfterSixtySeconds) {
    server.script("cli_list", {FakeReply::error("vault_locked")});
    // This single reply answers all the probes: 60 s at one per 500 ms makes 120. The vault stays
    // locked, so the first error comes back and nothing is resent.
    server.script("get_status", {status(false)});
    const auto start = clock.elapsed();
    auto r =
        request_with_approval<CliListReply>(server.path(), kinds::CliList{}, 135, ClientTag::Cli);
    EXPECT_EQ(r.error(), "vault_locked");
    EXPECT_EQ(clock.elapsed() - start, 60s);
    EXPECT_EQ(server.request_count(), 1u + 120u);  // one request, then a probe every 0.5 s
}

TEST_F(WaitsTest, NoWakeMeansNoWait) {
    server.script("cli_list", {FakeReply::error("vault_locked")});
    // Woken 10 s ago: the 30-second throttle holds the next wake back.
    last_wake_secs() = clock.wall_secs() - 10;
    EXPECT_EQ(
        request_with_approval<CliListReply>(server.path(), kinds::CliList{}, 135, ClientTag::Cli)
            .error(),
        "vault_locked");
    EXPECT_EQ(server.request_count(), 1u);

    // The variable counts as set even when empty. With the stamp back at zero, the throttle can no
    // longer be what stops the wake.
    ScopedEnv off("TESSARO_MCP_NO_WAKE", "");
    last_wake_secs() = 0;
    EXPECT_EQ(
        request_with_approval<CliListReply>(server.path(), kinds::CliList{}, 135, ClientTag::Cli)
            .error(),
        "vault_locked");
    // With wakes off, a pending approval is reported as vault_locked, so the caller never sees a
    // code that nobody was asked to approve.
    server.script("cli_get", {FakeReply::error("remote_pending:abc")});
    EXPECT_EQ(
        request_with_approval<CliItemDetail>(server.path(), kinds::CliGet{"x"}, 10, ClientTag::Mcp)
            .error(),
        "vault_locked");
    // Three calls made three requests, so none of them probed or polled.
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(opened_now(), 0u);
}

TEST_F(WaitsTest, ApprovalGrantedAfterPolls) {
    const nlohmann::json detail = {
        {"id", "1"}, {"title", "T"}, {"kind", "login"}, {"urls", nlohmann::json::array()}};
    server.script("cli_get", {FakeReply::error("remote_pending:abc"), FakeReply::ok(detail)});
    server.script("get_status", {status(false)});
    // Each round asks for the status first and polls second. "remote_pending" continues the wait,
    // and "remote_granted" carries no data, so the original request is sent again to fetch it.
    server.script("cli_remote_poll",
                  {FakeReply::error("remote_pending"), FakeReply::error("remote_granted")});
    auto r =
        request_with_approval<CliItemDetail>(server.path(), kinds::CliGet{"x"}, 10, ClientTag::Mcp);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().title, "T");
    EXPECT_EQ(server.request_types(), (Types{"cli_get", "get_status", "cli_remote_poll",
                                             "get_status", "cli_remote_poll", "cli_get"}));
    const auto requests = server.requests();
    // Index 2 is the first poll, and its wake_id is the part of the first error after
    // "remote_pending:".
    EXPECT_EQ(requests[2].json["wake_id"], "abc");
    EXPECT_EQ(requests[1].json["id"], "mcp");  // probes carry the caller's tag
    EXPECT_EQ(opened(1), std::vector<std::string>{link(std::string("abc"))});
}

TEST_F(WaitsTest, ApprovalOutcomes) {
    const nlohmann::json list_data = kList;
    // A poll that returns data ends the wait with that data: a resend would only meet the scripted
    // first error again. Errors other than "remote_pending" are passed on as they are. When time
    // runs out the result is "remote_waiting:" and the code without its ":again" suffix, even if
    // the code is empty. A first error that is not in this form is returned without polling.
    const struct {
        std::vector<FakeReply> polls;
        std::string first_error;
        std::string expected;  // "" when data comes back
    } cases[] = {
        {{FakeReply::error("remote_denied")}, "remote_pending:abc", "remote_denied"},
        {{FakeReply::error("remote_pending"), FakeReply::error("remote_expired")},
         "remote_pending:abc",
         "remote_expired"},
        {{FakeReply::error("internal error: boom")}, "remote_pending:abc", "internal error: boom"},
        {{FakeReply::ok(list_data)}, "remote_pending:abc", ""},
        {{FakeReply::error("remote_pending")}, "remote_pending:abc", "remote_waiting:abc"},
        {{FakeReply::error("remote_pending")}, "remote_pending:abc:again", "remote_waiting:abc"},
        {{FakeReply::error("remote_pending")}, "remote_pending::again", "remote_waiting:"},
        {{FakeReply::error("remote_denied")},
         "remote_pending",
         "remote_pending"},  // no colon: not a code
        {{FakeReply::error("remote_denied")}, "vault_locked!", "vault_locked!"},
    };
    ScopedEnv short_wait("TESSARO_REMOTE_WAIT_SECS", "3");  // clamped to 5
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_error + " -> " + c.expected);
        server.script("cli_search", {FakeReply::error(c.first_error)});
        server.script("get_status", {status(false)});
        server.script("cli_remote_poll", c.polls);
        // The clock keeps running from case to case, so the wait is measured as a difference.
        const auto start = clock.elapsed();
        auto r = request_with_approval<CliListReply>(server.path(), kinds::CliSearch{"q"}, 10,
                                                     ClientTag::Cli);
        EXPECT_EQ(r.ok() ? std::string() : r.error(), c.expected);
        if (c.expected.starts_with("remote_waiting")) {
            EXPECT_EQ(clock.elapsed() - start, 5s);
        }
    }
}

TEST_F(WaitsTest, AgainPollsWithoutWaking) {
    // The ":again" suffix means polling with the same code but opening no link.
    server.script("cli_get", {FakeReply::error("remote_pending:abc:again")});
    server.script("get_status", {status(false)});
    server.script("cli_remote_poll", {FakeReply::error("remote_denied")});
    EXPECT_EQ(
        request_with_approval<CliItemDetail>(server.path(), kinds::CliGet{"x"}, 10, ClientTag::Cli)
            .error(),
        "remote_denied");
    EXPECT_EQ(server.requests().back().json["wake_id"], "abc");
    // Give a stray opener time to show up before checking that none ran.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(opened_now(), 0u);
}

TEST_F(WaitsTest, UnlockDuringApprovalResendsAtOnceAndOnlyOnce) {
    server.script("cli_get",
                  {FakeReply::error("remote_pending:abc"), FakeReply::error("remote_pending:xyz")});
    // The first probe already reports the vault as unlocked, so the resend happens before any
    // poll.
    server.script("get_status", {status(true)});
    auto r =
        request_with_approval<CliItemDetail>(server.path(), kinds::CliGet{"x"}, 10, ClientTag::Cli);
    // The resend is pending under a new code, yet no second wait starts; otherwise the list below
    // would hold more probes or polls.
    EXPECT_EQ(r.error(), "remote_pending:xyz");  // the resend's answer stands
    EXPECT_EQ(server.request_types(), (Types{"cli_get", "get_status", "cli_get"}));
}

TEST_F(WaitsTest, WakeThrottleOnTheClock) {
    // Counting from here, a plain wake passes at 0 s, is refused at 29 s and passes again at
    // exactly 30 s. The approval goes through at 35 s, inside the window.
    EXPECT_TRUE(wake_app(std::nullopt));
    clock.advance(29s);
    EXPECT_FALSE(wake_app(std::nullopt));
    clock.advance(1s);
    EXPECT_TRUE(wake_app(std::nullopt));
    clock.advance(5s);
    EXPECT_TRUE(wake_app(std::string("r1")));  // approvals always go through...
    clock.advance(10s);
    EXPECT_FALSE(wake_app(std::nullopt));  // ...and move the window
    EXPECT_EQ(opened(3).size(), 3u);

    set_open_program(dir / "missing-opener");
    clock.advance(60s);
    EXPECT_FALSE(wake_app(std::nullopt));  // cannot start: no wake...
    // The last wake that started the opener is now 80 s old, from 35 s to 115 s, so only the
    // failed attempt 10 s ago can hold the next one back.
    clock.advance(10s);
    set_open_program(opener);
    EXPECT_FALSE(wake_app(std::nullopt));  // ...but it still counts for the throttle
}

TEST_F(WaitsTest, CallerRouting) {
    // The caller setting picks the tag: "human" sends as cli and "agent" as mcp. One scripted
    // reply serves both requests.
    server.script("cli_resolve_ref", {FakeReply::ok({{"value", "v"}})});
    {
        ScopedEnv human("TESSARO_CALLER", "human");
        ASSERT_TRUE(
            request_as_caller<ResolveReply>(server.path(), kinds::CliResolveRef{"op://a/b"}).ok());
    }
    {
        ScopedEnv agent("TESSARO_CALLER", "agent");
        ASSERT_TRUE(
            request_as_caller<ResolveReply>(server.path(), kinds::CliResolveRef{"op://a/b"}).ok());
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json["id"], "cli");
    EXPECT_TRUE(requests[0].json.contains("term"));
    EXPECT_EQ(requests[1].json["id"], "mcp");
    EXPECT_TRUE(
        requests[1].json.contains("client"));  // the agent's label, unless a name was recorded
    EXPECT_FALSE(requests[1].json.contains("term"));
}

TEST(RemoteWaitSecs, EnvironmentClampsAndClientNames) {
    // A valid number wins over the client name and is clamped to 5 to 170. A leading plus is
    // accepted, but spaces, signs below zero and trailing letters are not. 18446744073709551615
    // still fits 64 bits and clamps to 170, while one more overflows and counts as invalid. An
    // invalid value falls back to the client name, so "abc" with claude-code gives 90, and to 45
    // when the name is unknown or absent.
    const struct {
        const char* env;
        std::optional<std::string> client;
        std::uint64_t secs;
    } cases[] = {
        {"3", std::nullopt, 5},
        {"999", std::nullopt, 170},
        {"+60", std::nullopt, 60},
        {"60", "Claude Desktop", 60},
        {" 60", std::nullopt, 45},
        {"-5", std::nullopt, 45},
        {"60s", std::nullopt, 45},
        {"", std::nullopt, 45},
        {"+", std::nullopt, 45},
        {"18446744073709551616", std::nullopt, 45},
        {"18446744073709551615", std::nullopt, 170},
        {nullptr, "Claude Desktop", 90},
        {nullptr, "Cursor", 30},
        {nullptr, "Codex", 30},
        {nullptr, "windsurf-next", 30},
        {nullptr, "Some Editor", 45},
        {nullptr, std::nullopt, 45},
        {"abc", "claude-code", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        EXPECT_EQ(remote_wait_secs_for(c.env, c.client), c.secs);
    }
}
