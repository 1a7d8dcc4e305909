// Watchtower scheduling on the fake clock with a scripted scan.
#include <gtest/gtest.h>

#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using tessaro::fakes::FakeClock;

namespace {

// The counts are derived from the findings, so the flag sets and the attention count, which read
// one or the other, see the same report. The fixed scan time keeps reports equal from run to run.
WatchtowerReport reportWith(int score, QList<WatchtowerFinding> findings) {
    WatchtowerReport r;
    r.scannedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    r.score = score;
    r.findings = findings;
    for (const auto& f : findings)
        r.counts[f.kind] += 1;
    return r;
}

// A local scan with no delay set finishes without suspending, so the report is there at the first
// read. A breach scan takes five seconds of fake time, which lets a test act in the middle of it.
class ScriptedScan final : public WatchtowerService {
public:
    explicit ScriptedScan(std::shared_ptr<FakeClock> clock) : _clock(std::move(clock)) {}
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override {
        // Recorded before anything suspends, so a pass counts as soon as it starts, even if its
        // result is dropped later.
        scans.push_back(checkBreaches);
        if (!checkBreaches) {
            if (localTakes > 0s)
                co_await _clock->delay(localTakes);
            co_return WatchtowerReport(local);  // a copy: co_return moves
        }
        // Taken before the delay, so scans that start meanwhile do not change it. Local scans
        // count too: the first breach pass is scan 2 and scores 50 - 2 = 48.
        const int n = int(scans.size());
        co_await _clock->delay(5s);
        // Thrown after the delay, so the failure reaches a controller that has already published
        // its local report.
        if (failBreach)
            throw std::runtime_error("breach list unreachable");
        WatchtowerReport r = breach;
        r.score = breach.score - n;  // tells apart which pass delivered
        co_return r;
    }
    std::vector<bool> scans;
    WatchtowerReport local = reportWith(90, {{"a", WatchtowerFindingKind::weakPassword}});
    WatchtowerReport breach = reportWith(50, {{"a", WatchtowerFindingKind::pwnedPassword}});
    bool failBreach = false;
    std::chrono::milliseconds localTakes = 0ms;

private:
    std::shared_ptr<FakeClock> _clock;
};

class FlagRecordingVault final : public VaultService {
public:
    using VaultService::VaultService;
    void setWatchtowerFlags(const WatchtowerFlagSets& sets) override { applied.push_back(sets); }
    std::vector<WatchtowerFlagSets> applied;
};

class WatchtowerSchedulingTest : public ::testing::Test {
protected:
    // The scan and the container share one fake clock, so a single advance drives both the
    // scripted delays and the debounce.
    state::ProviderContainer make(bool breachCheck) {
        return state::ProviderContainer({clockProvider.overrideWithValue(clock),
                                         watchtowerServiceProvider.overrideWithValue(scan),
                                         vaultServiceProvider.overrideWithValue(vault),
                                         hibpEnabledProvider.overrideWithValue(breachCheck),
                                         isUnlockedProvider.overrideWithValue(true)});
    }
    // Dereferences the value unchecked: call it only once the report has one.
    int score(state::ProviderContainer& c) {
        return c.read(watchtowerReportProvider).value()->score;
    }
    // The breach pass is started by a zero-delay Qt timer, which the fake clock does not drive.
    // Without this call between build and advance the pass would not have begun.
    void settle() { QCoreApplication::processEvents(); }

