/*
 * Exercises the dispatcher at two levels. The first tests call execute directly with handlers
 * registered for the test and check the returned message: how exceptions become replies, how
 * missing functions are answered, and when decoded arguments are wiped. The later ones go through
 * the exported C functions of a running core, where replies arrive by callback. There collect
 * files each message under its port, guarded by gMutex, and a test must call waitForReplies before
 * it reads them.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/common/core_error.h"
#include "vault_core/core/core.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/entry_points.h"
#include "vault_core/ffi/wire_types.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wire::FunctionInfo;

// The decoded shape of one reply message.
struct Reply {
    uint8_t action = 255;
    std::optional<core::CoreError> error;  // action 1
    std::string text;                      // action 3, or an action 0 text result
};

// The first byte decides how the rest is read: 1 is followed by a CoreError, 3 by a text. For
// other actions the rest stays unread, since its type depends on the function called.
Reply parse(const wire::Writer& w) {
    wire::Reader r(w.data(), w.size());
    Reply out;
    out.action = r.u8();
    if (out.action == 1)
        out.error = core::CoreError::decode(r);
    if (out.action == 3)
        out.text = r.text();
    return out;
}

// The two differ in the fallible flag, which decides whether a failure is answered as action 1 or
// action 3. Their numbers lie above the function table, as addExtra requires.
constexpr FunctionInfo kFallible{500, "test", "fallible", "test::fallible", true};
constexpr FunctionInfo kPlain{501, "test", "plain", "test::plain", false};

// One failing handler with both of its expected answers. The plainPanic text leaves out the
// function name, which the test puts in front.
struct FailureCase {
    const char* name;
    ffi::Handler handler;
    Bytes args;
    core::CoreError fallibleError;  // the error union a fallible function answers
    std::string plainPanic;         // the panic text of the others
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DispatcherFailures : public ::testing::TestWithParam<FailureCase> {};

// Registers the same handler under both numbers, so the fallible flag is the only cause of the
// different replies. The ASSERT on the action also guards the dereference of the optional error.
TEST_P(DispatcherFailures, BecomeOneReplyAndNeverEscape) {
    const FailureCase& c = GetParam();
    ffi::Registry r;
    r.addExtra(kFallible, c.handler);
    r.addExtra(kPlain, c.handler);

    const Reply fallible = parse(*ffi::Dispatcher::execute(r, kFallible.number, c.args));
    ASSERT_EQ(fallible.action, 1);
    EXPECT_EQ(*fallible.error, c.fallibleError) << core::describe(*fallible.error);

    const Reply plain = parse(*ffi::Dispatcher::execute(r, kPlain.number, c.args));
    ASSERT_EQ(plain.action, 3);
    EXPECT_EQ(plain.text, "test::plain" + c.plainPanic);
}

// A thrown CoreError reaches a fallible caller unchanged, while other exceptions become an
// internal error that starts with the function name. The last two cases fail while decoding: two
// bytes where a u32 needs four, and the tag 19, which the union does not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherFailures,
    ::testing::Values(
        FailureCase{
            "coreError",
            [](wire::Reader&, wire::Writer&) { throw core::CoreError::versionConflict(3, 2); },
            {},
            core::CoreError::versionConflict(3, 2),
            ": FfiError.versionConflict(stored: 3, expected: 2)"},
        FailureCase{"stdException",
                    [](wire::Reader&, wire::Writer&) { throw std::runtime_error("boom"); },
                    {},
                    core::CoreError::internal("test::fallible: boom"),
                    ": boom"},
        FailureCase{"unknownException",
                    [](wire::Reader&, wire::Writer&) { throw 42; },
                    {},
                    core::CoreError::internal("test::fallible: failed with an unknown exception"),
                    ": failed with an unknown exception"},
        FailureCase{"shortArguments",
                    [](wire::Reader& a, wire::Writer&) { (void)a.u32(); },
                    {1, 2},
                    core::CoreError::internal(
                        "test::fallible: the arguments could not be read (read past the end "
                        "of the buffer (need 4 bytes at offset 0, have 2))"),
                    ": the arguments could not be read (read past the end of the buffer (need 4 "
                    "bytes at offset 0, "
                    "have 2))"},
        FailureCase{
            "unknownUnionTag",
            [](wire::Reader& a, wire::Writer&) { (void)wire::get<ffi::ItemBodyDto>(a); },
            {19, 0, 0, 0},
            core::CoreError::internal("test::fallible: the arguments hold an unknown union tag"),
            ": the arguments hold an unknown union tag"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, PartlyWrittenResultIsDiscardedOnFailure) {
    ffi::Registry r;
    r.addExtra(kFallible, [](wire::Reader&, wire::Writer& out) {
        // Output is already written when the handler throws. The reply must hold only action 1 and
        // the four-byte error kind 2, with no trace of the text.
        out.text("half");
        throw core::CoreError::notFound();
    });
    const auto reply = ffi::Dispatcher::execute(r, kFallible.number, {});
    EXPECT_EQ(reply->toVector(), (Bytes{1, 2, 0, 0, 0}));
}

TEST(Dispatcher, UnknownAndUnimplementedNumbersAreAnswered) {
    // With nothing registered, the answer depends on the function table alone. Numbers 5 and -1
    // have no entry and get a panic text. The entry for unlock is fallible, so it gets an error,
    // while isUnlocked is not and gets a text again.
    const ffi::Registry empty;
    const Reply gap = parse(*ffi::Dispatcher::execute(empty, 5, {}));
    EXPECT_EQ(gap.action, 3);
    EXPECT_EQ(gap.text, "no core function has the number 5");
    EXPECT_EQ(parse(*ffi::Dispatcher::execute(empty, -1, {})).action, 3);

    const Reply unlock =
        parse(*ffi::Dispatcher::execute(empty, wire::fn::vault::unlock.number, {}));
    ASSERT_EQ(unlock.action, 1);
    EXPECT_EQ(*unlock.error,
              core::CoreError::internal("vault::unlock is not available in this core"));

    const Reply isUnlocked =
        parse(*ffi::Dispatcher::execute(empty, wire::fn::vault::isUnlocked.number, {}));
    EXPECT_EQ(isUnlocked.action, 3);
    EXPECT_EQ(isUnlocked.text, "vault::isUnlocked is not available in this core");
}

// ---- typed handlers: decoded arguments are wiped when the call is over

// An argument that counts how often it was wiped.
int gWipes = 0;
struct Counted {
    uint32_t n = 0;
};
// Found through the argument's type, so it has to stay in the same namespace as Counted.
void wireWipe(Counted& c) {
    ++gWipes;
    c.n = 0;
}

// Holds the value of gWipes at the moment the handler ran; -1 means it did not run.
int gWipesDuringCall = -1;
uint32_t sumOf(const Counted& c, const std::string& text) {
    gWipesDuringCall = gWipes;
    return c.n + static_cast<uint32_t>(text.size());
}

}  // namespace

// Specialized in wire's scope, which is why the unnamed namespace is closed and reopened around
// it. It must precede the use of typed(&sumOf), which needs it to decode the first argument.
template <>
struct wire::Codec<Counted> {
    static void write(Writer& w, const Counted& c) { w.u32(c.n); }
    static Counted read(Reader& r) { return {r.u32()}; }
};

namespace {

TEST(TypedHandler, WipesItsArgumentsAfterTheCallAndWhenALaterOneFailsToDecode) {
    ffi::Registry r;
    r.addExtra(kFallible, ffi::typed(&sumOf));

    gWipes = 0;
    // 7 plus the three letters of "abc" gives 10, sent as action 0 and a u32. No wipe during the
    // call and one afterwards shows that the handler saw intact arguments.
    const auto ok = ffi::Dispatcher::execute(r, kFallible.number,
                                             wire::encoded(Counted{7}, std::string("abc")));
    EXPECT_EQ(ok->toVector(), (Bytes{0, 10, 0, 0, 0}));
    EXPECT_EQ(gWipesDuringCall, 0);
    EXPECT_EQ(gWipes, 1);

    // The text claims more bytes than follow: the counted value decoded before it is still wiped.
    gWipes = 0;
    // Reset because the first call left 0 here, which would look as if the handler had run. In the
    // request below, 7 decodes, then the text claims nine bytes and only one follows.
    gWipesDuringCall = -1;
    const Reply failed =
        parse(*ffi::Dispatcher::execute(r, kFallible.number, Bytes{7, 0, 0, 0, 9, 0, 0, 0, 'a'}));
    EXPECT_EQ(failed.action, 1);
    EXPECT_EQ(gWipesDuringCall, -1) << "the handler must not run";
    EXPECT_EQ(gWipes, 1);
}

// ---- through the exported entry points, as App reaches them

std::mutex gMutex;
std::condition_variable gArrived;
std::map<int64_t, std::vector<Bytes>> gReplies;

// Copies the message, so the core's buffer need not outlive this call. The lock keeps the map
// consistent while a test thread is waiting on it.
bool collect(int64_t port, const uint8_t* message, size_t length) {
    std::lock_guard lock(gMutex);
    gReplies[port].emplace_back(message, message + length);
    gArrived.notify_all();
    return true;
}

// The caller must hold gMutex; the wait predicate below runs with it locked.
size_t replyCount() {
    size_t n = 0;
    for (const auto& [port, messages] : gReplies)
        n += messages.size();
    return n;
}

// Returns false if fewer than n replies arrive within 60 seconds. The lock is released on return,
// so tests take it again before reading gReplies.
bool waitForReplies(size_t n) {
    std::unique_lock lock(gMutex);
    return gArrived.wait_for(lock, std::chrono::seconds(60), [&] { return replyCount() >= n; });
}

class EntryPoints : public ::testing::Test {
protected:
    // The program's core, as tessaro-desktop owns one: the entry points answer for it.
    static void SetUpTestSuite() {
        folder = new testkit::TempDir;
        core::CoreOptions options;
        options.account.dataDir = folder->path();
        theCore = new core::Core(std::move(options));
    }
    static void TearDownTestSuite() {
        // The core goes first, because its data directory lies in the folder.
        delete theCore;
        delete folder;
    }

    // Replies are cleared for each test, since waitForReplies counts across all ports and
    // leftovers would satisfy it too early.
    void SetUp() override {
        theCore->attachEntryPoints();
        tessaro_core_store_post_message(&collect);
        ASSERT_EQ(tessaro_core_init_messaging(), 0);
        std::lock_guard lock(gMutex);
        gReplies.clear();
    }

    // A request as App writes it: into a core vector grown through resize.
    static void call(int32_t function, int64_t port, const Bytes& args) {
        // Dispatch receives the buffer with its real capacity as well as the used length, and
        // nothing here touches it afterwards. Eleven bytes, for example, grow it from 8 to 11.
        uint8_t* buffer = tessaro_core_vec_alloc(8);
        size_t capacity = 8;
        if (args.size() > capacity) {
            buffer = tessaro_core_vec_resize(buffer, capacity, args.size());
            capacity = args.size();
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!args.empty())
            std::memcpy(buffer, args.data(), args.size());
        tessaro_core_dispatch(function, port, buffer, capacity, args.size());
    }

    static inline testkit::TempDir* folder = nullptr;
    static inline core::Core* theCore = nullptr;
};

TEST_F(EntryPoints, AreInTheDynamicSymbolTable) {
    // dlsym sees only exported symbols, so a function that is linked in but hidden fails here.
    for (const char* name : {wire::abi::kContentHashSymbol, wire::abi::kStorePostMessageSymbol,
                             wire::abi::kInitMessagingSymbol, wire::abi::kVecAllocSymbol,
                             wire::abi::kVecResizeSymbol, wire::abi::kDispatchSymbol}) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
    auto hash =
        reinterpret_cast<TessaroContentHashFn>(dlsym(RTLD_DEFAULT, wire::abi::kContentHashSymbol));
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(hash(), -236695259);
}

TEST_F(EntryPoints, EveryCallGetsExactlyOneReplyOnItsPort) {
    constexpr int kCalls = 400;
    const Bytes startup{7, 0, 0, 0, 's', 't', 'a', 'r', 't', 'u', 'p'};
    // Each call has its own port, 1000 to 1399, so a lost, doubled or misdirected reply can be
    // told apart.
    for (int i = 0; i < kCalls; ++i) {
        // Mix answered calls with unknown and malformed ones: each still gets one reply.
        switch (i % 4) {
            case 0:
                call(wire::fn::app::ping.number, 1000 + i, startup);
                break;
            case 1:
                call(5, 1000 + i, {});
                break;
            case 2:
                // Two bytes of a four-byte length: the text argument cannot be decoded, and as
                // ping is not fallible the answer is action 3.
                call(wire::fn::app::ping.number, 1000 + i, {7, 0});
                break;
            default:
                call(wire::fn::app::versionInfo.number, 1000 + i, {});
                break;
        }
    }
    ASSERT_TRUE(waitForReplies(kCalls));
    std::lock_guard lock(gMutex);
    // Checked before the loop, because operator[] below would add an entry for a missing port.
    ASSERT_EQ(gReplies.size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) {
        const auto& messages = gReplies[1000 + i];
        ASSERT_EQ(messages.size(), 1u) << i;
        const uint8_t expectedAction = i % 4 == 0 || i % 4 == 3 ? 0 : 3;
        EXPECT_EQ(messages[0].at(0), expectedAction) << i;
    }
    wire::Reader pong(gReplies[1000].front());
    EXPECT_EQ(pong.u8(), 0);
    EXPECT_EQ(pong.text(), "pong: startup");
}

TEST_F(EntryPoints, ALengthBeyondTheCapacityIsNotRead) {
    uint8_t* buffer = tessaro_core_vec_alloc(8);
    std::memcpy(buffer, "\x07\x00\x00\x00start", 8);
    // Claims 4096 bytes in a buffer of 8. The call must still be answered, with action 3 instead
    // of a pong.
    tessaro_core_dispatch(wire::fn::app::ping.number, 7, buffer, 8, 4096);
    ASSERT_TRUE(waitForReplies(1));
    std::lock_guard lock(gMutex);
    EXPECT_EQ(gReplies[7].at(0).at(0), 3);
}

TEST_F(EntryPoints, VersionInfoGivesTheBuildFacts) {
    call(wire::fn::app::versionInfo.number, 9, {});
    ASSERT_TRUE(waitForReplies(1));
    std::lock_guard lock(gMutex);
    wire::Reader r(gReplies[9].at(0));
    ASSERT_EQ(r.u8(), 0);
    const auto info = wire::get<ffi::AppVersionInfo>(r);
    // The expected version and build type are macros supplied from outside this source, so the
    // test compares the core with its build settings.
    EXPECT_EQ(info.version, TESSARO_EXPECTED_VERSION);
    EXPECT_EQ(info.build, TESSARO_EXPECTED_BUILD_TYPE);
    EXPECT_FALSE(info.commit.empty());
    EXPECT_NE(info.commit, "unknown");                    // built from a git checkout
    EXPECT_EQ(info.builtAt.size(), 20u) << info.builtAt;  // 2025-01-31T12:00:00Z
    EXPECT_EQ(info.builtAt.back(), 'Z');
    EXPECT_NE(info.target.find("linux"), std::string::npos) << info.target;
}

}  // namespace
