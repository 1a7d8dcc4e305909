#pragma once

// Waits in a coroutine for a D-Bus reply (through a watcher and SignalWait, not QCoro's
// awaiter, for the reason given in signal_wait.h).
//
//     QDBusPendingReply<uint> reply = bus.asyncCall(message, 3000);
//     co_await waitForReply(reply);

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <qcoro/qcorotask.h>

#include "app_core/platform/signal_wait.h"

namespace tessaro::platform {

inline QCoro::Task<void> waitForReply(QDBusPendingCall call) {
    if (call.isFinished())
        co_return;
    QDBusPendingCallWatcher watcher(call);
    SignalWait finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        co_await finished;
}

}  // namespace tessaro::platform
