// The bridge against the real core linked into this test program, found by
// symbol name in the running process, as the desktop program finds it.

#include <gtest/gtest.h>

#include "apps/tessaro/bridge_generated/api/app.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/test_calls.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;

// Sends values of the bridge's wire types to the real core and checks that they come back equal,
// next to tests for pings, parallel calls and failures. TESSARO_ECHO_TYPES generates both this
// enum and the echoType specialisations, so a type and its tag cannot drift apart. echoed() sends
// the tag first, so the core knows which type follows, then the value, and decodes the reply as
// the same type. SetUpTestSuite installs the echo calls and binds one shared bridge before the
// first test. Tests using the app:: functions open a VeltoBridge::Scope first; the others go
// through the bridge object.
enum class EchoType : int32_t {
#define TESSARO_ECHO_ENUM(T) T,
    TESSARO_ECHO_TYPES(TESSARO_ECHO_ENUM)
#undef TESSARO_ECHO_ENUM
};

// The primary template has no body on purpose: echoing a type that is not in TESSARO_ECHO_TYPES
// fails to build instead of sending a wrong tag.
template <class T>
constexpr EchoType echoType();
// Every type the core can echo has its tag; the tests below round-trip some of them.
#define TESSARO_ECHO_TYPE_OF(T)                         \
    template <>                                         \
    [[maybe_unused]] constexpr EchoType echoType<T>() { \
        return EchoType::T;                             \
    }
// Expands to one specialisation per listed type, each returning the enumerator of the same name.
// maybe_unused is needed because not each of them is called below.
TESSARO_ECHO_TYPES(TESSARO_ECHO_TYPE_OF)
#undef TESSARO_ECHO_TYPE_OF

class RealCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The test calls go into the core's registry before the bridge exists, so that their
        // numbers are known by the time a test uses them.
        ffi::test_calls::install(testkit::programCore().dispatcher().registry());
        // One bridge for the whole suite: a bridge is bound once for its life.
        bridge = new VeltoBridge;
        // Waits until the bridge is bound, so the tests can call it at once.
        awaitTask(bridge->init(CoreLibrary::runningProcess()));
    }
    // Runs after the last test of the suite. Resetting the pointer leaves no dangling address
    // behind.
    static void TearDownTestSuite() {
        delete bridge;
        bridge = nullptr;
    }

    // Sends `value` to the core's echo and decodes what comes back.
    template <class T>
    static T echoed(const T& value) {
        // The template argument fixes the type the reply is decoded as; the arguments after the
        // decoder are written in order, here the tag as a 32-bit integer and then the value.
        // Because T is both sent and expected, an error in either direction shows up as a
        // difference or a failed call.
        return awaitTask(bridge->callHandler().call<T>(ffi::test_calls::kEcho.number,
                                                       ErrorDecoder::ffiError,
                                                       static_cast<int32_t>(echoType<T>()), value));
    }

    // Needs a type with operator== and a static wireName, which labels the failure. The plain
    // enums have no such member, so the tests compare those through echoed() directly.
    template <class T>
    static void expectRoundTrip(const T& value) {
        const T back = echoed(value);
        EXPECT_EQ(back, value) << T::wireName;
    }

    static VeltoBridge* bridge;
};

// Null until SetUpTestSuite runs, so no test may touch it from a static initialiser.
VeltoBridge* RealCore::bridge = nullptr;

TEST_F(RealCore, PingRoundTrips) {
    // app::ping takes no bridge argument; the scope is what ties the free function to this bridge.
    VeltoBridge::Scope scope(*bridge);
    EXPECT_EQ(awaitTask(app::ping(QStringLiteral("startup"))), "pong: startup");
}

TEST_F(RealCore, VersionInfoComesFromTheBuild) {
    VeltoBridge::Scope scope(*bridge);
    const AppVersionInfo info = awaitTask(app::versionInfo());
    // The expected version and build type come from macros rather than literals, so the test
    // follows the build it belongs to.
    EXPECT_EQ(info.version, TESSARO_EXPECTED_VERSION);
    EXPECT_EQ(info.build, TESSARO_EXPECTED_BUILD_TYPE);
    // Commit, build time and target differ from one build to the next, so it is enough that they
    // are filled in.
    EXPECT_FALSE(info.commit.isEmpty());
    EXPECT_FALSE(info.builtAt.isEmpty());
    EXPECT_FALSE(info.target.isEmpty());
}

