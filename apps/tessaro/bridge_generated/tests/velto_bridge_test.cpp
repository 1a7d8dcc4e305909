// The call frame against a scripted fake core: initialisation, the reply
// actions, decoding failures, completion order and delivery.

#include "apps/tessaro/bridge_generated/velto_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "apps/tessaro/bridge_generated/api/app.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "testing/fake_core/fake_core.h"
#include "testing/task_wait/await_task.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;
using fake_core::Bytes;

// The first argument is a copy, so the caller's bytes stay unchanged while the second is appended
// to it.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns the stored failure of a call into an exception object the test can inspect. It returns a
// copy, so the object outlives the catch block. An exception that is not an E isn't caught here;
// it leaves the function and fails the calling test with its own type and text.
template <class E>
E rethrown(std::exception_ptr failure) {
    // std::rethrow_exception must not be given a null pointer, and null here means that the call
    // succeeded, so that case gets an error of its own.
    if (!failure)
        throw std::logic_error("the call did not fail");
    try {
        std::rethrow_exception(failure);
    } catch (const E& e) {
        return e;
    }
}

// Gives a test a scripted core and a bridge that is not yet initialised; a test that needs it
// bound calls initBridge itself.
class BridgeWithFakeCore : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake answers ping like a core would; other functions wait for the test.
        core.script(fn::app::ping.number, [](const fake_core::Call& c) {
            // The request holds just the tag as a text, so the answer is that text read back,
            // prefixed and encoded again.
            wire::Reader r(c.request);
            return fake_core::result(wire::encoded(QStringLiteral("pong: ") + readText(r)));
        });
    }

    // Waits until init has finished, because a call made on an unbound bridge throws StateError.
    void initBridge(VeltoBridge& b) { awaitTask(b.init(library)); }

    // Members are destroyed in reverse order, so the bridge goes first, while the library
    // description and the fake core still exist. Keep the core declared above the bridge.
    fake_core::FakeCore core;
    CoreLibrary library{QStringLiteral("the fake core"), &fake_core::FakeCore::lookup};
    VeltoBridge bridge;
};

