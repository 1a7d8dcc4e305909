/*
 * Checks the default services on their own, without a provider container: reads mostly give empty
 * or neutral values, while operations that need the core fail with a fixed message. Each task is
 * run to its end with awaitTask, and failureOf turns an expected exception into its text, so that
 * one comparison covers both type and message. The password generator runs with its own random
 * source where only length, character set or score matter, and with ScriptedRandom where the exact
 * output is compared.
 */
#include <QSet>
#include <deque>

#include <gtest/gtest.h>

#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "app_core/services/service_errors.h"
#include "app_core/services/sync_service.h"
#include "app_core/services/vault_info_service.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;

namespace {

// E is named by the caller and Task is deduced. The result is the message of an E, or one of two
// markers that tell a wrong exception type from no exception at all.
template <class E, class Task>
QString failureOf(Task&& task) {
    try {
        // The task is made in the caller's argument, outside this try. Only a failure carried by
        // the task is seen here; a service that threw before returning its task would end the test
        // instead.
        awaitTask(std::forward<Task>(task));
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return "<another error>";
    }
    return "<no error>";
}

// Reads must answer, so that a screen can show the state "no sync", while each call that would
// start or set up something is refused.
TEST(UnconfiguredSyncServiceTest, ShowsNoSyncAndRefusesTheRest) {
    UnconfiguredSyncService s;
    const SyncStatus status = awaitTask(s.status());
    EXPECT_FALSE(status.configured);
    EXPECT_TRUE(status.warnings.isEmpty());
    EXPECT_EQ(status.pendingCount, 0);
    // A status that is not configured, with no warnings and nothing pending, maps to localOnly and
    // not to an error state.
    EXPECT_EQ(syncStateOf(status), SyncState::localOnly);
    EXPECT_EQ(awaitTask(s.lanServerStatus()), LanServerInfo{});
    EXPECT_TRUE(awaitTask(s.lanPairedDevices()).isEmpty());

    // The refused calls share one text whatever their arguments are, so it is written once.
    const QString msg = "SyncService not wired to FFI";
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.syncNow()), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.syncNowWithDecisions({{"a", "local"}})), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.configureLocalFolder("/tmp/x", "lww")), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.configureWebDav("https://x", "u", "p", {}, "lww")),
              msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.testWebDavConnection("https://x", "u", "p", {})),
              msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.configureDropbox({"t", {}}, {}, "lww")), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.dropboxOauthStart()), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.dropboxOauthWait()), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.dropboxOauthSubmitCode("c", "s")), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.lanDiscover(std::chrono::seconds(3))), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.lanPair("h", 1, "f", "123456")), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.lanPairByCode({}, "123456")), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.startLanServer(std::nullopt)), msg);
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.rejoinRekeyedVault("pw")), msg);
}

TEST(StubVaultInfoServiceTest, AnswersWithoutACore) {
    // The clock stands at a time with odd milliseconds, so that an id cut to whole seconds would
    // be noticed.
    auto clock = std::make_shared<FakeClock>(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    StubVaultInfoService s(clock);
    EXPECT_EQ(awaitTask(s.get()),
              (VaultInfo{"00000000-0000-0000-0000-000000000000", 1, std::nullopt}));
    EXPECT_TRUE(awaitTask(s.listVaults()).isEmpty());
    EXPECT_TRUE(awaitTask(s.listDeletedVaults()).isEmpty());
    EXPECT_EQ(awaitTask(s.currentVaultId()), "default");
    // The call takes the name first and the id second, while the entry holds the id first.
    EXPECT_EQ(awaitTask(s.createNamedVault("Work", "v_9", "")), (VaultListEntry{"v_9", "Work"}));
    // The new id is "v_" followed by the clock's milliseconds since the epoch, which makes it
    // predictable with a fixed clock.
    EXPECT_EQ(awaitTask(s.newVaultId()), "v_1700000000123");
    // Nothing is stored, so zero items are moved and counted, and ids that name no vault are not
    // an error.
    EXPECT_EQ(awaitTask(s.moveAllItems("a", "b")), 0);
    EXPECT_EQ(awaitTask(s.vaultItemCount("a")), 0);
    EXPECT_FALSE(awaitTask(s.accountFingerprint()).has_value());
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.restoreDeletedVault("x")), "stub");
    EXPECT_EQ(failureOf<UnsupportedOperation>(s.setupRecoveryKey()),
              "StubVaultInfoService 不能生成恢复密钥 —— app 入口必须 override 成 FFI 实现");
    // Nothing is returned to compare: the check is that the call finishes without throwing.
    awaitTask(s.eraseLocalData());
}