TEST_F(RealCore, ManyCallsInFlightEachGetTheirOwnAnswer) {
    // A QCoro task starts running when it is created, so the first loop sends calls without
    // waiting for earlier ones, and many can be pending when the second loop begins. Each carries
    // its own index as text: call 17 has to yield "pong: 17", whatever order the replies arrive
    // in.
    std::vector<QCoro::Task<QString>> calls;
    calls.reserve(200);
    for (int i = 0; i < 200; ++i)
        calls.push_back(bridge->api().appPing(QString::number(i)));
    // A task can be moved but not copied, hence the move into awaitTask.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(awaitTask(std::move(calls[i])), QStringLiteral("pong: %1").arg(i));
    // Back to zero once each answer has been taken: no finished call is still counted as pending.
    EXPECT_EQ(bridge->callsInFlight(), 0);
}

TEST_F(RealCore, FailuresInsideTheCoreComeBackAsReplies) {
    // An unknown number: the core panics the call, not the process.
    const auto unknown = failureOf(bridge->callHandler().call<void>(5, ErrorDecoder::none));
    // Rethrowing turns the stored exception back into a typed one. An exception of another type
    // would leave the test body uncaught, which gtest reports as a failure.
    try {
        std::rethrow_exception(unknown);
    } catch (const CorePanic& e) {
        EXPECT_EQ(e.message(), "no core function has the number 5");
    }
    // A value the core cannot decode, in a fallible function: the error union's internal.
    const auto bad = failureOf(bridge->callHandler().call<void>(
        ffi::test_calls::kEcho.number, ErrorDecoder::ffiError, int32_t{999}));
    // The request holds the tag 999 and no value behind it. This call passes
    // ErrorDecoder::ffiError, so the failure arrives as an FfiError, where the unknown number
    // above, called with ErrorDecoder::none, arrived as a CorePanic.
    try {
        std::rethrow_exception(bad);
    } catch (const FfiError& e) {
        EXPECT_EQ(e.variant(), FfiError::Variant::internal);
        // Only the start is fixed: it names the function and the stage that failed, and the
        // reader's own detail follows.
        EXPECT_TRUE(e.field0Text().startsWith("test::echo: the arguments could not be read"))
            << e.toString().toStdString();
    }
    // An ordinary call still works after both failures, so neither the core nor the bridge was
    // left in a broken state.
    VeltoBridge::Scope scope(*bridge);
    EXPECT_EQ(awaitTask(app::ping(QStringLiteral("after"))), "pong: after");
}

