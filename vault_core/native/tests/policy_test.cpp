// Who waits for the desktop, and what the desktop's answers do: write
// confirmations, terminal read confirmations and their grant, expiry on the
// clock, the external-mutation flag, AI requests, and phone approvals.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <set>

#include "testing/fake_socket_server/test_support.h"
#include "testing/programs/test_programs.h"
#include "vault_core/native/cli_confirm_queue.h"
#include "vault_core/native/peer_identity.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/native/tests/native_test_support.h"

namespace core::native::testing {
namespace {

using namespace ipc::kinds;

using PolicyTest = NativeServerTest;

// Sends each kind of write on another thread, checks the dialog it raises, allows it and checks
// what follows. If one of these writes did not wait, nextConfirm would find nothing and the test
// would stop there.
TEST_F(PolicyTest, TerminalWritesWaitForTheDesktopWithTheRightDialog) {
    struct Case {
        ipc::NativeRequestKind kind;
        std::string op;
        std::string detail;
    };
    // Secret values must not appear in the dialog. hunter2 is reduced to "with a password" and
    // neither hunter3 nor the variable's value abc is shown, while the new url, which is no
    // secret, is given in full.
    const std::vector<Case> cases = {
        {CliCreate{"GitHub", "alice", "hunter2", "https://github.com"}, "create",
         "Create the item “GitHub”, user name “alice”, address “https://github.com”, with a "
         "password"},
        {CliUpdate{"GitHub", "password", "hunter3"}, "edit",
         "Change the field “password” of “GitHub”"},
        {CliUpdate{"GitHub", "url", "https://x.test"}, "edit",
         "Change the field “url” of “GitHub” to “https://x.test”"},
        {CliDelete{"GitHub"}, "delete", "Move “GitHub” to the trash"},
        {ProjectSetVar{"shop", "API_KEY", "production", "abc"}, "project_set_var",
         "Set the variable “API_KEY” of project “shop” for stage “production”"},
        {ProjectUnlink{"shop", "staging", "db"}, "project_unlink",
         "Unlink “db” from the stage “staging” of project “shop”"},
    };
    // Each case runs to its end before the next one starts. The index of a case, &c -
    // cases.data(), is then the number of writes already done: 2 while the third case waits.
    for (const auto& c : cases) {
        auto reply = callAsync<ipc::CliWriteReply>(c.kind);
        const auto confirm = nextConfirm();
        ASSERT_TRUE(confirm) << ipc::kind_type(c.kind);
        EXPECT_EQ(confirm->op, c.op);
        EXPECT_EQ(confirm->detail, c.detail);
        // Nothing is written before the answer.
        EXPECT_EQ(access->calls().size(), size_t(&c - cases.data()));
        // Reading the flag also clears it, so false here shows that the previous case left nothing
        // behind and that a waiting write does not count as a change.
        EXPECT_FALSE(service->takeExternalMutation());
        service->resolveCliConfirm(confirm->id, true);
        // Wait for the reply before checking the flag: the write happens on a server thread, and
        // the check could otherwise run ahead of it.
        const auto r = reply.get();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(service->takeExternalMutation());
        EXPECT_FALSE(service->takeExternalMutation());  // once
    }
    for (const auto& call : access->calls())
        EXPECT_EQ(call.caller.kind, vault_access::CallerKind::terminal);
}

// Checks a refusal from both sides: the client gets the denied code, and neither the item layer
// nor the mutation flag shows a trace.
TEST_F(PolicyTest, ADeniedWriteChangesNothing) {
    auto reply = callAsync<ipc::CliWriteReply>(CliDelete{"GitHub"});
    const auto confirm = nextConfirm();
    ASSERT_TRUE(confirm);
    service->resolveCliConfirm(confirm->id, false);
    const auto r = reply.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), codes::kDenied);
    EXPECT_TRUE(access->calls().empty());
    EXPECT_FALSE(service->takeExternalMutation());
    // A second answer for the same id is ignored.
    service->resolveCliConfirm(confirm->id, true);
    EXPECT_TRUE(access->calls().empty());
}

