#pragma once

// Lets the event loop run (sockets, processes, file watches) until `done` holds or `limit`
// passes; whether it holds is the answer. For what arrives from outside, not for timers:
// those run on the fake clock.

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tessaro::fakes {

inline bool runEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(4)) {
    const auto step = std::chrono::milliseconds(20);
    for (auto waited = std::chrono::milliseconds(0); !done() && waited < limit; waited += step) {
        QEventLoop loop;
        QTimer::singleShot(step, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

}  // namespace tessaro::fakes
