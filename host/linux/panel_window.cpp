#include "host/linux/panel_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "host/linux/window_adapter.h"
#include "host/linux/x11_connection.h"

namespace tessaro::host {
namespace {

// How long a user action may wait for the panel's window (the lock-state read and the list
// reload come first).
constexpr qint64 kPendingMs = 5000;

QWindow* panelHandle() {
    QWidget* panel = WindowAdapter::panelWindow();
    return panel ? panel->windowHandle() : nullptr;
}

}  // namespace

PanelWindow::PanelWindow(std::shared_ptr<X11Connection> x11) : _x11(std::move(x11)) {
    // The windows go with the program; their last focus changes are not the user's.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        QWindow* panel = panelHandle();
        const bool has = panel != nullptr && now == panel;
        if (has)
            watch();
        const bool lost = _hadFocus && !has;
        _hadFocus = has;
        if (lost)
            emit focusLost();
    });
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::activateForUserAction(quint32 time) {
    if (!_x11)
        return;
    _pendingTime = time;
    _pendingSince.start();
    watch();
}

void PanelWindow::watch() {
    QWidget* panel = WindowAdapter::panelWindow();
    if (panel == nullptr)
        return;
    if (_watchedWidget != panel) {
        panel->installEventFilter(this);
        _watchedWidget = panel;
    }
    // The native window exists from the first showing on.
    if (QWindow* handle = panel->windowHandle(); handle && _watchedWindow != handle) {
        handle->installEventFilter(this);
        _watchedWindow = handle;
    }
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWidget &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // A new showing: a late report that the last one lost the focus is not about it.
        _hadFocus = false;
        if (event->type() == QEvent::Show)
            watch();
    } else if (watched == _watchedWindow && event->type() == QEvent::Expose && _pendingTime) {
        auto* window = static_cast<QWindow*>(watched);
        if (_pendingSince.elapsed() > kPendingMs)
            _pendingTime.reset();
        else if (window->isExposed())
            activate(window);
    }
    return false;
}

void PanelWindow::activate(QWindow* window) {
    const quint32 time = *std::exchange(_pendingTime, std::nullopt);
    // Exposed: mapped, so the window manager manages it and takes the request. The message is
    // the one of the window-manager hints: source 1 (an application), the user's time, no
    // window of ours active.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = _x11->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 1;
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_NONE;
    xcb_send_event(_x11->xcb(), 0, _x11->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(_x11->xcb());
}

}  // namespace tessaro::host