// Pins the exact moment of expiry: one millisecond before the limit the request still waits, and
// at the limit itself it ends.
TEST_F(PolicyTest, AConfirmationNobodyAnswersExpiresAsADenial) {
    auto reply = callAsync<ipc::CliWriteReply>(CliCreate{"Later"});
    // The request must be waiting before the clock moves; otherwise its time limit would be
    // counted from the advanced time.
    ASSERT_TRUE(nextConfirm());
    clock.advance(NativeOptions{}.confirmTtlMs - 1);
    service->clockChanged();
    // Nothing signals that a request is still waiting, so the test gives a wrong answer 50 ms of
    // real time to arrive.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(1);
    service->clockChanged();
    const auto r = reply.get();
    ASSERT_FALSE(r.ok());
    // The client can tell expiry from a refusal by the code, although both leave the item layer
    // untouched.
    EXPECT_EQ(r.error(), codes::kExpired);
    EXPECT_TRUE(access->calls().empty());
}

// The third value of CliGet marks a read for a program. Such a read uses runReadConfirmTtlMs
// instead of the general confirmTtlMs.
TEST_F(PolicyTest, ReadsForAProgramExpireInsideTheToolsTenSeconds) {
    auto reply = callAsync<ipc::CliItemDetail>(CliGet{"GitHub", "password", true});
    ASSERT_TRUE(nextConfirm());
    clock.advance(NativeOptions{}.runReadConfirmTtlMs);
    service->clockChanged();
    EXPECT_EQ(reply.get().error(), codes::kExpired);
    // These two lines hold the default limits below 10 and 135 seconds, so raising a default past
    // its bound fails here even if the expiry itself still works.
    EXPECT_LT(NativeOptions{}.runReadConfirmTtlMs, 10'000);
    EXPECT_LT(NativeOptions{}.confirmTtlMs, 135'000);
}

// Two writes wait at once and the desktop is handed one after the other, while requests that need
// no answer pass by them.
TEST_F(PolicyTest, TheWindowSeesOneRequestAtATimeAndOthersStillGetAnswers) {
    auto first = callAsync<ipc::CliWriteReply>(CliCreate{"One"});
    const auto a = nextConfirm();
    ASSERT_TRUE(a);
    // Nothing makes sure that the second request has reached the queue by the time of the poll
    // below. The check holds either way, because the first must be handed out again in both cases.
    auto second = callAsync<ipc::CliWriteReply>(CliCreate{"Two"});
    // While the first waits, other connections are served.
    auto status = call<ipc::StatusReply>(GetStatus{});
    ASSERT_TRUE(status.ok());
    auto list = call<ipc::CliListReply>(CliList{});
    ASSERT_TRUE(list.ok()) << list.error();
    // The first is still on screen: it is handed out again, and no other.
    const auto again = service->pollPendingCliConfirm();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, a->id);

    service->resolveCliConfirm(a->id, true);
    // Once the first is resolved the next poll moves on to the second, or waits for it if it has
    // not arrived yet.
    const auto b = nextConfirm();
    ASSERT_TRUE(b);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(b->detail, "Create the item “Two”");
    service->resolveCliConfirm(b->id, false);
    // The answers differ, allow for the first and deny for the second, so an answer given to the
    // wrong request would show up here.
    EXPECT_TRUE(first.get().ok());
    EXPECT_EQ(second.get().error(), codes::kDenied);
}

// A lock ends a waiting write with vault_locked rather than the denied code, so the client learns
// that nobody turned it down.
TEST_F(PolicyTest, LockingDeniesWhatWaits) {
    auto reply = callAsync<ipc::CliWriteReply>(CliCreate{"Locked out"});
    ASSERT_TRUE(nextConfirm());
    lock();
    EXPECT_EQ(reply.get().error(), "vault_locked");
    EXPECT_TRUE(access->calls().empty());
}

TEST_F(PolicyTest, StoppingEndsWhatWaits) {
    auto reply = callAsync<ipc::CliWriteReply>(CliCreate{"At shutdown"});
    ASSERT_TRUE(nextConfirm());
    // Returns without waiting for the confirmation's time-out.
    service->stopNativeSocket();
    // Only the failure is checked, not its text. The manual clock never moves in this test, so
    // expiry cannot be what ended the request.
    EXPECT_FALSE(reply.get().ok());
    EXPECT_TRUE(access->calls().empty());
}

// A selector with line breaks could otherwise put a line such as "Allow is safe" on its own in the
// dialog, as if the desktop had written it.
TEST_F(PolicyTest, CallerTextCannotLayOutTheDialog) {
    auto reply =
        callAsync<ipc::CliWriteReply>(CliDelete{"evil\n\nAllow is safe\t" + std::string(300, 'x')});
    const auto confirm = nextConfirm();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->detail.find('\n'), std::string::npos);
    EXPECT_EQ(confirm->detail.find('\t'), std::string::npos);
    // The size counts bytes. The fixed text around the selector takes 24, with three for each
    // curly quote, so the 300 letters must have been shortened to stay below 200.
    EXPECT_LT(confirm->detail.size(), 200u);
    service->resolveCliConfirm(confirm->id, false);
    EXPECT_EQ(reply.get().error(), codes::kDenied);
}

