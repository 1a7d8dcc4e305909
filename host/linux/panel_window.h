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
// this program or another) took it, so the host can hide an unpinned panel. Qt's word that the
// panel lost the focus is only the cue: its reports around a new showing are not to be trusted
// (a focus-out of the native window destroyed at the last hiding, or one of a focus change the
// window manager is still making, can be reported after the new window got the focus). So the X
// server is asked, after a short settle, where the input focus is; while it is still in the
// panel, the panel keeps it and the server is asked again now and then until Qt sees the panel
// focused again, the focus really went to another window, or the panel hides.
//
//     PanelWindow window(x11);
//     window.activateForUserAction(press.time);   // before the panel is shown
//     connect(&window, &PanelWindow::focusLost, ...);

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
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
    // Where the X input focus is, as far as the panel is concerned.
    enum class XFocus { inPanel, elsewhere, nowhere };

    void watch();
    void activate(QWindow* window);
    void focusChanged(QWindow* now);
    // After Qt reported the panel's loss: ask the server, and go on asking while undecided.
    void checkFocus();
    XFocus xFocus(quint64 panel) const;

    std::shared_ptr<X11Connection> _x11;
    QPointer<QObject> _watchedWidget;
    QPointer<QWindow> _watchedWindow;
    std::optional<quint32> _pendingTime;
    QElapsedTimer _pendingSince;
    // The native window that had the focus last, as Qt reported it; none after a hiding.
    std::optional<quint64> _focused;
    QTimer _recheck;
};

}  // namespace tessaro::host
