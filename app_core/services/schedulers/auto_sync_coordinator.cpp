/*
 * Funnels the triggers for a background sync into run, so that no two syncs of one coordinator
 * overlap. Local changes and watch events go through schedule, whose debounce timer calls run
 * without a throttle; catch-ups and polling go through runNowThrottled. A trigger that arrives
 * during a run is remembered in _runAgain and becomes one new schedule call afterwards.
 * attachRemoteWatch decides whether the remote side is followed by a directory watch or by a
 * periodic timer, never both.
 */
#include "app_core/services/schedulers/auto_sync_coordinator.h"

#include <QFileInfo>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {

using namespace std::chrono_literals;

namespace {
bool watchable(const std::optional<QString>& provider) {
    return provider &&
           (*provider == QLatin1String("local_folder") || *provider == QLatin1String("icloud") ||
            *provider == QLatin1String("lan_share"));
}
}  // namespace

AutoSyncCoordinator::AutoSyncCoordinator(state::Ref ref)
    : _ref(ref), _clock(ref.read(clockProvider)) {}

AutoSyncCoordinator::~AutoSyncCoordinator() {
    *_alive = false;
    dispose();
}

void AutoSyncCoordinator::dispose() {
    _debounce.reset();
    _poll.reset();
    _watch.reset();
}

void AutoSyncCoordinator::schedule() {
    // Assigning replaces the earlier timer, so each call starts the 4 seconds afresh.
    _debounce = _clock->singleShot(4s, [this] { (void)run(0ms); });
}

QCoro::Task<void> AutoSyncCoordinator::runNowThrottled() {
    return run(60s);
}

QCoro::Task<void> AutoSyncCoordinator::run(std::chrono::milliseconds throttle) {
    // Read before the reset below, after which isScheduled is false.
    const bool changePending = isScheduled();
    _debounce.reset();
    // Any number of triggers during a run collapse into this one flag.
    if (_running) {
        _runAgain = true;
        co_return;
    }
    // A success at 10000 ms holds back a throttled call at 69999 ms but not one at 70000 ms;
    // before the first success nothing is held back.
    if (throttle.count() > 0 && _lastSuccessMs &&
        _clock->nowMs() - *_lastSuccessMs < throttle.count()) {
        // A local change that was waiting must not wait for some later trigger.
        if (changePending)
            schedule();
        co_return;
    }
    if (!_ref.read(isUnlockedProvider))
        co_return;
    _running = true;
    // These copies stay valid if the coordinator is destroyed during a co_await; the writes to
    // members after the sync depend on the flag.
    const auto alive = _alive;
    const state::Ref ref = _ref;
    bool failed = false;
    std::exception_ptr reloadFailure;
    try {
        auto sync = ref.read(syncServiceProvider);
        const SyncStatus status = co_await sync->status();
        if (status.configured) {
            if (status.provider == QStringLiteral("icloud"))
                co_await warmUpIcloud();
            const SyncRunResult r = co_await sync->syncNow();
            // Reached only when syncNow has returned normally, so a failed run doesn't start the
            // throttle.
            if (*alive)
                _lastSuccessMs = _clock->nowMs();
            platform::debugLog(
                QStringLiteral("[Tessaro] auto sync: up=%1 down=%2 conflictsResolved=%3 pending=%4 "
                               "warnings=[%5]")
                    .arg(r.uploaded)
                    .arg(r.downloaded)
                    .arg(r.autoResolved)
                    .arg(r.pendingConflicts)
                    .arg(r.warnings.join(QStringLiteral(", "))));
            if (r.downloaded > 0 || r.localTrashed > 0) {
                // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
                auto vault = ref.notifier(vaultServiceProvider);
                co_await vault->refresh();
                if (*alive)
                    ref.read(watchtowerAutoRescanProvider)->schedule();
            }
        }
    } catch (...) {
        platform::debugLog(QStringLiteral("[Tessaro] auto sync failed: ") +
                           platform::errorText(std::current_exception()));
        failed = true;
    }
    // C++ forbids co_await inside a catch handler, so the handler only sets a flag and the reload
    // happens here. An exception from the reload is kept until _running is cleared; thrown at
    // once, it would leave every later run stopping at the _running check.
    if (failed) {
        try {
            auto vault = ref.notifier(vaultServiceProvider);  // named, as above
            co_await vault->refresh();
        } catch (...) {
            reloadFailure = std::current_exception();
        }
    }
    if (!*alive)
        co_return;
    ref.invalidate(syncStatusProvider);
    _running = false;
    if (_runAgain) {
        _runAgain = false;
        // Goes through the debounce, so the follow-up starts 4 seconds from now and ignores the
        // throttle.
        schedule();
    }
    if (reloadFailure)
        std::rethrow_exception(reloadFailure);
}

QCoro::Task<void> AutoSyncCoordinator::warmUpIcloud() {
    // Both kinds of host channel failure end here, so the sync goes on without a warm-up; a
    // missing channel is not even logged.
    try {
        platform::HostChannel channel(_ref.read(hostMessengerProvider),
                                      QStringLiteral("local.tessaro.icloud"));
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString method = QStringLiteral("warmUp");
        const QVariant noArgs;
        const QVariant count = co_await channel.invokeMethod(method, noArgs);
        if (count.toInt() > 0) {
            platform::debugLog(
                QStringLiteral("[Tessaro] iCloud warmUp: requested %1 item(s)").arg(count.toInt()));
        }
    } catch (const platform::HostChannelMissing&) {
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro] iCloud warmUp failed: ") +
                           platform::errorText(e));
    }
}

void AutoSyncCoordinator::attachRemoteWatch(std::optional<QString> path,
                                            std::optional<QString> provider) {
    const bool canWatch = watchable(provider) && path && !path->isEmpty();
    const auto key = std::make_pair(path, provider);
    // Repeated calls with the same pair keep the running watch or timer.
    if (_watchKey == key)
        return;
    _watchKey = key;
    _watch.reset();
    _poll.reset();
    if (!provider)
        return;
    if (canWatch && QFileInfo(*path).isDir()) {
        try {
            _watch = std::make_unique<DirectoryWatch>(*path, [this](const QString& changed) {
                // The slashes matter: the making of the folder "items" itself doesn't match, a
                // file inside it does.
                if (changed.contains(QLatin1String("sync.manifest")) ||
                    changed.contains(QLatin1String("/items/"))) {
                    schedule();
                }
            });
            platform::debugLog(QStringLiteral("[Tessaro] auto sync: watching ") + *path);
        } catch (const DirectoryWatchError&) {
            _watch.reset();
        }
    }
    // Polling covers a kind that cannot be watched, a path that is absent or no folder, and a
    // watch that failed to set up.
    if (!_watch) {
        _poll = _clock->periodic(300s, [this] { (void)runNowThrottled(); });
        platform::debugLog(
            QStringLiteral("[Tessaro] auto sync: polling every 5min (%1)").arg(*provider));
    }
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<AutoSyncCoordinator>> autoSyncProvider{
    "autoSyncProvider", [](state::Ref ref) {
        auto coordinator = std::make_shared<AutoSyncCoordinator>(ref);
        ref.onDispose([coordinator] { coordinator->dispose(); });
        return coordinator;
    }};

}  // namespace tessaro