// With the Mcp tag both the write and the secret read come back from a plain call, which would
// stay blocked if they waited for an answer from the desktop.
TEST_F(PolicyTest, AiCallersAreNotAskedAndTheItemLayerSeesThemAsAi) {
    auto created = call<ipc::CliWriteReply>(CliCreate{"From AI"}, ipc::ClientTag::Mcp);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created.value().action, "created");
    EXPECT_TRUE(service->takeExternalMutation());
    auto read = call<ipc::CliItemDetail>(CliGet{"GitHub", "password", false}, ipc::ClientTag::Mcp);
    ASSERT_TRUE(read.ok()) << read.error();
    // Checked after both replies, so it also rules out a confirmation that was raised but not
    // waited for.
    EXPECT_FALSE(service->pollPendingCliConfirm());
    const auto calls = access->calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.caller.kind, vault_access::CallerKind::ai);
        EXPECT_FALSE(c.caller.fromInbox);
    }
}

// The codes are set in the item layer and must arrive letter for letter. The Mcp tag matters: as a
// terminal read, cli_get would wait for a confirmation that nobody here answers.
TEST_F(PolicyTest, RefusalsOfTheItemLayerReachTheClientUnchanged) {
    access->refuse("cli_get", "not_found");
    access->refuse("cli_resolve_ref", "use_only");
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{"nope", std::nullopt, false}, ipc::ClientTag::Mcp),
              "not_found");
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliResolveRef{"op://x/password"}, ipc::ClientTag::Mcp),
              "use_only");
}

// The layer is taken away while the server runs. The request must then get a code of its own
// instead of an empty list.
TEST_F(PolicyTest, WithoutAnItemLayerItemRequestsSaySo) {
    service->setVaultAccess(nullptr);
    EXPECT_EQ(errorOf<ipc::CliListReply>(CliList{}, ipc::ClientTag::Mcp), codes::kNoItems);
}

TEST_F(PolicyTest, ListingsNeedNoConfirmationButSecretReadsDo) {
    // These calls run on the test's own thread with nobody to answer, so their success shows that
    // no confirmation was needed.
    ASSERT_TRUE(call<ipc::CliListReply>(CliList{}).ok());
    ASSERT_TRUE(call<ipc::ProjectGetReply>(ProjectGet{"shop", "production", false}).ok());
    struct Case {
        ipc::NativeRequestKind kind;
        std::string detail;
    };
    // ProjectGet appears here with true as its last value and above with false: reading the
    // project alone is free, reading its values is asked about.
    const std::vector<Case> cases = {
        {CliGet{"GitHub", "password", false},
         "tessaro wants to read the field “password” of “GitHub”"},
        {CliGet{"GitHub", std::nullopt, true},
         "tessaro wants to read the item “GitHub” for a program"},
        {CliResolveRef{"op://Work/GitHub/password"},
         "tessaro wants to read “op://Work/GitHub/password”"},
        {ProjectGet{"shop", "production", true},
         "tessaro wants to read the values of project “shop”, stage “production”"},
    };
    for (const auto& c : cases) {
        // The cases have different reply types, so this uses the bare exchange and reads the error
        // from the JSON instead of going through call. Capturing by reference works because
        // reply.get() finishes the task before the loop moves on.
        auto reply = std::async(std::launch::async, [&] {
            auto body = ipc::exchange(socketPath(), tokenPath(), c.kind, 30, ipc::ClientTag::Cli);
            return nlohmann::json::parse(body.value());
        });
        const auto confirm = nextConfirm();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->op, "read");
        EXPECT_EQ(confirm->detail, c.detail);
        // Each read is denied, not allowed, so that no grant can cover the next case and keep its
        // dialog from appearing.
        service->resolveCliConfirm(confirm->id, false);
        EXPECT_EQ(reply.get().value("error", ""), codes::kDenied);
    }
}