// Every field set, with texts beyond ASCII and integers at their limits.
QList<ItemBodyDto> fullBodies() {
    // In UTF-8 these characters take one, two, three and four bytes, and the last one is a
    // surrogate pair in a QString. The text is 12 QChars but 19 bytes, so confusing the two
    // lengths would cut it off or misalign the fields after it.
    const QString note = QStringLiteral("note é 中文 🔑");
    // The entries stand in tag order, and EveryBodyVariantSurvivesTheCore checks each position
    // against tag(), so a new kind has to go in at its own tag. Several values probe limits: 5000
    // times ü is 10000 bytes in UTF-8, 65535 is the largest 16-bit number, UINT64_MAX would turn
    // negative if read as signed, and the scopes list has an empty string between two others,
    // which must not be dropped.
    return {
        ItemBodyDto::login({.username = "ann",
                            .password = "pä$$",
                            .urls = {{.url = "https://例え.jp", .matchMode = UrlMatchModeDto::host},
                                     {.url = "a.example", .matchMode = UrlMatchModeDto::never}},
                            .totp = "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV",
                            .notes = note}),
        ItemBodyDto::password({.password = "", .notes = note}),
        ItemBodyDto::secureNote({.content = QString(5000, u'ü')}),
        ItemBodyDto::creditCard({.cardholder = "A B",
                                 .number = "4111111111111111",
                                 .expiryMonth = 12,
                                 .expiryYear = 65535,
                                 .cvv = "123",
                                 .brand = "visa",
                                 .issuer = "bank",
                                 .pin = "0000",
                                 .notes = note}),
        ItemBodyDto::identity(
            {.lastName = "李", .firstName = "雷", .email = "l@example.cn", .phone = "+86"}),
        ItemBodyDto::wifi({.ssid = "home", .password = "wpa", .notes = note}),
        ItemBodyDto::apiToken({.service = "svc",
                               .token = "tok",
                               .endpoint = "https://api",
                               .keyId = "k1",
                               .scopes = {"read", "", "写"},
                               .expiresAt = "2030-01-01",
                               .notes = note}),
        ItemBodyDto::database({.host = "db",
                               .port = 65535,
                               .username = "root",
                               .password = "pw",
                               .database = "main",
                               .notes = note}),
        ItemBodyDto::server({.host = "srv",
                             .port = 22,
                             .username = "u",
                             .password = "p",
                             .protocol = "ssh",
                             .notes = note}),
        ItemBodyDto::sshKey({.privateKey = "-----BEGIN-----\n...",
                             .passphrase = "pp",
                             .publicKey = "ssh-ed25519 AAA",
                             .fingerprint = "SHA256:x",
                             .keyType = "ed25519",
                             .notes = note}),
        ItemBodyDto::softwareLicense({.product = "P",
                                      .licenseKey = "K-1",
                                      .publisher = "Pub",
                                      .expiresAt = "2031-02-03",
                                      .notes = note}),
        ItemBodyDto::bankAccount({.bank = "B",
                                  .accountNumber = "1",
                                  .accountType = "checking",
                                  .routingOrSwift = "SW",
                                  .iban = "DE00",
                                  .pin = "9",
                                  .onlineUsername = "ou",
                                  .onlinePassword = "op",
                                  .expiresAt = "2029-12-31",
                                  .notes = note}),
        ItemBodyDto::passport({.lastName = "L",
                               .firstName = "F",
                               .number = "X1",
                               .country = "DE",
                               .issuedAt = "2020-01-01",
                               .expiresAt = "2030-01-01",
                               .dateOfBirth = "1990-05-06",
                               .notes = note}),
        ItemBodyDto::driverLicense({.holderName = "H",
                                    .number = "D",
                                    .class_ = "B",
                                    .country = "FR",
                                    .issuedAt = "2019",
                                    .expiresAt = "2034",
                                    .notes = note}),
        ItemBodyDto::emailAccount({.address = "a@b.c",
                                   .password = "p",
                                   .imapHost = "imap",
                                   .imapPort = 993,
                                   .smtpHost = "smtp",
                                   .smtpPort = 0,
                                   .notes = note}),
        ItemBodyDto::membership({.organization = "O",
                                 .membershipNumber = "M",
                                 .tier = "gold",
                                 .joinedAt = "2001",
                                 .expiresAt = "2099",
                                 .notes = note}),
        ItemBodyDto::rewardProgram({.program = "R",
                                    .memberNumber = "N",
                                    .tier = "t",
                                    .points = UINT64_MAX,
                                    .notes = note}),
        ItemBodyDto::customItem({.notes = note}),
        ItemBodyDto::project(
            {.repo = "git@x:y.git",
             .environments = {{.name = "dev",
                               .baseUrl = "http://localhost",
                               .links = {{.itemId = "i1", .label = "db"}}},
                              {.name = "prod", .protected_ = true}},
             .variables = {{.key = "A",
                            .secret = true,
                            .description = "d",
                            .values = {{.stage = "dev", .value = "1"},
                                       {.refItemId = "i1", .refField = "password"}}},
                           {.key = "B"}},
             .notes = note}),
    };
}

// The same kinds with every optional absent and every list empty.
QList<ItemBodyDto> emptyBodies() {
    // Derived from fullBodies(), so a kind added there is covered here without another list to
    // maintain.
    QList<ItemBodyDto> out;
    for (const ItemBodyDto& full : fullBodies()) {
        // visit() hands over the concrete alternative, but only its type is used: the braces build
        // a fresh default value of that type, and ItemBodyDto wraps it again. Position and kind
        // therefore stay the same while the contents go.
        out.push_back(full.visit(
            [](const auto& alt) { return ItemBodyDto(std::remove_cvref_t<decltype(alt)>{}); }));
    }
    return out;
}

