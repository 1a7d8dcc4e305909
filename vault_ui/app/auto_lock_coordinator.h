#pragma once

// The main window's coordinator: all background work that belongs to no single screen. After
// the first frame it attaches the platform services; it reacts to every lock and unlock
// (reloads, auto lock, maintenance, clearing secrets), keeps the host's window mode and grant
// badge current, and while unlocked runs the command-line confirmation poll and the watchtower
// schedule. Lives as long as the window's UI instance; its timers end with it.

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "vault_ui/app/frame_core.h"

class QWidget;
class VeltoOverlay;

namespace tessaro {

class AppRouter;
class VaultService;

// The badge's minutes for a grant that ends in `secondsLeft`: rounded up, within 1..30.
int grantBadgeMinutes(qint64 secondsLeft);
// The dialog of a command-line request: title, message, icon and danger styling.
struct CliConfirmTexts {
    QString title;
    QString message;
    int icon = 0;  // a VeltoIcons value
    bool danger = false;
};
CliConfirmTexts cliConfirmTexts(const CliConfirmRequest& request, bool zh);
// The confirmation dialog of a request, opened over the window of `context` (Allow / Deny).
VeltoOverlay* openCliConfirmDialog(QWidget* context, const CliConfirmRequest& request);
BiometricPromptTexts biometricPromptTexts(bool zh);

class AutoLockCoordinator : public QObject {
    Q_OBJECT
public:
    AutoLockCoordinator(state::ProviderContainer& container, QObject* parent = nullptr);
    ~AutoLockCoordinator() override;

    // The start routine; the root runs it once after its first frame.
    void start();
    bool started() const { return _started; }

    // For tests: the schedules running now.
    bool confirmPollRunning() const { return bool(_pollTimer); }
    bool watchtowerScheduleRunning() const { return bool(_watchtowerTimer); }
    bool confirmationDialogOpen() const { return _dialogOpen; }

private:
    QWidget* rootContext() const;
    bool unlocked() const;

    void onUnlockChanged(bool unlocked);
    void unlockReaction();
    void lockReaction();
    void dropVaultContent();
    void keepVaultContent();
    void applyWindowMode(bool unlocked);
    QCoro::Task<void> afterUnlock();
    QCoro::Task<void> updateGrantBadge();
    void setUpIncomingCredentials();
    QCoro::Task<void> maintenance();
    QCoro::Task<void> loadThenMaintain(std::shared_ptr<VaultService> vault);

    void startCliConfirmPoll();
    void stopCliConfirmPoll();
    QCoro::Task<void> pollCliConfirm();
    QCoro::Task<void> answerCliConfirm(CliConfirmRequest request);

    void startWatchtowerSchedule();
    void stopWatchtowerSchedule();
    void firstWatchtowerScan();
    void rescanWatchtower();
    void reloadAfterOutsideChange(bool scheduleSync);

    state::ProviderContainer& _container;
    std::shared_ptr<platform::Clock> _clock;
    std::shared_ptr<FrameCore> _core;
    bool _started = false;
    std::unique_ptr<platform::Timer> _badgeTimer;
    std::optional<QString> _lastBadgeText;
    std::unique_ptr<platform::Timer> _pollTimer;
    bool _dialogOpen = false;
    bool _pollInFlight = false;
    // The confirmation on screen and the request it stands for: it closes once the core no
    // longer hands that request out (it expired, or its client gave up).
    QPointer<VeltoOverlay> _shownConfirm;
    quint64 _shownConfirmId = 0;
    std::unique_ptr<platform::Timer> _watchtowerTimer;
    std::unique_ptr<platform::Timer> _firstScanFallback;
    std::optional<state::Subscription> _pendingFirstScan;
    // Raised by every start and stop of the schedule: a first scan queued before is dropped.
    quint64 _watchtowerSchedule = 0;
    int _lifecycleListener = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro
