/*
 * Answers how long the user has been idle and passes on notices that the session is about to lock
 * or sleep. Both channels share one query: idleSeconds asks the X screen-saver extension on a
 * worker thread, since those calls block, and turns to D-Bus if that gives no value. The notices
 * take another path, from D-Bus signals through the slots to announce, which tells listeners in
 * the host and the main UI alike.
 */
#include "host/linux/idle_adapter.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingReply>

#include "app_core/platform/dbus_wait.h"
#include "host/blocking_worker.h"
#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {

namespace {
const QString kChannel = QStringLiteral("local.tessaro.system_idle");
const QString kPanelChannel = QStringLiteral("local.tessaro.qa_idle");
}  // namespace

IdleAdapter::IdleAdapter(ChannelRegistry& registry)
    : _registry(registry), _worker(std::make_unique<BlockingWorker>(QStringLiteral("idle"))) {
    auto query = [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
        co_return co_await idleSeconds();
    };
    registry.add(kChannel, QStringLiteral("idleSeconds"), query);
    registry.add(kPanelChannel, QStringLiteral("idleSeconds"), query);
    // Only this channel carries the event; the panel's channel answers queries and nothing else.
    registry.declareEvents(kChannel, {QStringLiteral("systemWillLock")});

    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Every session's Lock: logind sends it to the session's object, whose path we need not
        // know; a lock request for another seat's session of ours locks too, which is safe.
        system.connect(QString(), QString(), QStringLiteral("org.freedesktop.login1.Session"),
                       QStringLiteral("Lock"), this, SLOT(onLogindLock()));
        // logind sends this signal with true before sleep and with false after waking, so one slot
        // serves both.
        system.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Empty service and path match any sender and object. The slot is found by its text
        // signature at run time, so a change to its parameters must be made here too.
        session.connect(QString(), QString(), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));
    }
}

IdleAdapter::~IdleAdapter() {
    Display* display = static_cast<Display*>(_display);
    // The worker goes before the display is closed, because its jobs use that connection.
    _worker.reset();
    if (display != nullptr)
        XCloseDisplay(display);
}

QCoro::Task<QVariant> IdleAdapter::idleSeconds() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        // The job is named first, as BlockingWorker says.
        const std::function<QVariant()> query = [this]() -> QVariant {
            // The display is opened on first use and the outcome kept, good or bad: after a
            // failure later calls skip X and go on to D-Bus without another attempt.
            if (!_xssChecked) {
                _xssChecked = true;
                _display = XOpenDisplay(nullptr);
                int event = 0, error = 0;
                _xss = _display != nullptr &&
                       XScreenSaverQueryExtension(static_cast<Display*>(_display), &event, &error);
            }
            if (!_xss)
                return {};
            Display* display = static_cast<Display*>(_display);
            XScreenSaverInfo* info = XScreenSaverAllocInfo();
            if (info == nullptr)
                return {};
            const Status ok = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
            // Read before XFree releases the structure, and returned only if the query succeeded.
            // The extension counts milliseconds, so 90500 becomes 90.5.
            const double seconds = static_cast<double>(info->idle) / 1000.0;
            XFree(info);
            return ok ? QVariant(seconds) : QVariant();
        };
        const QVariant fromX = co_await _worker->run(query);
        // An idle time of 0.0 is still a valid QVariant and is returned; only an empty one leads
        // on to D-Bus.
        if (fromX.isValid())
            co_return fromX;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return QVariant();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    // The timeout of 2000 ms bounds the wait for a service that does not answer; it then counts as
    // an error and the result is null.
    QDBusPendingReply<uint> reply = session.asyncCall(call, 2000);
    co_await platform::waitForReply(reply);
    if (reply.isError())
        co_return QVariant();
    // Milliseconds, as the freedesktop interface gives them.
    co_return QVariant(static_cast<double>(reply.value()) / 1000.0);
}

// Notices are not merged: a screen saver starting just before sleep gives two, with different
// reasons.
void IdleAdapter::announce(const QString& why) {
    emit systemWillLock(why);
    _registry.post(UiInstance::main, kChannel, QStringLiteral("systemWillLock"), why);
}

void IdleAdapter::onLogindLock() {
    announce(QStringLiteral("lock"));
}

void IdleAdapter::onPrepareForSleep(bool sleeping) {
    // Waking is signalled inside the host only; nothing is posted to the app for it.
    if (sleeping)
        announce(QStringLiteral("sleep"));
    else
        emit resumed();
}

void IdleAdapter::onScreenSaverActive(bool active) {
    if (active)
        announce(QStringLiteral("screensaver"));
}

}  // namespace tessaro::host