TEST_F(RealCore, EveryBodyVariantSurvivesTheCore) {
    const QList<ItemBodyDto> full = fullBodies();
    // A kind added to ItemBodyDto but not to fullBodies() makes the sizes differ and stops the
    // test here, before the loops could pass without it.
    ASSERT_EQ(full.size(), ItemBodyDto::kVariantCount);
    for (int tag = 0; tag < full.size(); ++tag) {
        // Catches an entry in the wrong place in fullBodies() before its contents are compared.
        EXPECT_EQ(full[tag].tag(), tag);
        // Compared here rather than through expectRoundTrip, whose label would be the same for
        // each kind; toString shows which body was changed on the way.
        const ItemBodyDto back = echoed(full[tag]);
        EXPECT_EQ(back, full[tag]) << toString(full[tag]).toStdString();
    }
    for (const ItemBodyDto& empty : emptyBodies()) {
        EXPECT_EQ(echoed(empty), empty) << toString(empty).toStdString();
    }
}

TEST_F(RealCore, EveryWireTypeSurvivesTheCore) {
    // Takes each field to an edge: 7, 12 and 31 are the last weekday, month and day, the offset is
    // negative so its sign has to survive, and nextAt is the smallest 64-bit value. Designated
    // initialisers must follow the order in which the fields are declared, so reordering the
    // struct means reordering these too.
    const ReminderAnchorDto anchor{.unit = AnchorUnitDto::month,
                                   .weekday = 7,
                                   .month = 12,
                                   .day = 31,
                                   .weekdays = QByteArray("\x01\x07", 2),
                                   .days = QByteArray("\x01\x0f\x1f", 3),
                                   .tzOffsetMinutes = -330,
                                   .nextAt = INT64_MIN};
    // Leaves dueAt out and carries an anchor, while the expiry reminder further down does the
    // opposite; together they cover both as present and as absent.
    const ReminderDto recurring{.kind = ReminderKindDto::recurring,
                                .intervalDays = 91,
                                .leadDays = 7,
                                .lastDoneAt = 1700000000000,
                                .note = "renew",
                                .anchor = anchor};
    // The timestamps differ from one another (INT64_MAX, -1, 0, 1, 2, 3), so two swapped fields
    // would not compare equal. The zero in lastUsedAt also shows that a value of 0 comes back as a
    // value.
    const ItemSummary summary{.id = "7f0c2a9e",
                              .kind = "login",
                              .title = "Título",
                              .subtitle = "ann",
                              .favorite = true,
                              .watchtowerIgnored = true,
                              .aiReadable = true,
                              .aiUseOnly = true,
                              .tags = {"a", "b"},
                              .createdAt = INT64_MAX,
                              .updatedAt = -1,
                              .lastUsedAt = 0,
                              .archivedAt = 1,
                              .deletedAt = 2,
                              .version = UINT32_MAX,
                              .host = "a.example",
                              .supportsTwoFactor = true,
                              .vaultId = "default",
                              .reminderDueAt = 3,
                              .reminderLeadDays = 14};
    // The second entry pairs empty texts with the largest position, so a zero-length string
    // followed by four full bytes has to be read correctly.
    const QList<CustomFieldDto> fields{
        {.key = "PIN", .value = "1234", .fieldType = "password", .position = 0},
        {.key = "", .value = "", .fieldType = "multiline", .position = UINT32_MAX}};
    // 9000000000 is above 4294967296, the first value that does not fit in 32 bits. Cut to 32 bits
    // it would come back as 410065408.
    const AttachmentDto attachment{.id = "a1",
                                   .fileName = "résumé.pdf",
                                   .mimeType = "application/pdf",
                                   .size = 9000000000,
                                   .createdAt = 5};
    // A variable with an error and no value; it is sent on its own and again inside the resolved
    // stage below, next to one that does have a value.
    const ResolvedVariableDto unset{.key = "X", .error = "unset", .alsoSetIn = {"dev", "prod"}};

    expectRoundTrip(SecurityDto{.reused = true, .pwned = true, .flag4 = true});
    expectRoundTrip(attachment);
    expectRoundTrip(fields[1]);
    expectRoundTrip(LoginUrlDto{.url = "https://a", .matchMode = UrlMatchModeDto::exact});
    // An enum has no wireName, so it is compared directly.
    EXPECT_EQ(echoed(UrlMatchModeDto::never), UrlMatchModeDto::never);
    expectRoundTrip(summary);
    // Nests the values built above, so a field read with the wrong length in any of them shifts
    // all that follows. The attachment appears twice to check that list elements are read one
    // after another and equal ones are kept.
    expectRoundTrip(ItemDetail{.summary = summary,
                               .body = fullBodies().last(),
                               .customFields = fields,
                               .attachments = {attachment, attachment},
                               .security = {.weak = true},
                               .reminder = recurring});
    // The other extreme: hardly anything set, so the absent reminder and the empty lists have to
    // come back as absent and empty.
    expectRoundTrip(
        ItemDetail{.summary = {.id = "x"}, .body = ItemBodyDto::secureNote({.content = "c"})});
    expectRoundTrip(ItemInput{.title = "T",
                              .subtitle = "s",
                              .favorite = true,
                              .tags = {"t"},
                              .body = fullBodies().first(),
                              .customFields = fields});
    // A default filter as its own case, because its fields travel even when the caller set none.
    expectRoundTrip(ItemFilter{});
    expectRoundTrip(
        ItemFilter{.favoritesOnly = true, .includeArchived = false, .kind = "login", .query = "q"});
    expectRoundTrip(
        ReminderDto{.kind = ReminderKindDto::expiry, .dueAt = 1800000000000, .leadDays = 30});
    expectRoundTrip(recurring);
    expectRoundTrip(anchor);
    EXPECT_EQ(echoed(ReminderKindDto::recurring), ReminderKindDto::recurring);
    EXPECT_EQ(echoed(AnchorUnitDto::year), AnchorUnitDto::year);
    expectRoundTrip(ProjectEnvironmentDto{
        .name = "stage", .baseUrl = "https://s", .links = {{.itemId = "i", .label = "l"}}});
    expectRoundTrip(ProjectLinkDto{.itemId = "i", .label = "l"});
    expectRoundTrip(
        ProjectVariableDto{.key = "K", .secret = true, .values = {{.stage = "dev", .value = "v"}}});
    // A value that points to a field of another item instead of holding text; the variable sent
    // just before it holds the text itself.
    expectRoundTrip(VariableValueDto{.refItemId = "i", .refField = "password"});
    // Lists of structs inside a struct, with complete and partial entries side by side. The second
    // link has neither title nor kind, so the absent fields of one element must not take bytes
    // from whatever comes next.
    expectRoundTrip(ResolvedStageDto{
        .projectId = "p",
        .project = "Proj",
        .stage = "dev",
        .baseUrl = "http://localhost:8080",
        .protected_ = true,
        .variables =
            {unset, {.key = "Y", .secret = true, .value = "v", .refItemId = "i", .refField = "f"}},
        .links = {{.itemId = "i", .label = "l", .title = "T", .kind = "login"},
                  {.itemId = "gone", .label = "broken"}}});
    expectRoundTrip(unset);
    expectRoundTrip(ResolvedLinkDto{.itemId = "gone", .label = "broken"});
    expectRoundTrip(
        ItemHistoryEntryDto{.itemId = "i", .version = 3, .changedAt = 4, .alt = "alt-1"});
    expectRoundTrip(
        AppVersionInfo{.version = "1", .build = "b", .commit = "c", .builtAt = "t", .target = "x"});
}

TEST_F(RealCore, AListOfSummariesArrivesWhole) {
    // Asks the core for three summaries and decodes the reply as a list, unlike the echo tests,
    // where the contents come from this side.
    const auto list = awaitTask(bridge->callHandler().call<QList<ItemSummary>>(
        ffi::test_calls::kSummaries.number, ErrorDecoder::ffiError, uint32_t{3}));
    ASSERT_EQ(list.size(), 3);
    // The titles count from 0, so index 2 is the last of the three. It can only be right if both
    // earlier summaries were read to their exact ends.
    EXPECT_EQ(list[2].title, "Example account 2");
    EXPECT_EQ(list[2].vaultId, "default");
}

}  // namespace
