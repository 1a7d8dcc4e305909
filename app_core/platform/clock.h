#pragma once

// Time for App: the current time and timers, behind one interface so that tests drive time
// with a fake clock (testing/fake_clock) instead of sleeping.
//
//     auto debounce = Debouncer(clock, 800ms, [this] { rescan(); });
//     debounce.trigger();                      // re-arms: runs 800 ms after the last trigger
//     auto poll = clock.periodic(500ms, [this] { pollOnce(); });   // stops when `poll` dies
//     co_await clock.delay(900ms);             // inside a coroutine
//
// Everything runs on the event loop of the thread that created the timer.

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tessaro::platform {

using std::chrono::milliseconds;

// One timer. Destroying it cancels it; it may be destroyed from inside its own callback.
class Timer {
public:
    enum class Kind { singleShot, periodic };
    virtual ~Timer() = default;
    // (Re)starts the timer: a pending run is replaced.
    virtual void start(milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // The current time in the local time zone.
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // A stopped timer that calls `fn` when it fires.
    virtual std::unique_ptr<Timer> createTimer(Timer::Kind kind, std::function<void()> fn) = 0;

    std::unique_ptr<Timer> singleShot(milliseconds delay, std::function<void()> fn);
    std::unique_ptr<Timer> periodic(milliseconds interval, std::function<void()> fn);

    // Completes after `duration` (at once for zero or less).
    QCoro::Task<void> delay(milliseconds duration);
};

// The wall clock with Qt timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer(Timer::Kind kind, std::function<void()> fn) override;
};

std::shared_ptr<Clock> systemClock();

// Runs `fn` once, `delay` after the last trigger.
class Debouncer {
public:
    Debouncer(Clock& clock, milliseconds delay, std::function<void()> fn);
    void trigger();
    void cancel();
    bool isPending() const;

private:
    milliseconds _delay;
    std::unique_ptr<Timer> _timer;
};

}  // namespace tessaro::platform
