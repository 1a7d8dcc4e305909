// The native module's calls: their bytes against a scripted fake core, and
// the real socket server driven through them with a client of the
// command-line library, as the desktop drives it.

#include <gtest/gtest.h>

#include <future>

#include "apps/tessaro/bridge_generated/api/native.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "ipc_client/round_trip.h"
#include "ipc_path/ipc_path.h"
#include "socket_protocol/reply_reader.h"
#include "testing/fake_core/fake_core.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;
using fake_core::Bytes;

using wire::encoded;

// Runs the calls against a core that replies from a script, so a test can state the exact request
// bytes and choose the reply. A test scripts a function number with answer(), awaits the call,
// then inspects lastRequest().
class NativeCallsWithFakeCore : public ::testing::Test {
protected:
    void SetUp() override { awaitTask(bridge.init(library)); }
    void answer(int32_t number, Bytes payload) {
        core.script(number,
                    [payload](const fake_core::Call&) { return fake_core::result(payload); });
    }
    // Needs at least one recorded call, since back() on an empty list is undefined; the value is
    // the latest call's request, so read it before making another.
    Bytes lastRequest() { return core.calls().back().request; }

    // Members are destroyed in reverse order: the scope ends first, then the bridge, and the core
    // they talk to goes last.
    fake_core::FakeCore core;
    CoreLibrary library{QStringLiteral("the fake core"), &fake_core::FakeCore::lookup};
    VeltoBridge bridge;
    VeltoBridge::Scope scope{bridge};
};