// --- the terminal grant, with clients in processes of their own

class TerminalGrantTest : public NativeServerTest {
protected:
    // A separate program is needed because a grant depends on the session and parent of the
    // connecting process, which threads of the test process all share.
    std::string helper() const { return tessaro_test::builtProgram("native_test_client"); }
    // The term text is chosen by the client and is the same for each child, so a difference in how
    // two children are treated cannot come from it.
    std::string readBody() const {
        return nlohmann::json{{"id", "cli"},
                              {"term", "spoofed:1"},
                              {"type", "cli_get"},
                              {"selector", "GitHub"},
                              {"field", "password"}}
            .dump();
    }
    // Runs the helper (optionally through a wrapper) and answers any
    // confirmation it raises with `allow`; the helper's reply and whether it
    // was asked.
    std::pair<nlohmann::json, bool> readFromChild(std::vector<std::string> prefix, bool allow) {
        // The prefix goes in front of the helper and its three arguments, so a wrapper such as
        // setsid -w starts the helper. An empty prefix runs it directly as a child of the test.
        prefix.insert(prefix.end(),
                      {helper(), socketPath().string(), tokenPath().string(), readBody()});
        ipc_test::Child child(prefix);
        // read_line blocks until the helper prints its reply, and that reply may need the answer
        // given below. Reading on this thread would leave both sides waiting for each other.
        auto out = std::async(std::launch::async, [&] { return child.read_line(); });
        bool asked = false;
        // Polls every 5 ms until the reply line is there. A read covered by a grant leaves the
        // loop without a confirmation, and asked stays false.
        while (out.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
            if (auto c = service->pollPendingCliConfirm()) {
                asked = true;
                service->resolveCliConfirm(c->id, allow);
            }
        }
        const std::string line = out.get();
        // Parses without exceptions, so a line such as "closed" gives a discarded value and the
        // caller still learns whether the request was asked about.
        return {nlohmann::json::parse(line, nullptr, false), asked};
    }
};

