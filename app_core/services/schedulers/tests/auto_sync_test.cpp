// Auto sync on the fake clock, with a recording sync service and a real folder watched by
// inotify.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "app_core/testing/log_capture.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;
using tessaro::fakes::FakeHost;

namespace {

// Takes the place of the real sync service and notes when each syncNow began. provider decides
// whether the status counts as configured; takes, fail and result shape how a run goes.
class RecordingSync final : public UnconfiguredSyncService {
public:
    explicit RecordingSync(std::shared_ptr<FakeClock> clock) : _clock(std::move(clock)) {}
    QCoro::Task<SyncStatus> status() override {
        co_return SyncStatus{
            .configured = provider.has_value(), .provider = provider, .localPath = std::nullopt};
    }
    QCoro::Task<SyncRunResult> syncNow() override {
        // Noted before the delay and the failure, so runs also holds failed and unfinished ones.
        runs.push_back(_clock->now());
        if (takes.count() > 0)
            co_await _clock->delay(takes);
        if (fail)
            throw std::runtime_error("remote unreachable");
        co_return SyncRunResult(result);  // a copy: co_return moves
    }
    std::optional<QString> provider = QString("local_folder");
    std::vector<QDateTime> runs;
    std::chrono::milliseconds takes{0};
    bool fail = false;
    SyncRunResult result;

private:
    std::shared_ptr<FakeClock> _clock;
};

class CountingVault final : public VaultService {
public:
    using VaultService::VaultService;
    // Loads nothing; the count shows whether the coordinator asked for a reload.
    QCoro::Task<void> refresh() override {
        ++refreshes;
        co_return;
    }
    int refreshes = 0;
};

class AutoSyncTest : public ::testing::Test {
protected:
    AutoSyncTest() {}
    // Lets the watch's events reach the coordinator.
    void settle(const std::function<bool()>& until) {
        // The fake clock doesn't drive inotify: its notifications arrive through the Qt event
        // loop, which has to run in real time.
        fakes::runEventsUntil(until, std::chrono::milliseconds(500));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>(clock);
    std::shared_ptr<CountingVault> vault = std::make_shared<CountingVault>(clock);
    // The coordinator under test is the real one; the overrides replace what it reads, with the
    // vault starting unlocked.
    state::ProviderContainer c{
        {clockProvider.overrideWithValue(clock), hostMessengerProvider.overrideWithValue(host),
         syncServiceProvider.overrideWithValue(sync), vaultServiceProvider.overrideWithValue(vault),
         isUnlockedProvider.overrideWithValue(true)}};
    std::shared_ptr<AutoSyncCoordinator> autoSync = c.read(autoSyncProvider);
    fakes::LogCapture log;
};

// schedule is called at 0, 1, 2, 3 and 4 s, and the loop leaves the clock at 5 s. The last call
// puts the run at 8 s, three seconds on.
TEST_F(AutoSyncTest, ABurstOfEditsGivesOneRunFourSecondsAfterTheLast) {
    for (int i = 0; i < 5; ++i) {
        autoSync->schedule();
        clock->advance(1s);
    }
    EXPECT_TRUE(sync->runs.empty());
    clock->advance(3s);
    ASSERT_EQ(sync->runs.size(), 1u);
    EXPECT_EQ(
        log.filter("[Tessaro] auto sync: up=0 down=0 conflictsResolved=0 pending=0 warnings=[]")
            .size(),
        1);
}

// The first run succeeds at 0 s and the second call is throttled. At 60 s exactly the throttle no
// longer holds, and that run fails, which reloads the vault through the failure path. The last
// success is still the one at 0 s, so the next call runs at once: three runs in all.
TEST_F(AutoSyncTest, TheThrottleCountsFromTheLastSuccessOnly) {
    awaitTask(autoSync->runNowThrottled());
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(sync->runs.size(), 1u);
    clock->advance(60s);
    sync->fail = true;
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(log.filter("[Tessaro] auto sync failed: remote unreachable").size(), 1);
    EXPECT_EQ(vault->refreshes, 1);
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(sync->runs.size(), 3u);
}

// The first run lasts from 4 s to 14 s. The change made at 4 s fires at 8 s and only sets
// _runAgain; the one made at 8 s loses its timer to the throttled call, which sets the same flag.
// When the first run ends, a single schedule call puts the second run at 18 s.
TEST_F(AutoSyncTest, AChangeDuringARunGivesExactlyOneMoreRunAfterIt) {
    sync->takes = 10s;
    autoSync->schedule();
    clock->advance(4s);
    ASSERT_EQ(sync->runs.size(), 1u);
    autoSync->schedule();
    clock->advance(4s);
    autoSync->schedule();
    (void)autoSync->runNowThrottled();
    EXPECT_EQ(sync->runs.size(), 1u);
    clock->advance(6s);  // the first run ends
    clock->advance(3999ms);
    EXPECT_EQ(sync->runs.size(), 1u);
    clock->advance(1ms);
    EXPECT_EQ(sync->runs.size(), 2u);
    clock->advance(1h);
    EXPECT_EQ(sync->runs.size(), 2u);
}

// The throttled call cancels the waiting timer and, finding itself held back, schedules the change
// anew. The run 4 s later passes although the success is under 60 s old, because a debounced run
// has no throttle.
TEST_F(AutoSyncTest, AWaitingLocalChangeIsNotDroppedByTheThrottle) {
    awaitTask(autoSync->runNowThrottled());
    autoSync->schedule();
    awaitTask(autoSync->runNowThrottled());  // within 60 s of the success
    EXPECT_EQ(sync->runs.size(), 1u);
    clock->advance(4s);
    EXPECT_EQ(sync->runs.size(), 2u);
}

TEST_F(AutoSyncTest, OnlyChangesThatBroughtSomethingReloadTheListAndRescan) {
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(vault->refreshes, 0);
    sync->result.downloaded = 2;
    clock->advance(60s);
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(vault->refreshes, 1);
    // The coordinator itself has nothing armed at this point, neither debounce nor poll.
    EXPECT_EQ(clock->activeTimerCount(), 1);  // the watchtower's 800 ms debounce
}

// While locked, run returns before it asks for a status; with no provider it gets a status that is
// not configured and never calls syncNow. Neither counts as a success, so no throttle begins.
TEST_F(AutoSyncTest, NothingRunsWhileLockedOrUnconfigured) {
    c.set(isUnlockedProvider, false);
    awaitTask(autoSync->runNowThrottled());
    c.set(isUnlockedProvider, true);
    sync->provider.reset();
    awaitTask(autoSync->runNowThrottled());
    EXPECT_TRUE(sync->runs.empty());
}

TEST_F(AutoSyncTest, ICloudIsWarmedUpWhenTheHostHasItAndSkippedSilentlyWhenNot) {
    sync->provider = "icloud";
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(sync->runs.size(), 1u);
    // With no answer set up for warmUp nothing is logged, yet the sync has run.
    EXPECT_TRUE(log.filter("iCloud").isEmpty());
    host->answer("local.tessaro.icloud", "warmUp", 3);
    clock->advance(60s);
    awaitTask(autoSync->runNowThrottled());
    EXPECT_EQ(log.filter("[Tessaro] iCloud warmUp: requested 3 item(s)").size(), 1);
    host->fail("local.tessaro.icloud", "warmUp", "denied", "no container");
    clock->advance(60s);
    awaitTask(autoSync->runNowThrottled());
    // The failed warm-up is logged but doesn't stop the sync behind it.
    EXPECT_EQ(sync->runs.size(), 3u);
    EXPECT_EQ(log.filter("[Tessaro] iCloud warmUp failed: ").size(), 1);
}

TEST_F(AutoSyncTest, BackEndsThatCannotBeWatchedArePolledEveryFiveMinutes) {
    autoSync->attachRemoteWatch(QString("https://dav.example/v"), QString("webdav"));
    EXPECT_TRUE(autoSync->isPolling());
    EXPECT_EQ(log.filter("[Tessaro] auto sync: polling every 5min (webdav)").size(), 1);
    // Attaching doesn't sync by itself; the first run comes from the first tick of the 300 s
    // timer.
    clock->advance(300s);
    EXPECT_EQ(sync->runs.size(), 1u);
    autoSync->attachRemoteWatch(std::nullopt, std::nullopt);
    EXPECT_FALSE(autoSync->isPolling());
    clock->advance(1h);
    EXPECT_EQ(sync->runs.size(), 1u);
}

TEST_F(AutoSyncTest, AFolderIsWatchedAndOnlyItsItemAndManifestChangesSchedule) {
    QTemporaryDir dir;
    const QString missing = dir.path() + "/sync";
    // The folder doesn't exist yet, so even a watchable kind falls back to polling.
    autoSync->attachRemoteWatch(missing, QString("local_folder"));
    EXPECT_TRUE(autoSync->isPolling());
    ASSERT_TRUE(QDir().mkpath(missing + "/items"));
    autoSync->attachRemoteWatch(missing, QString("local_folder"));
    EXPECT_TRUE(autoSync->isPolling());  // the same pair is not looked at again
    // A different provider makes a new key, so the folder is looked at again, is found this time,
    // and the watch replaces the timer.
    autoSync->attachRemoteWatch(missing, QString("lan_share"));
    ASSERT_TRUE(autoSync->isWatching());
    EXPECT_FALSE(autoSync->isPolling());

    QFile other(missing + "/notes.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    // The condition is never met, so the events get the full wait before the check that notes.txt
    // scheduled nothing.
    settle([] { return false; });
    EXPECT_FALSE(autoSync->isScheduled());

    QFile item(missing + "/items/abc.json");
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("{}");
    item.close();
    settle([&] { return autoSync->isScheduled(); });
    EXPECT_TRUE(autoSync->isScheduled());
    clock->advance(4s);
    EXPECT_EQ(sync->runs.size(), 1u);

    // A folder made later is watched too.
    ASSERT_TRUE(QDir().mkpath(missing + "/items/shard"));
    settle([] { return false; });
    QFile nested(missing + "/items/shard/x.json");
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.close();
    settle([&] { return autoSync->isScheduled(); });
    EXPECT_TRUE(autoSync->isScheduled());
}

// Another device makes a folder and writes into it at once, before this program has looked at
// the new folder (a shared vault's first item lands in a new "shared/<id>/items" this way):
// what it wrote still schedules a run.
TEST_F(AutoSyncTest, AnItemWrittenIntoAFolderJustMadeSchedules) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/sync";
    ASSERT_TRUE(QDir().mkpath(root));
    autoSync->attachRemoteWatch(root, QString("local_folder"));
    ASSERT_TRUE(autoSync->isWatching());
    // All three levels are made before the event loop runs, while only root is watched. readEvents
    // later sees "shared" appear, watches its tree and reports what it holds. The path ending in
    // "/items" doesn't match the coordinator's filter; that of abc inside it does and schedules
    // the run.
    ASSERT_TRUE(QDir().mkpath(root + "/shared/v1/items"));
    QFile item(root + "/shared/v1/items/abc");
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("sealed");
    item.close();
    settle([&] { return autoSync->isScheduled(); });
    EXPECT_TRUE(autoSync->isScheduled());
    clock->advance(4s);
    EXPECT_EQ(sync->runs.size(), 1u);
}

}  // namespace
