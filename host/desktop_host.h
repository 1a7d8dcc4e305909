#pragma once

// Everything tessaro-desktop answers, put together: the channel registry with one Linux adapter
// per channel, the links router, the panel relay and the tray item (where the program stays
// while its window is closed).
//
//     DesktopHost host({.program = argv0, .version = "0.1.0"});
//     app.startMain(host.registry().messenger(UiInstance::main), args);
//     host.handleMessage("url tessaro://intent/search");

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "host/channel_registry.h"

namespace core::native {
class NativeService;
}

namespace tessaro::host {

class X11Connection;
class IdleAdapter;
class WindowAdapter;
class ClipboardAdapter;
class HotkeyAdapter;
class ForegroundAdapter;
class NotificationAdapter;
class LaunchAtLoginAdapter;
class UpdaterAdapter;
class UnavailableFacilities;
class AutofillAdapter;
class BiometricAdapter;
class DeepLinkRouter;
class PanelRelay;
class PanelWindow;
class TrayAdapter;

struct DesktopHostOptions {
    QString program;            // written into the autostart entry
    QString version;            // compared with the newest release
    QString preferencesFolder;  // App's preferences; empty: the usual folder
    // Locks the core when it is unlocked; true when it was. The host's own guarantee that the
    // vault does not stay open behind a locked screen, whatever App does with the notice.
    std::function<bool()> lockVault;
    // The socket server of the program's core: what the panel is shown with (the active tab,
    // the request that woke a locked desktop); none without a core.
    core::native::NativeService* native = nullptr;
};

class DesktopHost : public QObject {
    Q_OBJECT
public:
    explicit DesktopHost(DesktopHostOptions options);
    ~DesktopHost() override;

    ChannelRegistry& registry() { return _registry; }
    DeepLinkRouter& links() { return *_links; }
    PanelRelay& panel() { return *_panel; }
    AutofillAdapter& autofill() { return *_autofill; }
    HotkeyAdapter& hotkey() { return *_hotkey; }
    NotificationAdapter& notifications() { return *_notifications; }
    WindowAdapter& windows() { return *_windows; }
    TrayAdapter& tray() { return *_tray; }

    // A line from a later start of the program: "url LINK" or "activate".
    void handleMessage(const QString& message);
    // The core was locked or unlocked by something other than a UI instance.
    void lockStateChangedOutside();
    // The main window locked; only the panel has to hear of it.
    void panelLockStateChanged();
    // Whether a main window is up to take a lock through its own path (the lock link).
    bool askWindowToLock() const;
    static QVariantMap lockLinkArguments();

    // How long App has to lock the vault itself after the session locks or sleeps.
    static constexpr int kSystemLockGraceMs = 1500;

private:
    ChannelRegistry _registry;
    std::shared_ptr<X11Connection> _x11;
    std::unique_ptr<IdleAdapter> _idle;
    std::unique_ptr<WindowAdapter> _windows;
    std::unique_ptr<ClipboardAdapter> _clipboard;
    std::unique_ptr<HotkeyAdapter> _hotkey;
    std::unique_ptr<ForegroundAdapter> _foreground;
    std::unique_ptr<NotificationAdapter> _notifications;
    std::unique_ptr<LaunchAtLoginAdapter> _launchAtLogin;
    std::unique_ptr<UpdaterAdapter> _updater;
    std::unique_ptr<UnavailableFacilities> _unavailable;
    std::unique_ptr<AutofillAdapter> _autofill;
    std::unique_ptr<BiometricAdapter> _biometric;
    std::unique_ptr<DeepLinkRouter> _links;
    std::unique_ptr<PanelWindow> _panelWindow;
    std::unique_ptr<PanelRelay> _panel;
    std::unique_ptr<TrayAdapter> _tray;
    std::function<bool()> _lockVault;
};

}  // namespace tessaro::host