// Each service names itself in its message, so the two texts are not interchangeable.
TEST(UnwiredServicesTest, ImportAndShareNeedTheCore) {
    UnconfiguredImportService imports;
    EXPECT_EQ(failureOf<UnsupportedOperation>(imports.import1Pux("zip")),
              "ImportService not wired to FFI");
    EXPECT_EQ(failureOf<UnsupportedOperation>(imports.importKdbx("db", std::nullopt, "pw")),
              "ImportService not wired to FFI");
    UnwiredItemShareService shares;
    EXPECT_EQ(failureOf<UnsupportedOperation>(shares.createEnvelope("a", 3600)),
              "ItemShareService not wired to FFI");
    EXPECT_EQ(failureOf<UnsupportedOperation>(shares.openEnvelope("e", "k")),
              "ItemShareService not wired to FFI");
}

TEST(DeviceDefaultsTest, StubsAnswerAsADeviceWithoutTheFacility) {
    // The temporary service lives until the end of the whole expression, so it outlasts the task
    // that awaitTask runs. The dashes take the place of a code even for a well-formed secret.
    EXPECT_EQ(awaitTask(StubTotpService().generate("JBSWY3DP")), (TotpResult{"------", 0, 30}));
    UnsupportedBiometricService bio;
    EXPECT_EQ(awaitTask(bio.capability()), BiometricCapability{});
    // A missing facility is reported as false or failed, not as an exception, so callers can take
    // the same path as for a refusal.
    EXPECT_FALSE(awaitTask(bio.enable()));
    EXPECT_EQ(awaitTask(bio.unlockDetailed()), BiometricUnlockResult::failed);
    EXPECT_FALSE(awaitTask(bio.verify("why")));
    StubAutofillBridgeService autofill;
    EXPECT_FALSE(awaitTask(autofill.activeTabOrigin(QString("chrome"))).has_value());
    EXPECT_FALSE(awaitTask(autofill.enqueueAutofill("a", "https://x")).has_value());
    // This class and ReminderNotifier are used as they are, with no subclass: their own methods
    // are the answers for a device without the feature.
    AutoFillService autoFill;
    EXPECT_FALSE(awaitTask(autoFill.state()).enabled);
    EXPECT_FALSE(awaitTask(autoFill.openSystemSettings()));
    ReminderNotifier notifier;
    EXPECT_FALSE(notifier.supported());
    EXPECT_FALSE(awaitTask(notifier.hasPermission()));

    // Reads are empty, while preview and grant fail. They throw StateError, not the
    // UnsupportedOperation of the services above, which matters to code that catches by type.
    NoopRemoteApprovalService approvals;
    EXPECT_TRUE(awaitTask(approvals.history()).isEmpty());
    EXPECT_FALSE(awaitTask(approvals.activeGrantHere()).has_value());
    EXPECT_EQ(failureOf<StateError>(approvals.preview({})), "remote approval not available");
    EXPECT_EQ(failureOf<StateError>(approvals.grant({}, 10)), "remote approval not available");

    auto& bridge = BridgeService::instance();
    bridge.init();
    // A second init must do no harm, because the instance is shared by the whole process.
    bridge.init();
    EXPECT_TRUE(bridge.initialized());
    EXPECT_EQ(&bridge, &BridgeService::instance());
    EXPECT_EQ(awaitTask(InMemoryWatchtowerService().scan(true)), WatchtowerReport::empty());
}

// Plays back a fixed list of bytes and bounded draws.
class ScriptedRandom final : public RandomSource {
public:
    // Bytes and bounded draws are queued apart, so a script does not depend on how the generator
    // interleaves the two kinds of request.
    std::deque<quint8> bytes;
    std::deque<quint32> draws;
    quint32 below(quint32 bound) override {
        // The front is read before it is removed. Once the draws have run out each further one is
        // 0, so a short script still gives a fixed result.
        const quint32 v = draws.empty() ? 0 : draws.front();
        if (!draws.empty())
            draws.pop_front();
        // Keeps the contract that the result is below the bound, whatever the script holds: a draw
        // of 12 with a bound of 10 gives 2.
        return v % bound;
    }
    quint8 byte() override {
        // There is no fallback here as there is in below: a script must hold at least as many
        // bytes as the generator takes, since front() on an empty deque is undefined.
        const quint8 v = bytes.front();
        bytes.pop_front();
        return v;
    }
};

