#pragma once

// "local.tessaro.qa_panel": showing and hiding the quick access panel and relaying between it
// and the main window. The hotkey toggles the panel (the main window hears "hotkeyFired" with
// the frontmost application); a wake link shows it with the approval to wait for; "openMain"
// hides it and brings the main window up (with "openItem" when an item is named);
// "lockChanged" tells the main window to re-read the lock state ("syncLockState"), and
// "syncLockState" tells the panel the same when the lock changed elsewhere. An unpinned panel
// hides when its window loses the keyboard focus, as a floating panel does when the user goes
// on elsewhere; a pinned one stays on screen.
//
// What "shown" carries besides the frontmost application: over a browser whose extension is
// connected, the https origin of its active tab as the page to fill ("fillOrigin"); for a wake,
// the phone approval to wait for ("wakeRemote") and who waits for what ("wakeClient",
// "wakeRequest"), as the socket server saw the request, never as the wake link words it.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

class ChannelRegistry;
class ForegroundAdapter;
class PanelWindow;
class WindowAdapter;

// Where the relay learns what it hands the panel; either may be absent (then nothing is added).
struct PanelSources {
    // The frontmost application (as "tessaro/foreground_app" answers "capture"); the X
    // server's, through the foreground adapter, when absent.
    std::function<QCoro::Task<QVariant>()> frontmost;
    // The active tab's origin in the connected extension of a browser family ("chrome"), or
    // none; it answers within a moment.
    std::function<QCoro::Task<std::optional<QString>>(QString browser)> activeTabOrigin;
    // The client and the request a locked desktop was woken for (the one waiting for the
    // phone approval, when there is one).
    std::function<std::optional<std::pair<QString, QString>>(std::optional<QString> remote)>
        waitingRequest;
};

class PanelRelay : public QObject {
    Q_OBJECT
public:
    PanelRelay(ChannelRegistry& registry, ForegroundAdapter& foreground, WindowAdapter& windows,
               PanelWindow& window, PanelSources sources = {});

    bool showing() const { return _showing; }
    bool pinned() const { return _pinned; }

    // `time`: the X time of the key press, which the panel's window is activated with.
    QCoro::Task<void> hotkeyPressed(std::optional<quint32> time = std::nullopt);
    void wake(std::optional<QString> remote);
    void hide();
    // The lock state changed elsewhere (the main window, the control socket): the panel
    // re-reads it, so an open panel follows at once.
    void syncLockState();

private:
    void show(QVariantMap args);

    ChannelRegistry& _registry;
    ForegroundAdapter& _foreground;
    WindowAdapter& _windows;
    PanelWindow& _window;
    PanelSources _sources;
    bool _ready = false;
    bool _showing = false;
    bool _pinned = false;
    std::optional<QVariantMap> _waitingShow;
};

}  // namespace tessaro::host