    // Declared before the scan and the vault because their initialisers take it, and members are
    // initialised in declaration order.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedScan> scan = std::make_shared<ScriptedScan>(clock);
    std::shared_ptr<FlagRecordingVault> vault = std::make_shared<FlagRecordingVault>(clock);
};

TEST_F(WatchtowerSchedulingTest, WithoutTheBreachCheckOneLocalScanPerBuild) {
    auto c = make(false);
    EXPECT_EQ(score(c), 90);
    settle();
    // Far longer than a breach pass takes, so a second scan would have shown up by now.
    clock->advance(1min);
    EXPECT_EQ(scan->scans, std::vector<bool>{false});
    EXPECT_FALSE(c.read(watchtowerHibpRunningProvider));
    ASSERT_EQ(vault->applied.size(), 1u);
    EXPECT_TRUE(vault->applied[0].weak.contains("a"));
}

TEST_F(WatchtowerSchedulingTest, TheBreachReportReplacesTheLocalOneWhenItArrives) {
    auto c = make(true);
    EXPECT_EQ(score(c), 90);
    settle();
    EXPECT_TRUE(c.read(watchtowerHibpRunningProvider));
    clock->advance(5s);
    EXPECT_EQ(score(c), 48);
    EXPECT_FALSE(c.read(watchtowerHibpRunningProvider));
    EXPECT_EQ(scan->scans, (std::vector<bool>{false, true}));
    // The last recorded set is the one to look at; the first came from the local scan and holds
    // "a" as weak.
    EXPECT_TRUE(vault->applied.back().pwned.contains("a"));
}

TEST_F(WatchtowerSchedulingTest, ARescanKeepsTheLastReportReadableUntilItsOwnArrives) {
    // Makes the local scan suspend, so there is a moment in which the rescan is still running.
    scan->localTakes = 2s;
    auto c = make(false);
    // Watched, as a page watches it.
    auto watched = c.listen(watchtowerReportProvider, nullptr, [](const auto&) {});
    clock->advance(2s);
    ASSERT_TRUE(c.read(watchtowerReportProvider).hasData());
    // Set after the first scan has returned its copy, so only the rescan can deliver 70.
    scan->local = reportWith(70, {});
    c.notifier(watchtowerReportProvider)->rescan();
    const auto during = c.read(watchtowerReportProvider);
    EXPECT_TRUE(during.isRefreshing());
    EXPECT_EQ(during.value()->score, 90);
    clock->advance(2s);
    EXPECT_TRUE(c.read(watchtowerReportProvider).hasData());
    EXPECT_EQ(score(c), 70);
}

// The first pass starts at 0 s and would end at 5 s; the rescan at 2 s starts another that ends at
// 7 s. At 5 s the score must still be the second local 90, and the running flag must stay on
// because it now belongs to the second pass.
TEST_F(WatchtowerSchedulingTest, AStaleBreachPassIsDropped) {
    auto c = make(true);
    c.read(watchtowerReportProvider);
    settle();
    clock->advance(2s);
    c.notifier(watchtowerReportProvider)->rescan();
    c.read(watchtowerReportProvider);
    settle();
    clock->advance(3s);  // the first pass ends: dropped
    EXPECT_EQ(score(c), 90);
    EXPECT_TRUE(c.read(watchtowerHibpRunningProvider));
    clock->advance(2s);
    // The scans so far are local, breach, local, breach, so this pass is number 4 and scores 50 -
    // 4 = 46.
    EXPECT_EQ(score(c), 46);  // the second build's own pass
}

TEST_F(WatchtowerSchedulingTest, LockingDuringABreachPassEmptiesTheReportForGood) {
    auto c = make(true);
    c.read(watchtowerReportProvider);
    settle();
    c.notifier(watchtowerReportProvider)->clear();
    EXPECT_EQ(*c.read(watchtowerReportProvider).value(), WatchtowerReport::empty());
    EXPECT_FALSE(c.read(watchtowerHibpRunningProvider));
    // The pass ends here, after the clear, and must not bring its report back.
    clock->advance(5s);
    EXPECT_EQ(*c.read(watchtowerReportProvider).value(), WatchtowerReport::empty());
    EXPECT_FALSE(c.read(watchtowerHibpRunningProvider));
}

TEST_F(WatchtowerSchedulingTest,
       AFailingScanIsTheReportsFailureAndAFailingBreachPassKeepsTheLocalOne) {
    scan->failBreach = true;
    auto c = make(true);
    c.read(watchtowerReportProvider);
    settle();
    clock->advance(5s);
    EXPECT_EQ(score(c), 90);
    EXPECT_FALSE(c.read(watchtowerHibpRunningProvider));

    class Broken final : public WatchtowerService {
        QCoro::Task<WatchtowerReport> scan(bool) override {
            throw std::runtime_error("core busy");
            // Never reached, but it makes the function a coroutine, so the exception travels in
            // the task and comes out at the co_await.
            co_return {};
        }
    };
    // Only the service is overridden: the build stops at the failed scan, before it would touch
    // the vault.
    state::ProviderContainer broken(
        {watchtowerServiceProvider.overrideWithValue(std::make_shared<Broken>())});
    EXPECT_EQ(broken.read(watchtowerReportProvider).errorText(), "core busy");
}

TEST_F(WatchtowerSchedulingTest, TenChangesGiveOneRescanAfterTheLastAndNoneWhenLocked) {
    auto c = make(false);
    c.read(watchtowerReportProvider);
    auto rescan = c.read(watchtowerAutoRescanProvider);
    for (int i = 0; i < 10; ++i) {
        rescan->schedule();
        clock->advance(100ms);
    }
    // The last trigger came at 900 ms and the clock stands at 1000 ms, so the rescan is due at
    // 1700 ms. This goes to 1699 ms, the next step to 1700 ms.
    clock->advance(699ms);
    EXPECT_EQ(scan->scans.size(), 1u);
    clock->advance(1ms);
    c.read(watchtowerReportProvider);
    EXPECT_EQ(scan->scans.size(), 2u);
    // Scheduled while unlocked and locked before the delay ends: the lock state at the time of
    // firing decides.
    rescan->schedule();
    c.set(isUnlockedProvider, false);
    clock->advance(1s);
    c.read(watchtowerReportProvider);
    EXPECT_EQ(scan->scans.size(), 2u);
}

TEST_F(WatchtowerSchedulingTest, FlagSetsFollowTheFindingsAndTheAttentionCountAddsDueReminders) {
    const auto report = reportWith(
        70, {{"p", WatchtowerFindingKind::pwnedPassword},
             {"r", WatchtowerFindingKind::reusedPassword},
             {"e", WatchtowerFindingKind::expiringSoon, WatchtowerSeverity::warning, "证书已过期"},
             {"s", WatchtowerFindingKind::expiringSoon, WatchtowerSeverity::info, "30 天后到期"},
             {"o", WatchtowerFindingKind::oldPassword}});
    const auto sets = WatchtowerController::flagSetsOf(report);
    EXPECT_EQ(sets.pwned, QSet<QString>{"p"});
    EXPECT_EQ(sets.reused, QSet<QString>{"r"});
    EXPECT_EQ(sets.expiring, (QSet<QString>{"e", "s"}));
    EXPECT_EQ(sets.expired, QSet<QString>{"e"});
    scan->local = report;
    auto c = make(false);
    // One pwned and one reused finding make 2. The expiring and old ones do not count, and no due
    // reminder adds to it here.
    EXPECT_EQ(c.read(securityAttentionCountProvider), 2);
}

}  // namespace
