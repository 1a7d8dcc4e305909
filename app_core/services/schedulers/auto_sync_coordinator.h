#pragma once

// Runs the vault's sync in the background: 4 seconds after the last local change, when the
// watched sync folder changes, and as a throttled catch-up (at most one per 60 seconds) on
// start, on resume and every 300 seconds where nothing can be watched.

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/services/schedulers/directory_watch.h"
#include "app_core/state/state.h"

namespace tessaro {

class AutoSyncCoordinator {
public:
    explicit AutoSyncCoordinator(state::Ref ref);
    ~AutoSyncCoordinator();

    void schedule();
    QCoro::Task<void> runNowThrottled();
    void attachRemoteWatch(std::optional<QString> path, std::optional<QString> provider);
    // Stops every timer and the watch.
    void dispose();

    bool isWatching() const { return bool(_watch); }
    bool isPolling() const { return bool(_poll); }
    bool isScheduled() const { return _debounce && _debounce->isActive(); }

private:
    QCoro::Task<void> run(std::chrono::milliseconds throttle);
    QCoro::Task<void> warmUpIcloud();

    state::Ref _ref;
    std::shared_ptr<platform::Clock> _clock;
    std::unique_ptr<platform::Timer> _debounce;
    std::unique_ptr<platform::Timer> _poll;
    std::unique_ptr<DirectoryWatch> _watch;
    std::optional<std::pair<std::optional<QString>, std::optional<QString>>> _watchKey;
    bool _running = false;
    bool _runAgain = false;
    std::optional<qint64> _lastSuccessMs;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<std::shared_ptr<AutoSyncCoordinator>> autoSyncProvider;

}  // namespace tessaro
