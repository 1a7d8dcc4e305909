/*
 * Turns inactivity and application detach into a call of the lock action. start, setTimeout and
 * poke restart one single-shot timer; when it fires, idleDeadline asks the idle query and either
 * arms again for the time still left or goes on to lockNow. An unknown idle time counts as a
 * reached deadline. The shared _alive flag tells a suspended idleDeadline that the object has
 * gone.
 */
#include "app_core/services/schedulers/auto_lock_service.h"

#include <cmath>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"

namespace tessaro {

using std::chrono::milliseconds;

AutoLockService::AutoLockService(LockAction lock, IdleQuery idleQuery,
                                 std::shared_ptr<platform::Clock> clock,
                                 std::shared_ptr<platform::AppLifecycle> lifecycle)
    : _lock(std::move(lock)),
      _idleQuery(std::move(idleQuery)),
      _clock(std::move(clock)),
      _lifecycle(std::move(lifecycle)) {}

AutoLockService::~AutoLockService() {
    *_alive = false;
    // The listener captures this, so it must not outlive the object; id 0 means none was added.
    if (_lifecycleListener)
        _lifecycle->removeListener(_lifecycleListener);
}

int& AutoLockService::holdCount() {
    // One count for the whole process, shared by every instance and every holdWhile<T>.
    static int count = 0;
    return count;
}

void AutoLockService::start(std::optional<milliseconds> timeout) {
    _timeout = timeout;
    if (!_lifecycleListener && _lifecycle) {
        _lifecycleListener = _lifecycle->addListener([this](platform::AppLifecycleState s) {
            if (s == platform::AppLifecycleState::detached && _enabled)
                (void)lockNow(LockReason::background);
        });
    }
    _enabled = true;
    restartTimer();
}

void AutoLockService::setTimeout(std::optional<milliseconds> timeout) {
    _timeout = timeout;
    restartTimer();
}

void AutoLockService::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!enabled)
        _timer.reset();
}

void AutoLockService::poke() {
    if (_enabled)
        restartTimer();
}

void AutoLockService::restartTimer() {
    _timer.reset();
    if (_timeout && _timeout->count() > 0)
        armFor(*_timeout);
}

void AutoLockService::armFor(milliseconds delay) {
    _timer = _clock->singleShot(delay, [this] { (void)idleDeadline(); });
}

QCoro::Task<void> AutoLockService::idleDeadline() {
    if (!_enabled || !_timeout || _timeout->count() == 0)
        co_return;
    // Copied into the coroutine's frame, because the co_await below may outlast the object and its
    // members.
    const auto alive = _alive;
    const milliseconds timeout = *_timeout;
    std::optional<double> idle;
    try {
        idle = co_await _idleQuery();
    } catch (...) {
        idle.reset();
    }
    if (!*alive)
        co_return;
    const qint64 timeoutWholeSeconds = timeout.count() / 1000;
    if (idle && std::isfinite(*idle) && *idle >= 0 && *idle < double(timeoutWholeSeconds)) {
        // setEnabled(false) may have come while the query ran; arming now would bring back the
        // timer it cancelled.
        if (!_enabled)
            co_return;
        // With a 300 s timeout, 30 s idle leaves 270 s; 299.6 s idle leaves 400 ms, which is
        // raised to 1000 ms.
        const milliseconds remaining = timeout - milliseconds(std::llround(*idle * 1000));
        armFor(remaining <= std::chrono::seconds(1) ? milliseconds(1000) : remaining);
        co_return;
    }
    try {
        co_await lockNow(LockReason::idle);
    } catch (...) {
        // Nobody waits for a lock started by the timer.
    }
}

QCoro::Task<void> AutoLockService::lockNow(LockReason reason) {
    // Dropped first, so a timer armed earlier cannot fire while the lock action is still running.
    _timer.reset();
    co_await _lock(reason);
}

AutoLockService::IdleQuery systemIdleSecondsQuery(std::shared_ptr<platform::HostMessenger> host) {
    return [host]() -> QCoro::Task<std::optional<double>> {
        try {
            platform::HostChannel channel(host, QStringLiteral("local.tessaro.system_idle"));
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const QString method = QStringLiteral("idleSeconds");
            const QVariant noArgs;
            const QVariant answer = co_await channel.invokeMethod(method, noArgs);
            bool ok = false;
            const double seconds = answer.toDouble(&ok);
            // A failed conversion yields 0, which would read as a busy user and keep postponing
            // the lock, so it has to become unknown instead.
            if (!answer.isValid() || answer.isNull() || !ok)
                co_return std::nullopt;
            co_return seconds;
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro] system idle query failed: ") +
                               platform::errorText(e));
            co_return std::nullopt;
        }
    };
}

}  // namespace tessaro