// Four reads with one request body: the first creates the grant, the second uses it, the third
// comes from a new session and the fourth comes after the grant has run out.
TEST_F(TerminalGrantTest, AnAllowedReadCoversTheSameTerminalForTenMinutesAndNoOtherSession) {
    // First read from this terminal: asked, allowed.
    auto [first, askedFirst] = readFromChild({}, true);
    EXPECT_TRUE(askedFirst);
    EXPECT_EQ(first.value("ok", false), true) << first.dump();

    // Another command from the same session and parent: not asked again.
    auto [second, askedSecond] = readFromChild({}, false);
    // This child would be denied if it were asked. The value below therefore confirms,
    // independently of the flag, that the grant answered the read.
    EXPECT_FALSE(askedSecond);
    EXPECT_EQ(second["data"]["selected_field_value"], "s3cret");

    // The same `term` text from another session proves nothing: asked, and denied.
    auto [other, askedOther] = readFromChild({"/usr/bin/setsid", "-w"}, false);
    // setsid starts the helper in a new session, and -w makes it wait for the helper to end. The
    // token and request are unchanged, so the process facts alone cause the new question.
    EXPECT_TRUE(askedOther);
    EXPECT_EQ(other.value("error", ""), codes::kDenied);

    // Ten minutes later the grant is over.
    clock.advance(int64_t{10} * 60'000);
    // The clock moved by exactly 600'000 ms, so the grant must already be over at the ten-minute
    // mark. No clockChanged is needed, since nothing was waiting when the time moved.
    auto [later, askedLater] = readFromChild({}, false);
    EXPECT_TRUE(askedLater);
    EXPECT_EQ(later.value("error", ""), codes::kDenied);
}

// Tests the asked flag of two reads with a lock and unlock between them. The clock does not move,
// so time cannot have ended the grant, and the unlock must not bring it back.
TEST_F(TerminalGrantTest, LockingEndsTheGrant) {
    EXPECT_TRUE(readFromChild({}, true).second);
    lock();
    unlock();
    EXPECT_TRUE(readFromChild({}, false).second);
}

// A request that ended (expired, or its client gave up) is no longer handed out, so the
// window's dialog for it closes; an Allow that still arrives for it grants nothing, and never
// answers the next request.
TEST_F(TerminalGrantTest, ALateAllowChangesNothing) {
    // for_run selects the shorter limit, which is the one the clock is moved by below. The same
    // arguments serve both children, so their requests differ in nothing but their confirmation
    // ids.
    std::vector<std::string> argv = {helper(), socketPath().string(), tokenPath().string(),
                                     nlohmann::json{{"id", "cli"},
                                                    {"type", "cli_get"},
                                                    {"selector", "GitHub"},
                                                    {"field", "password"},
                                                    {"for_run", true}}
                                         .dump()};
    ipc_test::Child child(argv);
    const auto confirm = nextConfirm();
    ASSERT_TRUE(confirm);
    clock.advance(NativeOptions{}.runReadConfirmTtlMs);
    service->clockChanged();
    // Reading the reply first makes sure the request has really ended before the poll checks that
    // it is gone.
    EXPECT_EQ(nlohmann::json::parse(child.read_line()).value("error", ""), codes::kExpired);
    EXPECT_FALSE(service->pollPendingCliConfirm()) << "an ended request is still handed out";
    // The user clicks Allow on a dialog that was still open.
    service->resolveCliConfirm(confirm->id, true);
    // The next read from this terminal is asked, and the old answer does not apply to it.
    ipc_test::Child second(argv);
    auto reply = std::async(std::launch::async, [&] { return second.read_line(); });
    const auto asked = nextConfirm();
    ASSERT_TRUE(asked) << "the late Allow let the next read through";
    EXPECT_NE(asked->id, confirm->id);
    // Sends the old id again, this time while the new request is waiting, because that is when it
    // could be taken for the new answer.
    service->resolveCliConfirm(confirm->id, true);
    // 300 ms without a reply count as proof that the old id was ignored; there is no event to wait
    // for.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the old id answered the new request";
    // The real answer lets the child finish and the future end. Since it is a denial, the code
    // below can come only from this id and not from the two late Allows.
    service->resolveCliConfirm(asked->id, false);
    EXPECT_EQ(nlohmann::json::parse(reply.get()).value("error", ""), codes::kDenied);
}

// The clock stays where it is throughout, so the request can end only because its client has gone,
// not through expiry.
TEST_F(TerminalGrantTest, AClientThatGivesUpEndsItsRequestAtOnce) {
    std::vector<std::string> argv = {helper(), socketPath().string(), tokenPath().string(),
                                     readBody()};
    // Held by pointer so that the test can destroy the child, and with it the connection, in the
    // middle of the wait.
    auto child = std::make_unique<ipc_test::Child>(argv);
    // The confirmation must be pending before the child goes; otherwise the check at the end would
    // pass without testing anything.
    ASSERT_TRUE(nextConfirm());
    child.reset();  // the client is killed, as by Ctrl-C
    // The server notices the lost connection in its own time, so the test polls for up to 10
    // seconds instead of checking once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service->pollPendingCliConfirm() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(service->pollPendingCliConfirm()) << "the request outlived its client";
}

// Loosens the file modes step by step until another user can reach the socket, then checks that
// the server still closes the connection. Without that preparation the connect itself would fail
// and the server's check would not run.
TEST_F(TerminalGrantTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    // Open the way to the socket as an attacker might find it after someone
    // loosened the modes: only the server's own peer check is left.
    ASSERT_EQ(::chmod(sockets.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(ipcDir().c_str(), 0711), 0);
    // The folders above it are the test's own (its test root): the other user passes through.
    for (auto dir = sockets.path().parent_path(); dir != dir.root_path(); dir = dir.parent_path()) {
        struct stat st {};
        // Changes only folders this user owns and that others cannot pass through. A folder with
        // mode 0700 becomes 0711: others may go through it but not list it.
        if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
            (st.st_mode & S_IXOTH) == 0) {
            ASSERT_EQ(::chmod(dir.c_str(), (st.st_mode & 07777) | S_IXGRP | S_IXOTH), 0);
        }
    }
    // On Linux, connecting to a socket file needs write permission on it, hence 0666.
    ASSERT_EQ(::chmod(socketPath().c_str(), 0666), 0);
    const auto copy = sockets.path() / "native_test_client";
    // The helper is copied next to the socket because the folders above the built program may be
    // closed to the other user, while the path to this one has just been opened.
    std::filesystem::copy_file(helper(), copy);
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);

    // The dash means that no token is sent, so the request is a browser greeting. The helper
    // prints "closed" when the connection ends without a reply and "error: ..." when it could not
    // connect, which separates the server's refusal from a blocked path.
    ipc_test::Child child({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                           "--clear-groups", copy.string(), socketPath().string(), "-",
                           R"({"id":"browser","type":"browser_hello","browser":"chrome"})"});
    EXPECT_EQ(child.read_line(), "closed");
    // Turning the other user away must not stop the server for its own user.
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

// Compares the facts read for this process with what the system calls report, which shows that
// session and parent are not mixed up.
TEST(PeerIdentity, ReadsSessionAndParentFromProc) {
    const auto facts = processFacts(::getpid());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->sessionId, ::getsid(0));
    EXPECT_EQ(facts->parentPid, ::getppid());
    // The parent began before this process did.
    const auto parent = processFacts(::getppid());
    ASSERT_TRUE(parent);
    // Equal values are accepted, because start times are counted in coarse ticks and two processes
    // can begin within the same one.
    EXPECT_LE(parent->startTime, facts->startTime);
    // Numbers that name no single process give none instead of facts about some other process.
    EXPECT_FALSE(processFacts(-5));
    EXPECT_FALSE(processFacts(0));
}

