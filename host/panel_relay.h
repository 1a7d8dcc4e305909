#pragma once

// "local.tessaro.qa_panel": showing and hiding the quick access panel and relaying between it
// and the main window. The hotkey toggles the panel (the main window hears "hotkeyFired" with
// the frontmost application); a wake link shows it with the approval to wait for; "openMain"
// hides it and brings the main window up (with "openItem" when an item is named);
// "lockChanged" tells the main window to re-read the lock state ("syncLockState"), and
// "syncLockState" tells the panel the same when the lock changed elsewhere. An unpinned panel
// hides when its window loses the keyboard focus, as a floating panel does when the user goes
// on elsewhere; a pinned one stays on screen.

#include <QObject>
#include <QVariantMap>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

class ChannelRegistry;
class ForegroundAdapter;
class PanelWindow;
class WindowAdapter;

class PanelRelay : public QObject {
    Q_OBJECT
public:
    PanelRelay(ChannelRegistry& registry, ForegroundAdapter& foreground, WindowAdapter& windows,
               PanelWindow& window);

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
    bool _ready = false;
    bool _showing = false;
    bool _pinned = false;
    std::optional<QVariantMap> _waitingShow;
};

}  // namespace tessaro::host
