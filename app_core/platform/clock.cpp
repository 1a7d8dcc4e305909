/*
 * Runs callbacks later, building one-shot, periodic, awaited and debounced calls on createTimer
 * alone. Since that call is virtual, another Clock brings its own timers to all of them.
 * singleShot and periodic return a timer already running, which the caller must keep, as
 * destroying it cancels the call.
 */
#include "app_core/platform/clock.h"

#include <QTimer>
#include <coroutine>
#include <utility>

namespace tessaro::platform {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(Kind kind, std::function<void()> fn) : _timer(new QTimer) {
        _timer->setSingleShot(kind == Kind::singleShot);
        // Qt's default coarse timers may be about 5 percent off, 40 ms in 800 ms.
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
    }
    ~QtTimer() override {
        // The callback may be what destroys this timer: let Qt finish the emission first.
        _timer->stop();
        _timer->disconnect();
        _timer->deleteLater();
    }
    void start(milliseconds interval) override { _timer->start(interval); }
    void stop() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }

private:
    QTimer* _timer;
};

struct DelayAwaiter {
    Clock& clock;
    milliseconds duration;
    // Held in the awaiter, so the timer lives as long as the wait.
    std::shared_ptr<Timer> timer;

    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
        // Resuming may destroy this timer from inside its own callback, which Timer allows.
        timer = clock.createTimer(Timer::Kind::singleShot, [h] { h.resume(); });
        timer->start(duration);
    }
    void await_resume() const noexcept {}
};

}  // namespace

std::unique_ptr<Timer> Clock::singleShot(milliseconds delay, std::function<void()> fn) {
    auto t = createTimer(Timer::Kind::singleShot, std::move(fn));
    t->start(delay);
    return t;
}

std::unique_ptr<Timer> Clock::periodic(milliseconds interval, std::function<void()> fn) {
    auto t = createTimer(Timer::Kind::periodic, std::move(fn));
    t->start(interval);
    return t;
}

QCoro::Task<void> Clock::delay(milliseconds duration) {
    DelayAwaiter awaiter{*this, duration, nullptr};  // named: see ProviderContainer::future
    co_await awaiter;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

std::unique_ptr<Timer> SystemClock::createTimer(Timer::Kind kind, std::function<void()> fn) {
    return std::make_unique<QtTimer>(kind, std::move(fn));
}

std::shared_ptr<Clock> systemClock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

Debouncer::Debouncer(Clock& clock, milliseconds delay, std::function<void()> fn)
    : _delay(delay), _timer(clock.createTimer(Timer::Kind::singleShot, std::move(fn))) {}

void Debouncer::trigger() {
    // Restarting replaces the pending run: with a delay of 800 ms, triggers at 0 and 500 ms give
    // one call at 1300 ms.
    _timer->start(_delay);
}
void Debouncer::cancel() {
    _timer->stop();
}
bool Debouncer::isPending() const {
    return _timer->isActive();
}

}  // namespace tessaro::platform
