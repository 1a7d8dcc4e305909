/*
 * Supplies the real clock: milliseconds from a running QElapsedTimer and one-shot callbacks
 * through QTimer.
 */
#include "design_system/theme/velto_clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

class QtTimer final : public VeltoTimer {
public:
    QtTimer(int ms, QObject* context, std::function<void()> fn) {
        _timer.setSingleShot(true);
        // The callback is skipped once the context is gone, so it may use that object.
        QPointer<QObject> guard(context);
        QObject::connect(&_timer, &QTimer::timeout, [guard, fn = std::move(fn)] {
            if (guard) {
                fn();
            }
        });
        _timer.start(ms);
    }

private:
    QTimer _timer;
};

class SystemClock final : public VeltoClock {
public:
    SystemClock() { _elapsed.start(); }
    qint64 nowMs() const override { return _elapsed.elapsed(); }
    // The caller owns the timer, and destroying it before it fires cancels the callback.
    std::unique_ptr<VeltoTimer> singleShot(int ms, QObject* context,
                                           std::function<void()> fn) override {
        return std::make_unique<QtTimer>(ms, context, std::move(fn));
    }

private:
    QElapsedTimer _elapsed;
};

}  // namespace

VeltoClock& VeltoClock::system() {
    // Created on first use, so nowMs counts from then.
    static SystemClock clock;
    return clock;
}
