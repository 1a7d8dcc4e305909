// Auto lock on the fake clock, with the system idle time from a fake host.
#include <gtest/gtest.h>

#include "app_core/services/schedulers/auto_lock_service.h"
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

class AutoLockTest : public ::testing::Test {
protected:
    AutoLockTest() {}
    void idle(double seconds) { host->answer("local.tessaro.system_idle", "idleSeconds", seconds); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<platform::AppLifecycle> lifecycle = std::make_shared<platform::AppLifecycle>();
    std::vector<LockReason> locks;
    fakes::LogCapture log;
    // Records the reason instead of locking. Declared last because its initialiser uses the
    // members above.
    AutoLockService service{[this](LockReason r) -> QCoro::Task<void> {
                                locks.push_back(r);
                                co_return;
                            },
                            systemIdleSecondsQuery(host), clock, lifecycle};
};

TEST_F(AutoLockTest, AUserBusyInAnotherApplicationIsNotLockedOut) {
    idle(30);
    service.start(300s);
    clock->advance(300s);
    EXPECT_TRUE(locks.empty());
    // The first deadline asked the host once; 30 s idle is below 300 s, so the timer was armed
    // again for 300 - 30 = 270 s.
    EXPECT_EQ(host->callsTo("local.tessaro.system_idle", "idleSeconds").size(), 1);
    idle(299.6);
    clock->advance(269s);
    EXPECT_EQ(host->callsTo("local.tessaro.system_idle", "idleSeconds").size(), 1);
    clock->advance(1s);
    EXPECT_TRUE(locks.empty());
    // 299.6 s idle: re-armed for the one-second minimum.
    idle(300.6);
    clock->advance(999ms);
    EXPECT_TRUE(locks.empty());
    clock->advance(1ms);
    // 300.6 is no longer below 300, so the third query ends in a lock.
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
}

// A failed query gives no idle time, and idleDeadline then locks as if the user were away. The
// poke at 59 s moves the deadline from 60 s to 119 s, which the next two steps approach and reach.
TEST_F(AutoLockTest, AnUnansweredIdleQueryLocksAtTheDeadline) {
    host->fail("local.tessaro.system_idle", "idleSeconds", "x", "no idle source");
    service.start(60s);
    clock->advance(59s);
    service.poke();
    clock->advance(59s);
    EXPECT_TRUE(locks.empty());
    clock->advance(1s);
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::idle});
    EXPECT_EQ(log.filter("[Tessaro] system idle query failed: ").size(), 1);
}

// restartTimer arms only for a timeout above zero, so neither start nor poke sets a timer here;
// the detach listener looks at _enabled alone and still locks.
TEST_F(AutoLockTest, ImmediateArmsNoTimerButDetachingStillLocks) {
    idle(0);
    service.start(0s);
    service.poke();
    EXPECT_FALSE(service.armed());
    clock->advance(1h);
    EXPECT_TRUE(locks.empty());
    lifecycle->report(platform::AppLifecycleState::detached);
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::background});
}

// start has already added the lifecycle listener, so it is the _enabled check inside it that keeps
// detaching from locking.
TEST_F(AutoLockTest, NeverLocksNeitherByTimeNorByDetaching) {
    service.start(300s);
    service.setEnabled(false);
    EXPECT_FALSE(service.armed());
    lifecycle->report(platform::AppLifecycleState::detached);
    clock->advance(1h);
    EXPECT_TRUE(locks.empty());
}

TEST_F(AutoLockTest, ATimeoutOfNeverCancelsTheTimerAndPokesArmNothing) {
    idle(1000);
    service.start(300s);
    service.setTimeout(std::nullopt);
    service.poke();
    EXPECT_FALSE(service.armed());
    service.setTimeout(60s);
    // 1000 s idle is not below 60 s, so the new timeout locks at its first deadline.
    clock->advance(60s);
    EXPECT_EQ(locks.size(), 1u);
}

// An answer of 10 s would mean arming for another 50 s, but the handler has turned the service
// off, so idleDeadline returns before armFor. lockNow doesn't look at _enabled, which is why the
// manual lock still goes through.
TEST_F(AutoLockTest, ALockMeanwhileIsNotUndoneByTheReArm) {
    host->respond("local.tessaro.system_idle", "idleSeconds",
                  [this](QVariant) -> QCoro::Task<QVariant> {
                      service.setEnabled(false);  // locked while the host was asked
                      co_return QVariant(10.0);
                  });
    service.start(60s);
    clock->advance(60s);
    EXPECT_FALSE(service.armed());
    awaitTask(service.lockNow());
    EXPECT_EQ(locks, std::vector<LockReason>{LockReason::manual});
}

TEST_F(AutoLockTest, HoldWhilePassesResultsAndFailuresThrough) {
    EXPECT_EQ(awaitTask(AutoLockService::holdWhile<int>([]() -> QCoro::Task<int> {
                  EXPECT_EQ(AutoLockService::holdCount(), 1);
                  co_return 7;
              })),
              7);
    EXPECT_THROW(awaitTask(AutoLockService::holdWhile<int>([]() -> QCoro::Task<int> {
                     throw std::runtime_error("dialog failed");
                     // Not reached, but a co_return in the body is what makes the lambda a
                     // coroutine, so that the exception travels through its task.
                     co_return 0;
                 })),
                 std::runtime_error);
    // The destructor of Hold lowers the count on the exception path too.
    EXPECT_EQ(AutoLockService::holdCount(), 0);
}

}  // namespace
