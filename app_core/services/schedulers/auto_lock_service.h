#pragma once

// Locks the vault after a time without use. Activity in the window restarts one idle timer;
// at its deadline the host is asked how long the whole system has been idle, so a user who
// worked in another application is not locked out early. Detaching the application locks too.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/settings.h"
#include "app_core/platform/app_lifecycle.h"
#include "app_core/platform/clock.h"
#include "app_core/platform/host_channel.h"

namespace tessaro {

class AutoLockService {
public:
    using LockAction = std::function<QCoro::Task<void>(LockReason)>;
    // Seconds the system has been idle, none when unknown.
    using IdleQuery = std::function<QCoro::Task<std::optional<double>>()>;

    AutoLockService(LockAction lock, IdleQuery idleQuery, std::shared_ptr<platform::Clock> clock,
                    std::shared_ptr<platform::AppLifecycle> lifecycle);
    ~AutoLockService();

    // None: never.
    void start(std::optional<std::chrono::milliseconds> timeout);
    void setTimeout(std::optional<std::chrono::milliseconds> timeout);
    // Only false is used: start() arms the service again.
    void setEnabled(bool enabled);
    void poke();
    QCoro::Task<void> lockNow(LockReason reason = LockReason::manual);

    bool enabled() const { return _enabled; }
    bool armed() const { return _timer && _timer->isActive(); }

    // Runs `action` (a system file dialog, say) and yields its result; the hold count is one
    // higher meanwhile. Nothing of the idle timer changes.
    template <class T>
    static QCoro::Task<T> holdWhile(std::function<QCoro::Task<T>()> action) {
        struct Hold {
            Hold() { ++holdCount(); }
            ~Hold() { --holdCount(); }
        } hold;
        co_return co_await action();
    }
    static int& holdCount();

private:
    void restartTimer();
    void armFor(std::chrono::milliseconds delay);
    QCoro::Task<void> idleDeadline();

    LockAction _lock;
    IdleQuery _idleQuery;
    std::shared_ptr<platform::Clock> _clock;
    std::shared_ptr<platform::AppLifecycle> _lifecycle;
    std::optional<std::chrono::milliseconds> _timeout;
    std::unique_ptr<platform::Timer> _timer;
    bool _enabled = true;
    int _lifecycleListener = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The host's answer on "local.tessaro.system_idle" "idleSeconds"; a failure is logged and
// counts as unknown.
AutoLockService::IdleQuery systemIdleSecondsQuery(std::shared_ptr<platform::HostMessenger> host);

}  // namespace tessaro
