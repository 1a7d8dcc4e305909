#include "host/desktop_host.h"

#include <QCoreApplication>
#include <QTimer>

#include "host/blocking_worker.h"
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
#include "host/linux/tray_adapter.h"
#include "host/linux/window_adapter.h"
#include "host/linux/x11_connection.h"
#include "host/panel_relay.h"
#include "vault_core/native/native_service.h"

namespace tessaro::host {
namespace {

// What the panel is shown with, from the core of this process: the active tab of a browser
// (the core waits a moment for the extension's answer, on a thread of its own) and the
// request that woke a locked desktop. Nothing without a core.
PanelSources coreSources(core::native::NativeService* native) {
    if (native == nullptr)
        return {};
    auto worker = std::make_shared<BlockingWorker>(QStringLiteral("active tab"));
    PanelSources sources;
    sources.activeTabOrigin = [worker,
                               native](QString browser) -> QCoro::Task<std::optional<QString>> {
        const std::function<QVariant()> job = [browser, native] {
            const auto origin = native->requestActiveTabOrigin(browser.toStdString(), 350);
            return origin ? QVariant(QString::fromStdString(*origin)) : QVariant();
        };
        const QVariant origin = co_await worker->run(job);
        if (origin.isNull())
            co_return std::nullopt;
        co_return origin.toString();
    };
    sources.waitingRequest =
        [native](std::optional<QString> remote) -> std::optional<std::pair<QString, QString>> {
        const auto waiting =
            native->waitingRequest(remote ? std::optional(remote->toStdString()) : std::nullopt);
        if (!waiting)
            return std::nullopt;
        return std::pair(QString::fromStdString(waiting->client),
                         QString::fromStdString(waiting->action));
    };
    return sources;
}

}  // namespace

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
      _panel(std::make_unique<PanelRelay>(_registry, *_foreground, *_windows, *_panelWindow,
                                          coreSources(options.native))),
      _tray(std::make_unique<TrayAdapter>(options.preferencesFolder)),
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
    // The tray item: the badge and the lock state follow the window; its menu opens the window,
    // shows the panel, locks (through the window, which lets go of what it shows first, or the
    // core itself when no window listens) and quits.
    connect(_windows.get(), &WindowAdapter::grantBadgeChanged, _tray.get(), &TrayAdapter::setBadge);
    connect(_windows.get(), &WindowAdapter::modeChanged, _tray.get(),
            [this](const QString& mode) { _tray->setUnlocked(mode == QLatin1String("vault")); });
    connect(_tray.get(), &TrayAdapter::openRequested, _windows.get(), &WindowAdapter::raiseMain);
    connect(_tray.get(), &TrayAdapter::quickAccessRequested, this, [this] {
        if (!_panel->showing())
            _panel->hotkeyPressed();
    });
    connect(_tray.get(), &TrayAdapter::lockRequested, this, [this] {
        if (askWindowToLock()) {
            _registry.post(UiInstance::main, QStringLiteral("tessaro/deeplink"),
                           QStringLiteral("urlOpened"), lockLinkArguments());
        } else if (_lockVault && _lockVault()) {
            lockStateChangedOutside();
        }
    });
    connect(_tray.get(), &TrayAdapter::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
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