// With every class switched off there is no alphabet to draw from, so the request is refused
// instead of giving an empty password.
TEST(StubPasswordGeneratorTest, Passwords) {
    StubPasswordGeneratorService gen;
    EXPECT_EQ(failureOf<InvalidArgument>(gen.generate(
                  {.lower = false, .upper = false, .digits = false, .symbols = false})),
              "至少需要选择一种字符类别");

    // Long enough that each of the eight allowed digits is practically certain to appear, which
    // lets the exact set be compared with a real random source.
    const auto digits = awaitTask(gen.generate({.length = 4000,
                                                .lower = false,
                                                .upper = false,
                                                .digits = true,
                                                .symbols = false,
                                                .avoidAmbiguous = true}));
    EXPECT_EQ(digits.value.size(), 4000);
    QSet<QChar> seen(digits.value.begin(), digits.value.end());
    // Equality checks both directions: 0 and 1 are left out as ambiguous, and no other digit is
    // missing.
    EXPECT_EQ(seen, (QSet<QChar>{'2', '3', '4', '5', '6', '7', '8', '9'}));

    const auto def = awaitTask(gen.generate());
    EXPECT_EQ(def.value.size(), 20);
    EXPECT_EQ(def.score, 4);
    // The lengths sit on both sides of the steps: the score goes from 2 to 3 at 12 characters and
    // from 3 to 4 at 16, with the default classes.
    struct Case {
        int length;
        int score;
    } scores[] = {{11, 2}, {12, 3}, {15, 3}, {16, 4}};
    for (const auto& c : scores)
        EXPECT_EQ(awaitTask(gen.generate({.length = c.length})).score, c.score);

    // The alphabet is lower, upper, digits, symbols in this order.
    auto scripted = std::make_shared<ScriptedRandom>();
    // Each draw is an index into the joined alphabet. Lower case starts at 0, upper case at 26,
    // digits at 52 and symbols at 62, so the first four draws give a, A, 0 and !, and 86 falls
    // among the symbols at ?.
    scripted->draws = {0, 26, 52, 62, 86};
    StubPasswordGeneratorService fixed(scripted);
    EXPECT_EQ(awaitTask(fixed.generate({.length = 5})).value, "aA0!?");
}

TEST(StubPasswordGeneratorTest, Passphrases) {
    auto scripted = std::make_shared<ScriptedRandom>();
    // After the redraws 5, 19 and 20 are left, and they give Frosty, Vortex and Amber in that
    // order.
    scripted->bytes = {250, 245, 5, 19, 240, 20};  // 250, 245 and 240 are drawn again
    // The position is drawn first and counts from zero, then the digit is drawn. Swapping the two
    // would change the result.
    scripted->draws = {1, 7};                      // the second word gets the digit 7
    StubPasswordGeneratorService gen(scripted);
    const auto p = awaitTask(gen.generatePassphrase(
        {.words = 3, .separator = "-", .capitalize = true, .includeNumber = true}));
    EXPECT_EQ(p.value, "Frosty-Vortex7-Amber");
    EXPECT_EQ(p.score, 2);

    StubPasswordGeneratorService real;
    // Four words score 4, against 2 for the three words above.
    EXPECT_EQ(awaitTask(real.generatePassphrase({.words = 4})).score, 4);
    // Separators go between words only, so four words have three of them.
    EXPECT_EQ(awaitTask(real.generatePassphrase({.words = 4, .separator = " "})).value.count(' '),
              3);
    // With no words there is none to carry the digit, so the number is left out and the result is
    // empty.
    EXPECT_EQ(awaitTask(real.generatePassphrase({.words = 0, .includeNumber = true})).value, "");
}

// The steps lie at 8, 12 and 16 characters, and each is tested on both sides. This scale is lower
// than the one generate reports: 12 characters score 2 here, but 3 for a password generated with
// the default classes.
TEST(StubPasswordGeneratorTest, ScoresByLength) {
    StubPasswordGeneratorService gen;
    struct Case {
        QString password;
        int score;
    } cases[] = {{"", 0},
                 {"1234567", 0},
                 {"12345678", 1},
                 {"12345678901", 1},
                 {"123456789012", 2},
                 {"123456789012345", 2},
                 {"1234567890123456", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(awaitTask(gen.evaluateScore(c.password)), c.score) << c.password.size();
}

}  // namespace