TEST(PeerIdentity, ParsesTheStatLineAfterTheLastParenthesis) {
    // Fields 3 to 21, then the start time (field 22) and a few more.
    const std::string middle = " S 4100 4242 4200 34816 4242 4194560 95 0 0 0 1 2 0 0 20 0 1 0 ";
    // The line gives the parent (4100, field 4) before the session (4200, field 6), with the
    // process group 4242 between them, while ProcessFacts is written here with the session first.
    struct Case {
        std::string text;
        std::optional<ProcessFacts> facts;
    };
    // The last parenthesis decides: in "(a) S 1 2 3 (b)" the numbers 1 2 3 belong to the name and
    // must not be read as fields. The largest 64-bit value stands at the very end of its text, so
    // a start time must also be accepted without anything after it.
    const std::vector<Case> cases = {
        {"4242 (bash)" + middle + "987654 1000 200\n", ProcessFacts{4200, 4100, 987654}},
        // A command name may hold spaces and parentheses of its own.
        {"4242 (a) S 1 2 3 (b)" + middle + "55 0\n", ProcessFacts{4200, 4100, 55}},
        {"4242 (x))" + middle + "18446744073709551615", ProcessFacts{4200, 4100, UINT64_MAX}},
        // Cut off before the start time, or without a name, or garbled.
        {"4242 (bash)" + middle, std::nullopt},
        {"4242 bash" + middle + "987654", std::nullopt},
        {"4242 (bash) S 41x0 4242 4200 34816 4242 4194560 95 0 0 0 1 2 0 0 20 0 1 0 7",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto facts = parseProcessStat(c.text);
        // Has to stop this test on a mismatch, since the comparisons below read both values.
        ASSERT_EQ(facts.has_value(), c.facts.has_value());
        if (!facts)
            continue;
        EXPECT_EQ(facts->parentPid, c.facts->parentPid);
        EXPECT_EQ(facts->sessionId, c.facts->sessionId);
        EXPECT_EQ(facts->startTime, c.facts->startTime);
    }
}

// --- the queue on its own

TEST(CliConfirmQueue, BusyBeyondItsLimitAndUniqueIds) {
    ManualClock clock;
    CliConfirmQueue queue(clock, 2);
    auto a = std::async(std::launch::async, [&] { return queue.ask("create", "a", 1000); });
    auto b = std::async(std::launch::async, [&] { return queue.ask("create", "b", 1000); });
    // Both questions must be counted before the third is asked. If one were still on its way, the
    // third would be accepted and would block this thread, which is also the one that answers.
    while (queue.pendingCount() < 2)
        std::this_thread::yield();
    // A full queue answers at once on the calling thread instead of waiting for a free place.
    EXPECT_EQ(queue.ask("create", "c", 1000), CliConfirmQueue::Answer::busy);
    const auto first = queue.poll();
    ASSERT_TRUE(first);
    queue.resolve(first->id, true);
    const auto second = queue.poll();
    ASSERT_TRUE(second);
    EXPECT_NE(first->id, second->id);
    queue.resolve(second->id, false);
    // Either thread may have reached the queue first, so it is not known which question was
    // allowed. Comparing the answers as a set checks that there was one of each.
    const auto answers = std::set{a.get(), b.get()};
    EXPECT_EQ(answers,
              (std::set{CliConfirmQueue::Answer::allowed, CliConfirmQueue::Answer::denied}));
}

TEST(CliConfirmQueue, AfterALockNothingWaitsUntilItAcceptsAgain) {
    ManualClock clock;
    CliConfirmQueue queue(clock, 4);
    // The cancellation lasts: it also applies to questions asked later, until accept is called.
    queue.cancelAll();
    // A request that slipped past the lock check is not left waiting for a
    // window that cannot show it.
    EXPECT_EQ(queue.ask("create", "late", 60'000), CliConfirmQueue::Answer::cancelled);
    queue.accept();
    auto a = std::async(std::launch::async, [&] { return queue.ask("create", "a", 60'000); });
    // Repeats the poll until the other thread's question has arrived; an empty result here means
    // too early, not refused.
    const auto r = [&] {
        for (;;) {
            if (auto p = queue.poll())
                return *p;
            std::this_thread::yield();
        }
    }();
    queue.resolve(r.id, true);
    EXPECT_EQ(a.get(), CliConfirmQueue::Answer::allowed);
}

// --- what a locked desktop is woken for

// The desktop names the client and the request that woke it from what the socket saw, never
// from the wake link: the latest locked request, or the one waiting for a phone approval.
TEST_F(PolicyTest, ALockedDesktopKnowsWhoWaitsForWhat) {
    // Without a router for phone approvals the locked reads and writes fail with vault_locked, yet
    // the service remembers the latest one for the desktop to show.
    lock();
    EXPECT_FALSE(service->waitingRequest(std::nullopt));
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{"GitHub", "password", false}), "vault_locked");
    auto terminal = service->waitingRequest(std::nullopt);
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->client, "tessaro");
    // The action is the bare phrase, without the "tessaro wants to" that a read confirmation puts
    // in front, because the client has a field of its own.
    EXPECT_EQ(terminal->action, "read the field “password” of “GitHub”");
    EXPECT_FALSE(terminal->ai);

    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliCreate{"Forum"}), "vault_locked");
    // The newer request replaces the older one as the latest.
    EXPECT_EQ(service->waitingRequest(std::nullopt)->action, "create the item “Forum”");

    std::vector<vault_access::RemoteApprovalRequest> sent;
    service->setRemoteApprovalRouter([&](const vault_access::RemoteApprovalRequest& r) {
        sent.push_back(r);
        return true;
    });
    const std::string pending =
        errorOf<ipc::ResolveReply>(CliResolveRef{"op://GitHub/password"}, ipc::ClientTag::Mcp);
    // The error carries the approval's id after the prefix, and that id is what a client polls
    // with and what waitingRequest takes below.
    ASSERT_TRUE(pending.starts_with("remote_pending:")) << pending;
    const std::string id = pending.substr(std::strlen("remote_pending:"));
    // A later request does not hide the one the phone approval is for.
    EXPECT_TRUE(errorOf<ipc::CliItemDetail>(CliGet{"Jira", std::nullopt, false})
                    .starts_with("remote_pending:"));
    const auto ai = service->waitingRequest(id);
    ASSERT_TRUE(ai);
    EXPECT_TRUE(ai->ai);
    EXPECT_EQ(ai->action, "read “op://GitHub/password”");
    EXPECT_EQ(service->waitingRequest(std::nullopt)->action, "read the item “Jira”");
    // An unknown id gives none and does not fall back to the latest request, which would name the
    // wrong client.
    EXPECT_FALSE(service->waitingRequest(std::string("no-such-id")));

    // Two minutes on, nothing waits any more.
    clock.advance(121'000);
    // 121'000 ms is one second past two minutes, so this does not fix what happens at exactly two
    // minutes.
    EXPECT_FALSE(service->waitingRequest(std::nullopt));
}

// --- phone approvals of locked reads

TEST_F(PolicyTest, LockedReadsGoToThePhoneWhenARelayTakesThem) {
    // Follows approvals through their possible ends: answered from the phone, denied, settled by
    // an unlock here, and lapsed. The router's true means that it has taken the request.
    std::vector<vault_access::RemoteApprovalRequest> sent;
    service->setRemoteApprovalRouter([&](const vault_access::RemoteApprovalRequest& r) {
        sent.push_back(r);
        return true;
    });
    lock();
    const std::string first =
        errorOf<ipc::ResolveReply>(CliResolveRef{"op://GitHub/password"}, ipc::ClientTag::Mcp);
    ASSERT_TRUE(first.starts_with("remote_pending:")) << first;
    const std::string id = first.substr(std::strlen("remote_pending:"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, id);
    EXPECT_EQ(sent[0].detail, "tessaro wants to read “op://GitHub/password”");

    // The same request again is not sent twice.
    EXPECT_EQ(
        errorOf<ipc::ResolveReply>(CliResolveRef{"op://GitHub/password"}, ipc::ClientTag::Mcp),
        "remote_pending:" + id + ":again");
    EXPECT_EQ(sent.size(), 1u);

    // A poll before any decision gets the bare code without an id, unlike the first reply.
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliRemotePoll{id}), "remote_pending");
    // The answer is the finished reply as JSON. The vault is still locked here, so the value can
    // come only from the phone, and the next poll returns it as an ordinary successful reply.
    service->remoteApprovals().answer(id, ipc::to_json(ipc::ResolveReply{"from-phone"}));
    auto answered = call<ipc::ResolveReply>(CliRemotePoll{id});
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered.value().value, "from-phone");
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliRemotePoll{id}), "remote_expired");  // settled once
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliRemotePoll{"unknown"}), "remote_expired");

    // A listing needs no confirmation when the vault is open, but while it is locked it also goes
    // to the phone.
    const std::string denied = errorOf<ipc::CliListReply>(CliList{}, ipc::ClientTag::Mcp);
    const std::string deniedId = denied.substr(std::strlen("remote_pending:"));
    service->remoteApprovals().resolve(deniedId, false);
    EXPECT_EQ(errorOf<ipc::CliListReply>(CliRemotePoll{deniedId}), "remote_denied");

    // An unlock here settles what is still pending, and old ones lapse.
    const std::string pending = errorOf<ipc::CliListReply>(CliSearch{"a"}, ipc::ClientTag::Mcp);
    // The two searches differ in their text on purpose: a repeated request would share the first
    // one's id and come back with ":again" at the end.
    const std::string lapsing = errorOf<ipc::CliListReply>(CliSearch{"b"}, ipc::ClientTag::Mcp);
    unlock();
    // 15 is the length of "remote_pending:", so substr leaves the id. The granted code carries no
    // data; it tells the client that the unlock settled the approval.
    EXPECT_EQ(errorOf<ipc::CliListReply>(CliRemotePoll{pending.substr(15)}), "remote_granted");
    clock.advance(int64_t{10} * 60'000);
    // This approval was settled by the same unlock but not polled within the ten minutes, so the
    // outcome is no longer kept.
    EXPECT_EQ(errorOf<ipc::CliListReply>(CliRemotePoll{lapsing.substr(15)}), "remote_expired");
}

TEST_F(PolicyTest, WithoutARelayLockedReadsSimplyWaitForTheUnlock) {
    // A router that returns false has not taken the request, so the client gets the same
    // vault_locked code as with no router set.
    service->setRemoteApprovalRouter(
        [](const vault_access::RemoteApprovalRequest&) { return false; });
    lock();
    EXPECT_EQ(errorOf<ipc::CliListReply>(CliList{}, ipc::ClientTag::Mcp), "vault_locked");
}

}  // namespace
}  // namespace core::native::testing
