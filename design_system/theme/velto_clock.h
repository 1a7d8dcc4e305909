#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>

// Time for the design system (toast display time, hover delays). Deliberately tiny, so that the
// application can adapt its own clock to it; tests install a fake and advance it.
class VeltoTimer {
public:
    virtual ~VeltoTimer() = default;  // destroying a timer cancels it
};

class VeltoClock {
public:
    virtual ~VeltoClock() = default;
    // Milliseconds on a monotonic scale.
    virtual qint64 nowMs() const = 0;
    // Runs `fn` once after `ms` milliseconds, unless the returned timer was destroyed first or
    // `context` is gone by then.
    virtual std::unique_ptr<VeltoTimer> singleShot(int ms, QObject* context,
                                                   std::function<void()> fn) = 0;

    // The process-wide QTimer-based clock.
    static VeltoClock& system();
};