// The state error has to come out of the call itself, not out of the task it would return: nothing
// here is awaited, yet both calls must throw, and the core must see no call.
TEST_F(BridgeWithFakeCore, CallBeforeInitThrowsAtOnce) {
    // The free functions in app take no bridge argument. While a Scope lives,
    // VeltoBridge::instance() is the bridge it was given.
    VeltoBridge::Scope scope(bridge);
    try {
        (void)app::ping(QStringLiteral("startup"));
        FAIL() << "no state error";
    } catch (const StateError& e) {
        EXPECT_NE(std::string(e.what()).find("has not been initialised"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW((void)app::versionInfo(), StateError);
    EXPECT_TRUE(core.calls().empty());
}

// The core reports 12345 where the bridge expects -236695259. The message must give the bridge's
// own value first, so the test compares the positions of the two numbers and not just their
// presence.
TEST_F(BridgeWithFakeCore, ContentHashMismatchNamesBothValuesAndStoresNothing) {
    core.setContentHash(12345);
    const auto e = rethrown<StateError>(failureOf(bridge.init(library)));
    const std::string message = e.what();
    const size_t ours = message.find("-236695259");
    const size_t theirs = message.find("12345");
    ASSERT_NE(ours, std::string::npos) << message;
    ASSERT_NE(theirs, std::string::npos) << message;
    EXPECT_LT(ours, theirs) << message;
    EXPECT_NE(message.find("out of sync"), std::string::npos) << message;

    // The hash is compared before anything is stored in the core, so after a mismatch the store
    // count is still 0 and calls fail as they do before init.
    EXPECT_FALSE(bridge.isInitialised());
    EXPECT_EQ(core.postFunctionStores(), 0);
    VeltoBridge::Scope scope(bridge);
    EXPECT_THROW((void)app::ping(QStringLiteral("startup")), StateError);
}

TEST_F(BridgeWithFakeCore, MissingEntryPointIsNamedWithTheLibrary) {
    // Hides one symbol per round and uses a fresh bridge for it, which leaves the fixture's bridge
    // untouched for the check after the loop.
    for (const char* symbol : {wire::abi::kContentHashSymbol, wire::abi::kStorePostMessageSymbol,
                               wire::abi::kInitMessagingSymbol, wire::abi::kVecAllocSymbol,
                               wire::abi::kVecResizeSymbol, wire::abi::kDispatchSymbol}) {
        VeltoBridge fresh;
        core.hideEntryPoints({symbol});
        const auto e = rethrown<ArgumentError>(failureOf(fresh.init(library)));
        const std::string message = e.what();
        EXPECT_NE(message.find(symbol), std::string::npos) << message;
        EXPECT_NE(message.find("may not have been loaded"), std::string::npos) << message;
        EXPECT_NE(message.find("the fake core"), std::string::npos) << message;
        EXPECT_FALSE(fresh.isInitialised());
    }
    // The empty list must bring every symbol back, since the init that follows has to succeed with
    // the same core and library.
    core.hideEntryPoints({});
    initBridge(bridge);
    EXPECT_TRUE(bridge.isInitialised());
}

TEST_F(BridgeWithFakeCore, InitSetsUpMessagingOnce) {
    initBridge(bridge);
    EXPECT_TRUE(bridge.isInitialised());
    EXPECT_EQ(core.postFunctionStores(), 1);
    EXPECT_EQ(core.messagingInits(), 1);
}

// The second init must fail before it reaches the core's messaging setup, so the count stays at 1,
// and the ping shows that the binding from the first init still works.
TEST_F(BridgeWithFakeCore, SecondInitFailsAndTheFirstBindingStays) {
    initBridge(bridge);
    const auto e = rethrown<StateError>(failureOf(bridge.init(library)));
    EXPECT_NE(std::string(e.what()).find("twice"), std::string::npos) << e.what();
    EXPECT_EQ(core.messagingInits(), 1);
    EXPECT_EQ(awaitTask(bridge.api().appPing(QStringLiteral("again"))), "pong: again");
}

TEST_F(BridgeWithFakeCore, PingSendsItsTagAndCompletesWithTheAnswer) {
    initBridge(bridge);
    VeltoBridge::Scope scope(bridge);
    EXPECT_EQ(awaitTask(app::ping(QStringLiteral("startup"))), "pong: startup");
    const auto calls = core.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The function number is pinned as a literal: comparing with fn::app::ping.number would not
    // notice a change of that constant.
    EXPECT_EQ(calls[0].function, 107);
    // A text is its byte length as four little-endian bytes, then the bytes without a terminator:
    // 7, 0, 0, 0, then the seven letters of "startup". The function number is not part of the
    // request.
    EXPECT_EQ(calls[0].request, (Bytes{7, 0, 0, 0, 's', 't', 'a', 'r', 't', 'u', 'p'}));
    EXPECT_EQ(bridge.callsInFlight(), 0);
}

// The tag encodes to 4 + 10000 = 10004 bytes, enough to make the buffer grow at least once while
// it is being written. At the end no buffer may be left outstanding.
TEST_F(BridgeWithFakeCore, RequestBufferGrowsInTheCoresMemory) {
    initBridge(bridge);
    const QString tag(10000, u'x');
    EXPECT_EQ(awaitTask(bridge.api().appPing(tag)), QStringLiteral("pong: ") + tag);
    const auto call = core.calls().at(0);
    EXPECT_EQ(call.request, wire::encoded(tag));
    EXPECT_GE(call.capacity, call.request.size());
    EXPECT_GT(core.resizes(), 0);
    EXPECT_EQ(core.buffersOutstanding(), 0);
}

TEST_F(BridgeWithFakeCore, AnEncoderThatFailsDispatchesNothingAndReturnsTheBuffer) {
    initBridge(bridge);
    // Throws after 4 + 100 bytes have been written, so there is a partly filled buffer to give
    // back. The exception must leave callWith directly, before a task exists.
    const auto failing = [](wire::Writer& w) {
        writeText(w, QString(100, u'y'));
        throw std::length_error("too long for the bridge");
    };
    EXPECT_THROW((void)bridge.callHandler().callWith<QString>(fn::app::ping.number,
                                                              ErrorDecoder::none, failing),
                 std::length_error);
    EXPECT_TRUE(core.calls().empty());
    EXPECT_EQ(core.buffersOutstanding(), 0);
    EXPECT_EQ(bridge.callsInFlight(), 0);

    // The same function with a working encoder shows that the failed attempt left nothing behind
    // that would disturb the next call.
    const auto ok = [](wire::Writer& w) { writeText(w, QStringLiteral("raw")); };
    EXPECT_EQ(awaitTask(bridge.callHandler().callWith<QString>(fn::app::ping.number,
                                                               ErrorDecoder::none, ok)),
              "pong: raw");
}

// Both calls go to the same function, so only the port can tell their replies apart. versionInfo
// has no script here, which keeps the calls held until the test answers them.
TEST_F(BridgeWithFakeCore, CallsCompleteInTheOrderTheCoreAnswers) {
    initBridge(bridge);
    std::vector<QString> completed;
    auto first =
        bridge.callHandler().call<QString>(fn::app::versionInfo.number, ErrorDecoder::none);
    auto second =
        bridge.callHandler().call<QString>(fn::app::versionInfo.number, ErrorDecoder::none);
    const auto held = core.heldCalls();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(bridge.callsInFlight(), 2);

    // Answers the later call first. The earlier one must remain pending, which a bridge that
    // matched replies to calls by their order would get wrong.
    core.reply(held[1].port, fake_core::result(wire::encoded(QStringLiteral("second"))));
    EXPECT_EQ(awaitTask(std::move(second)), "second");
    EXPECT_FALSE(first.isReady());

    core.reply(held[0].port, fake_core::result(wire::encoded(QStringLiteral("first"))));
    EXPECT_EQ(awaitTask(std::move(first)), "first");
    EXPECT_EQ(bridge.callsInFlight(), 0);
}

TEST_F(BridgeWithFakeCore, RepliesArriveOnTheGuiThread) {
    initBridge(bridge);
    QThread* resumedOn = nullptr;
    // A coroutine lambda reaches its captures through the closure object, so the closure must
    // outlive the coroutine. The local variable does, because awaitTask finishes before it goes
    // out of scope.
    auto call = [&]() -> QCoro::Task<void> {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString text = QStringLiteral("t");
        co_await bridge.api().appPing(text);
        resumedOn = QThread::currentThread();
    };
    awaitTask(call());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// ---- the reply actions

class ReplyActions : public BridgeWithFakeCore {
protected:
    // Runs the base setup first for the ping script, then binds the bridge, so the tests below
    // begin with a usable one.
    void SetUp() override {
        BridgeWithFakeCore::SetUp();
        initBridge(bridge);
    }

    // A fallible function (its error decoder is FfiError) answered with `reply`.
    template <class R = void>
    std::exception_ptr fallibleCallAnswered(Bytes reply) {
        // The script stays in the core after this function returns, so it holds its own copy of
        // the reply.
        core.script(fn::vaults::setActiveVault.number,
                    [reply](const fake_core::Call&) { return reply; });
        // The result is null when the call succeeds; the tests of successful replies compare with
        // nullptr.
        return failureOf(
            bridge.callHandler().call<R>(fn::vaults::setActiveVault, QStringLiteral("default")));
    }
    // A function without error decoder (app::versionInfo) answered with `reply`.
    template <class R = AppVersionInfo>
    std::exception_ptr plainCallAnswered(Bytes reply) {
        // R need not be the type versionInfo really returns. Naming another one, such as
        // ItemBodyDto, sends the scripted bytes through that type's decoder.
        core.script(fn::app::versionInfo.number, [reply](const fake_core::Call&) { return reply; });
        return failureOf(bridge.callHandler().call<R>(fn::app::versionInfo));
    }
};

// With a void result the three bytes are not looked at. With a text, the decoder stops after "x",
// which takes five bytes, and the 1 and 2 behind it are no error.
TEST_F(ReplyActions, ResultOfAUnitFunctionReadsNothingAndIgnoresTrailingBytes) {
    EXPECT_EQ(fallibleCallAnswered(fake_core::result({9, 9, 9})), nullptr);
    EXPECT_EQ(plainCallAnswered<QString>(
                  fake_core::result(concat(wire::encoded(QStringLiteral("x")), {1, 2}))),
              nullptr);
}

TEST_F(ReplyActions, ErrorWithDecoderFailsWithTheDecodedFfiError) {
    // The body is three little-endian 32-bit numbers: 6 picks the variant, then 3 and 2 are its
    // two values, in that order.
    const auto e = rethrown<FfiError>(
        fallibleCallAnswered(fake_core::error({6, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0})));
    EXPECT_EQ(e, FfiError::versionConflict(3, 2));
}

TEST_F(ReplyActions, ErrorWithoutDecoderFailsWithTheRawBytes) {
    const Bytes reply = fake_core::error({2, 0, 0, 0});
    const auto e = rethrown<UnexpectedReply>(plainCallAnswered(reply));
    // The raw reply includes the leading action byte: 1 for an error, then the four body bytes.
    EXPECT_NE(std::string(e.what()).find("without an error decoder: [1, 2, 0, 0, 0]"),
              std::string::npos)
        << e.what();
    // The length is given because the literal contains zero bytes; without it QByteArray would
    // stop at the first one and hold two bytes.
    EXPECT_EQ(e.rawReply(), QByteArray("\x01\x02\x00\x00\x00", 5));
}

TEST_F(ReplyActions, PanicFailsWithItsTextAndTheBridgeStaysUsable) {
    const auto e = rethrown<CorePanic>(plainCallAnswered(fake_core::panic("index out of bounds")));
    EXPECT_EQ(e.message(), "index out of bounds");
    EXPECT_EQ(awaitTask(bridge.api().appPing(QStringLiteral("next"))), "pong: next");
}

TEST_F(ReplyActions, ClosedStreamAndUnknownActionsFail) {
    // This is a type check: a success raises logic_error in rethrown and any other exception
    // passes through it, so no throw means the failure was a ClosedStream.
    EXPECT_NO_THROW(rethrown<ClosedStream>(plainCallAnswered(fake_core::closedStream())));
    const auto e = rethrown<UnexpectedReply>(plainCallAnswered(fake_core::withAction(9, {1, 2})));
    EXPECT_NE(std::string(e.what()).find("unsupported action 9"), std::string::npos) << e.what();
}

TEST_F(ReplyActions, UndecodableRepliesFailWithDecodingFailure) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        // True for a variant tag the decoder does not know, false for data that is malformed, too
        // short or outside an enum's range.
        bool unimplemented;
    };
    // Each row runs its call to the end while the array is being built, and the script for the
    // same function is replaced from row to row. In the first row 0xC3 opens a two-byte UTF-8
    // sequence that 0x28 cannot continue; in the last, the panic text announces nine bytes and
    // none follow.
    const Case cases[] = {
        {"malformedUtf8Result",
         plainCallAnswered<QString>(fake_core::result({2, 0, 0, 0, 0xC3, 0x28})), false},
        {"shortResult", plainCallAnswered(fake_core::result({3, 0, 0, 0, 'a'})), false},
        {"emptyReply", plainCallAnswered(Bytes{}), false},
        {"unknownBodyTag", plainCallAnswered<ItemBodyDto>(fake_core::result({19, 0, 0, 0})), true},
        {"enumOutOfRange", plainCallAnswered<UrlMatchModeDto>(fake_core::result({4, 0, 0, 0})),
         false},
        {"unknownErrorTag", fallibleCallAnswered(fake_core::error({16, 0, 0, 0})), true},
        {"malformedPanicText", plainCallAnswered(fake_core::withAction(3, {9, 0, 0, 0})), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = rethrown<DecodingFailure>(c.failure);
        EXPECT_EQ(e.isUnimplemented(), c.unimplemented);
        if (c.unimplemented) {
            EXPECT_STREQ(e.what(), "");
        }
    }
    // A reply that cannot be decoded still ends its call, so none may remain counted.
    EXPECT_EQ(bridge.callsInFlight(), 0);
}

TEST_F(ReplyActions, ASecondMessageToTheSamePortIsDropped) {
    auto call = bridge.callHandler().call<QString>(fn::app::versionInfo.number, ErrorDecoder::none);
    const auto held = core.heldCalls();
    ASSERT_EQ(held.size(), 1u);
    // Both messages go out before the call is awaited. The first one must decide the result; the
    // second must neither replace it nor change the count of calls in flight.
    core.reply(held[0].port, fake_core::result(wire::encoded(QStringLiteral("once"))));
    core.reply(held[0].port, fake_core::result(wire::encoded(QStringLiteral("twice"))));
    EXPECT_EQ(awaitTask(std::move(call)), "once");
    core.flush();
    QCoreApplication::processEvents();  // the second one is delivered to a closed port
    EXPECT_EQ(bridge.callsInFlight(), 0);
}

// ---- two UI instances in one process

TEST_F(BridgeWithFakeCore, EachUiInstanceGetsItsOwnReplies) {
    VeltoBridge panel;
    initBridge(bridge);
    initBridge(panel);
    // Each init stores the post function again, even though both bridges use the same core.
    EXPECT_EQ(core.postFunctionStores(), 2);

    auto mainCall =
        bridge.callHandler().call<QString>(fn::app::versionInfo.number, ErrorDecoder::none);
    // Declared outside the block so that the task outlives the Scope in which it is started.
    QCoro::Task<QString> panelCall;
    {
        VeltoBridge::Scope scope(panel);
        EXPECT_EQ(&VeltoBridge::instance(), &panel);
        // The call belongs to the bridge that was current when it began. It is awaited after the
        // Scope has ended, and its reply must still reach the panel.
        panelCall = VeltoBridge::instance().callHandler().call<QString>(fn::app::versionInfo.number,
                                                                        ErrorDecoder::none);
    }
    EXPECT_NE(&VeltoBridge::instance(), &panel);
    const auto held = core.heldCalls();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_NE(held[0].port, held[1].port);
    EXPECT_EQ(bridge.callsInFlight(), 1);
    EXPECT_EQ(panel.callsInFlight(), 1);

    // Answers the panel's call first although it started second; the window's call must stay
    // pending until its own port gets a reply.
    core.reply(held[1].port, fake_core::result(wire::encoded(QStringLiteral("for the panel"))));
    EXPECT_EQ(awaitTask(std::move(panelCall)), "for the panel");
    EXPECT_FALSE(mainCall.isReady());
    core.reply(held[0].port, fake_core::result(wire::encoded(QStringLiteral("for the window"))));
    EXPECT_EQ(awaitTask(std::move(mainCall)), "for the window");
}

}  // namespace
