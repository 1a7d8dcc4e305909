#pragma once

// "local.tessaro.qa_panel": showing and hiding the quick access panel and relaying between it
// and the main window. The hotkey toggles the panel (the main window hears "hotkeyFired" with
// the frontmost application); a wake link shows it with the approval to wait for; "openMain"
// hides it and brings the main window up (with "openItem" when an item is named);
// "lockChanged" tells the main window to re-read the lock state ("syncLockState").

#include <QObject>
#include <QVariantMap>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

class ChannelRegistry;
class ForegroundAdapter;
class WindowAdapter;

class PanelRelay : public QObject {
    Q_OBJECT
public:
    PanelRelay(ChannelRegistry& registry, ForegroundAdapter& foreground, WindowAdapter& windows);

    bool showing() const { return _showing; }
    bool pinned() const { return _pinned; }

    QCoro::Task<void> hotkeyPressed();
    void wake(std::optional<QString> remote);
    void hide();

private:
    void show(QVariantMap args);

    ChannelRegistry& _registry;
    ForegroundAdapter& _foreground;
    WindowAdapter& _windows;
    bool _ready = false;
    bool _showing = false;
    bool _pinned = false;
    std::optional<QVariantMap> _waitingShow;
};

}  // namespace tessaro::host