TEST_F(NativeCallsWithFakeCore, ArgumentsGoInWireOrderAndRecordsComeBack) {
    answer(146, {});
    awaitTask(native::resolveCliConfirm(7, true));
    EXPECT_EQ(core.calls().back().function, 146);
    // The id takes eight little-endian bytes and the bool one, with nothing in between.
    EXPECT_EQ(lastRequest(), (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 1}));

    answer(142, encoded(std::optional<QString>()));
    EXPECT_EQ(awaitTask(native::requestActiveTabOrigin(std::nullopt)), std::nullopt);
    // The leading 0 marks the absent text. The next four bytes are 0x015E, or 350, a 32-bit value
    // that the caller here does not pass.
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x5E, 0x01, 0x00, 0x00}));

    answer(108, encoded(std::optional<CliConfirmRequest>(
                    CliConfirmRequest{.id = 3, .op = "sync", .detail = "d"})));
    const auto pending = awaitTask(native::pollPendingCliConfirm());
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (CliConfirmRequest{.id = 3, .op = "sync", .detail = "d"}));

    answer(175,
           encoded(QList<AiInboxEntry>{{.at = 5, .title = "t", .saved = true, .summary = "s"}}));
    EXPECT_EQ(awaitTask(native::takeAiInboxReport()),
              (QList<AiInboxEntry>{{.at = 5, .title = "t", .saved = true, .summary = "s"}}));

    answer(113, {});
    awaitTask(native::pushLockState(false));
    EXPECT_EQ(lastRequest(), Bytes{0});

    // Only the two fallible calls read an error reply as FfiError.
    const Bytes notUnlocked = fake_core::error({0, 0, 0, 0});
    // Scripted directly because answer() would wrap the bytes as a successful result. The four
    // zero bytes are tag 0, notUnlocked.
    core.script(45, [&](const fake_core::Call&) { return Bytes(notUnlocked); });
    try {
        awaitTask(native::enqueueAutofill("i", "https://a.example", std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const FfiError& e) {
        EXPECT_EQ(e, FfiError::notUnlocked());
    }
    // Two texts with their byte counts, 1 for "i" and 17 for the address, then a single 0 for the
    // absent last argument.
    EXPECT_EQ(lastRequest(),
              (Bytes{1,   0,   0,   0,   'i', 17,  0,   0,   0,   'h', 't', 't', 'p', 's',
                     ':', '/', '/', 'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0}));
    core.script(176, [&](const fake_core::Call&) { return Bytes(notUnlocked); });
    // The same error reply on a call that does not read it as FfiError: the test asks merely that
    // the task fails.
    EXPECT_TRUE(failureOf(native::takeExternalMutation()));
}

// --- the real core

testkit::TempDir* dataDir = nullptr;
// Set in SetUpTestSuite(), which gtest runs before it constructs the first fixture object, so the
// scope member can dereference it.
VeltoBridge* realBridge = nullptr;

class NativeCallsWithRealCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dataDir = new testkit::TempDir;
        ::setenv("TESSARO_DATA_DIR", dataDir->path().c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        // The program's core, over the folder above, before the bridge reaches for it.
        testkit::programCore();
        realBridge = new VeltoBridge;
        // The tests change the vault through testkit::programCore() and observe it through this
        // bridge and the socket, so all of them have to reach the same core.
        awaitTask(realBridge->init(CoreLibrary::runningProcess()));
    }

    // One command-line round trip, with T as the expected reply type. A failed exchange, an
    // unreadable envelope and a reply whose ok flag is false all end up as a failed Result, so
    // callers can test refusals by the error text alone.
    template <class T>
    ipc::Result<T> send(ipc::NativeRequestKind kind, ipc::ClientTag tag) {
        auto body = ipc::exchange(ipc_path::socket_path(), ipc_path::token_path(), kind, 30, tag);
        if (!body)
            return ipc::fail(body.error());
        auto envelope = ipc::parse_envelope<T>(body.value());
        if (!envelope)
            return ipc::fail(envelope.error());
        if (!envelope.value().ok)
            return ipc::fail(envelope.value().error.value_or(""));
        return std::move(*envelope.value().data);
    }
    // The request the window is asked about, polled as the desktop polls it.
    CliConfirmRequest nextConfirm() {
        // Gives up after 4000 polls with 5 ms pauses, at least 20 seconds. The client sends from
        // another thread, so its request may not have arrived at the first poll.
        for (int i = 0; i < 4000; ++i) {
            if (auto c = awaitTask(native::pollPendingCliConfirm()))
                return *c;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A value-returning function cannot use FAIL(), which returns void; the failure is
        // recorded and an empty request goes back.
        ADD_FAILURE() << "no confirmation was asked for";
        return {};
    }

    VeltoBridge::Scope scope{*realBridge};
};

TEST_F(NativeCallsWithRealCore, TheDesktopDrivesTheSocketServerThroughItsCalls) {
    using namespace ipc::kinds;
    testkit::programCore().account().createVault("correct horse");
    awaitTask(native::startNativeSocket());
    awaitTask(native::startNativeSocket());  // a second start changes nothing
    auto status = send<ipc::StatusReply>(GetStatus{}, ipc::ClientTag::Cli);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_FALSE(status.value().unlocked);  // until the desktop says so
    awaitTask(native::pushLockState(true));
    EXPECT_TRUE(send<ipc::StatusReply>(GetStatus{}, ipc::ClientTag::Cli).value().unlocked);

    // A terminal write waits for the window's answer.
    auto created = std::async(std::launch::async, [&] {
        // send() blocks until the confirmation is resolved, so it needs its own thread while this
        // one plays the window. With a deferred launch it would not start before get(), and
        // nextConfirm() would wait in vain.
        return send<ipc::CliWriteReply>(CliCreate{"Forum", "bob", "pw", "https://forum.example"},
                                        ipc::ClientTag::Cli);
    });
    const auto confirm = nextConfirm();
    EXPECT_EQ(confirm.op, "create");
    EXPECT_TRUE(confirm.detail.startsWith(QString("Create the item “Forum”")))
        << confirm.detail.toStdString();
    // Asked between the request and its approval: a write still waiting must not count as a
    // change.
    EXPECT_FALSE(awaitTask(native::takeExternalMutation()));
    awaitTask(native::resolveCliConfirm(confirm.id, true));
    // get() waits for the client's reply, so the checks below run after the write has finished.
    ASSERT_TRUE(created.get().ok());
    EXPECT_TRUE(awaitTask(native::takeExternalMutation()));
    // Taking the flag clears it: one write gives true once, then false.
    EXPECT_FALSE(awaitTask(native::takeExternalMutation()));

    auto denied = std::async(std::launch::async, [&] {
        return send<ipc::CliWriteReply>(CliDelete{"Forum"}, ipc::ClientTag::Cli);
    });
    awaitTask(native::resolveCliConfirm(nextConfirm().id, false));
    // rfind with position 0 can match only at the start, so a result of 0 means the error begins
    // with "denied:".
    EXPECT_EQ(denied.get().error().rfind("denied:", 0), 0u);

    // An AI write while locked waits in the inbox and is reported once.
    testkit::programCore().account().lockVault();
    // The lock is applied twice on purpose: lockVault() changes the core, while pushLockState()
    // tells the socket server, which does not follow the core by itself.
    awaitTask(native::pushLockState(false));
    CliCreate token{"Queued"};
    token.body_json = R"({"type":"password","password":"q"})";
    // The write comes back at once as an error starting with "queued:", so unlike the terminal
    // writes above it needs no second thread.
    EXPECT_EQ(send<ipc::CliWriteReply>(token, ipc::ClientTag::Mcp).error().rfind("queued:", 0), 0u);
    testkit::programCore().account().unlock("correct horse");
    awaitTask(native::pushLockState(true));
    // Unlocking and pushing the new state come first; the report then shows the queued item as
    // saved.
    const auto report = awaitTask(native::takeAiInboxReport());
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report[0].title, "Queued");
    EXPECT_TRUE(report[0].saved);
    EXPECT_TRUE(awaitTask(native::takeAiInboxReport()).isEmpty());
    // Reads the field back over the socket, which shows that the queued body reached the vault and
    // not just the report.
    auto read = send<ipc::CliItemDetail>(CliGet{"Queued", "password", false}, ipc::ClientTag::Mcp);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().selected_field_value, "q");

    // Without an extension nothing answers for the tab; fills check their origin.
    EXPECT_EQ(awaitTask(native::requestActiveTabOrigin(QString("chrome"))), std::nullopt);
    EXPECT_FALSE(awaitTask(native::enqueueAutofill(read.value().id.c_str(), "https://forum.example",
                                                   QString("all")))
                     .isEmpty());
    try {
        awaitTask(native::enqueueAutofill("x", "ftp://forum.example", std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const FfiError& e) {
        EXPECT_EQ(e.variant(), FfiError::Variant::invalidInput);
    }
}

}  // namespace
