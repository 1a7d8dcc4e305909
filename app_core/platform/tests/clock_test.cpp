/*
 * Drives timers, a debouncer and an awaited delay by moving a fake clock forward by hand, so due
 * times are exact and no real time passes. Only the last test uses the system clock, whose timer
 * needs the Qt event loop to be pumped. Callbacks write to locals captured by reference, so those
 * are declared before the timers that use them.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "app_core/platform/clock.h"
#include "testing/fake_clock/fake_clock.h"

using namespace tessaro::platform;
using namespace std::chrono_literals;
using tessaro::fakes::FakeClock;

namespace {

TEST(FakeClockTest, TimersFireInDueOrderWithNowAtTheirDueTime) {
    FakeClock clock;
    const qint64 start = clock.nowMs();
    std::vector<std::pair<int, qint64>> fired;
    auto late = clock.singleShot(300ms, [&] { fired.emplace_back(3, clock.nowMs() - start); });
    auto early = clock.singleShot(100ms, [&] { fired.emplace_back(1, clock.nowMs() - start); });
    // Due at 150 and 300 ms; its next turn, at 450, lies beyond the 310 ms advanced below.
    auto tick = clock.periodic(150ms, [&] { fired.emplace_back(2, clock.nowMs() - start); });
    clock.advance(310ms);
    // At 300 ms the one-shot was armed before the periodic timer re-armed itself.
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {2, 150}, {3, 300}, {2, 300}}));
    EXPECT_EQ(clock.nowMs() - start, 310);
}

TEST(FakeClockTest, StoppedOrDestroyedTimersNeverFire) {
    FakeClock clock;
    int fired = 0;
    auto a = clock.singleShot(10ms, [&] { ++fired; });
    auto b = clock.singleShot(10ms, [&] { ++fired; });
    a->stop();
    b.reset();
    clock.advance(1s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(FakeClockTest, ATimerMayDestroyItselfAndStartOthersThatFallDueInTheSameStep) {
    FakeClock clock;
    std::unique_ptr<Timer> self;
    std::unique_ptr<Timer> follow;
    bool followed = false;
    self = clock.singleShot(10ms, [&] {
        // The callback destroys the timer that is running it. The follow-up is then due at 10 + 5
        // = 15 ms, inside the same 20 ms step.
        self.reset();
        follow = clock.singleShot(5ms, [&] { followed = true; });
    });
    clock.advance(20ms);
    EXPECT_TRUE(followed);
}

TEST(DebouncerTest, RunsOnceAfterTheLastTrigger) {
    FakeClock clock;
    int runs = 0;
    Debouncer debounce(clock, 800ms, [&] { ++runs; });
    debounce.trigger();
    clock.advance(500ms);
    debounce.trigger();  // restarts the wait
    clock.advance(500ms);
    // 1000 ms after the first trigger but only 500 after the second, short of the 800 ms wait; 300
    // more reach it exactly.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(debounce.isPending());
    clock.advance(300ms);
    EXPECT_EQ(runs, 1);
    debounce.trigger();
    debounce.cancel();
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST(ClockTest, DelayResumesWhenTheClockGetsThere) {
    FakeClock clock;
    bool done = false;
    // Clock and flag are parameters, not captures: parameters live in the coroutine frame, while
    // the lambda object is gone once this statement ends.
    auto task = [](FakeClock& c, bool& flag) -> QCoro::Task<void> {
        co_await c.delay(900ms);
        flag = true;
    }(clock, done);
    clock.advance(899ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}

TEST(SystemClockTest, QtTimersFireOnTheEventLoop) {
    SystemClock clock;
    bool fired = false;
    auto t = clock.singleShot(1ms, [&] { fired = true; });
    QElapsedTimer waited;
    waited.start();
    while (!fired && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fired);
    EXPECT_GT(clock.nowMs(), 1'600'000'000'000);
}

}  // namespace
