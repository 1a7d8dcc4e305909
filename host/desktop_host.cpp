#include "host/desktop_host.h"

#include <QTimer>

#include "host/deep_links.h"
#include "host/host_log.h"
#include "host/linux/biometric_adapter.h"
#include "host/linux/clipboard_adapter.h"
#include "host/linux/foreground_adapter.h"
#include "host/linux/hotkey_adapter.h"
#include "host/linux/idle_adapter.h"
#include "host/linux/notification_adapter.h"
#include "host/linux/panel_window.h"
#include "host/linux/session_adapters.h"
#include "host/linux/window_adapter.h"
#include "host/linux/x11_connection.h"
#include "host/panel_relay.h"

namespace tessaro::host {

DesktopHost::DesktopHost(DesktopHostOptions options)
    : _x11(X11Connection::open()),
      _idle(std::make_unique<IdleAdapter>(_registry)),
      _windows(std::make_unique<WindowAdapter>(_registry)),
      _clipboard(std::make_unique<ClipboardAdapter>(_registry)),
      _hotkey(std::make_unique<HotkeyAdapter>(_registry, _x11)),
      _foreground(std::make_unique<ForegroundAdapter>(_registry, _x11)),
      _notifications(std::make_unique<NotificationAdapter>(_registry)),
      _launchAtLogin(std::make_unique<LaunchAtLoginAdapter>(_registry, options.program)),
      _updater(
          std::make_unique<UpdaterAdapter>(_registry, options.version, options.preferencesFolder)),
      _unavailable(std::make_unique<UnavailableFacilities>(_registry)),
      _autofill(std::make_unique<AutofillAdapter>(_registry)),
      _biometric(std::make_unique<BiometricAdapter>(_registry)),
      _links(std::make_unique<DeepLinkRouter>(_registry)),
      _panelWindow(std::make_unique<PanelWindow>(_x11)),
      _panel(std::make_unique<PanelRelay>(_registry, *_foreground, *_windows, *_panelWindow)),
      _lockVault(std::move(options.lockVault)) {
    connect(_hotkey.get(), &HotkeyAdapter::pressed, this,
            [this](quint32 time) { _panel->hotkeyPressed(time); });
    connect(_links.get(), &DeepLinkRouter::wakeRequested, this,
            [this](const AcceptedLink& link) { _panel->wake(link.remote); });
    // App locks on the notice; should it fail, hang or not listen, the host locks the core.
    // A window that is up is asked once more through its lock link (it lets go of what it shows
    // before the core locks); the core is locked here only if that did not happen either.
    connect(_idle.get(), &IdleAdapter::systemWillLock, this, [this](const QString& why) {
        QTimer::singleShot(kSystemLockGraceMs, this, [this, why] {
            const bool window = askWindowToLock();
            if (window)
                _registry.post(UiInstance::main, QStringLiteral("tessaro/deeplink"),
                               QStringLiteral("urlOpened"), lockLinkArguments());
            QTimer::singleShot(window ? kSystemLockGraceMs : 0, this, [this, why] {
                if (_lockVault && _lockVault()) {
                    hostLog(QStringLiteral("the vault was still unlocked after \"%1\"; locked it")
                                .arg(why));
                    lockStateChangedOutside();
                }
            });
        });
    });
    connect(_windows.get(), &WindowAdapter::modeChanged, _panel.get(),
            [this](const QString&) { _panel->syncLockState(); });
    connect(_idle.get(), &IdleAdapter::resumed, _notifications.get(), &NotificationAdapter::rearm);
    connect(_notifications.get(), &NotificationAdapter::tapped, _windows.get(),
            &WindowAdapter::raiseMain);
    connect(_windows.get(), &WindowAdapter::lockRequested, this, [this] {
        _registry.post(UiInstance::main, QStringLiteral("tessaro/deeplink"),
                       QStringLiteral("urlOpened"), lockLinkArguments());
    });
}

DesktopHost::~DesktopHost() = default;

void DesktopHost::handleMessage(const QString& message) {
    if (message.startsWith(QLatin1String("url "))) {
        _links->open(message.mid(4));
        return;
    }
    if (message == QLatin1String("activate")) {
        _windows->raiseMain();
        return;
    }
    hostLog(QStringLiteral("ignored an unknown request from another start"));
}

bool DesktopHost::askWindowToLock() const {
    return _registry.appHandles(UiInstance::main, QStringLiteral("tessaro/deeplink"));
}

QVariantMap DesktopHost::lockLinkArguments() {
    return QVariantMap{{QStringLiteral("url"), QStringLiteral("tessaro://intent/lock")}};
}

void DesktopHost::panelLockStateChanged() {
    _panel->syncLockState();
}

void DesktopHost::lockStateChangedOutside() {
    _registry.post(UiInstance::main, QStringLiteral("tessaro/hotkey"),
                   QStringLiteral("syncLockState"));
    _panel->syncLockState();
}

}  // namespace tessaro::host
