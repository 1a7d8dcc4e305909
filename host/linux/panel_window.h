#pragma once

// The quick access panel's window as the desktop sees it.
//
// Activation: when the panel is shown for a user action (the shortcut), the window manager is
// asked to activate it with the X time of that action once the window is on screen. Qt's own
// request carries the time of the last event Qt's connection saw; the shortcut arrives on the
// host's connection, so that time can be older than the window manager's last focus change, and
// the X server then ignores the focus change: the panel shows without the keyboard.
//
// Focus loss: "focusLost" when the panel's window had the keyboard focus and another window (of
// this program or another) took it, so the host can hide an unpinned panel.
//
//     PanelWindow window(x11);
//     window.activateForUserAction(press.time);   // before the panel is shown
//     connect(&window, &PanelWindow::focusLost, ...);

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QWindow;

namespace tessaro::host {

class X11Connection;

class PanelWindow : public QObject {
    Q_OBJECT
public:
    explicit PanelWindow(std::shared_ptr<X11Connection> x11);
    ~PanelWindow() override;

    // The panel's window comes on screen next for a user action at X time `time`: it is then
    // activated with that time. Forgotten when the window does not come within a few seconds.
    void activateForUserAction(quint32 time);

signals:
    void focusLost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();
    void activate(QWindow* window);

    std::shared_ptr<X11Connection> _x11;
    QPointer<QObject> _watchedWidget;
    QPointer<QWindow> _watchedWindow;
    std::optional<quint32> _pendingTime;
    QElapsedTimer _pendingSince;
    bool _hadFocus = false;
};

}  // namespace tessaro::host
