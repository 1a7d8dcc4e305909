#pragma once

// "local.tessaro.system_idle" and "local.tessaro.qa_idle": seconds since the last input anywhere
// on the system, and "systemWillLock" when the session is about to lock or sleep.
//
// Idle time comes from the X server's screen-saver extension when $DISPLAY is set, else from
// org.freedesktop.ScreenSaver.GetSessionIdleTime on the session bus; with neither it is null.
// The lock notices come from logind (Session.Lock, Manager.PrepareForSleep(true)) on the system
// bus and from org.freedesktop.ScreenSaver.ActiveChanged(true) on the session bus.

#include <QObject>
#include <QVariant>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

class ChannelRegistry;
class BlockingWorker;

class IdleAdapter : public QObject {
    Q_OBJECT
public:
    explicit IdleAdapter(ChannelRegistry& registry);
    ~IdleAdapter() override;

    // Seconds, or null when no source answers.
    QCoro::Task<QVariant> idleSeconds();

signals:
    // The session is about to lock or sleep; `why` is "lock", "sleep" or "screensaver".
    void systemWillLock(const QString& why);
    // The machine woke from sleep.
    void resumed();

private slots:
    void onLogindLock();
    void onPrepareForSleep(bool sleeping);
    void onScreenSaverActive(bool active);

private:
    void announce(const QString& why);

    ChannelRegistry& _registry;
    std::unique_ptr<BlockingWorker> _worker;
    void* _display = nullptr;  // Display*, used only on _worker's thread
    bool _xssChecked = false;
    bool _xss = false;
};

}  // namespace tessaro::host
