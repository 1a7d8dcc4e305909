#include "host/linux/panel_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "host/linux/window_adapter.h"
#include "host/linux/x11_connection.h"

namespace tessaro::host {
namespace {

// How long a user action may wait for the panel's window (the lock-state read and the list
// reload come first).
constexpr qint64 kPendingMs = 5000;
// Qt's report of a loss is checked with the server this long after, and again at this pace while
// the server still has the focus in the panel.
constexpr int kSettleMs = 60;
constexpr int kRecheckMs = 250;
// How far up from the focus window the panel is looked for (the focus may be on a child of it).
constexpr int kMaxDepth = 8;

QWindow* panelHandle() {
    QWidget* panel = WindowAdapter::panelWindow();
    return panel ? panel->windowHandle() : nullptr;
}

}  // namespace

PanelWindow::PanelWindow(std::shared_ptr<X11Connection> x11) : _x11(std::move(x11)) {
    // The windows go with the program; their last focus changes are not the user's.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { disconnect(qApp, &QGuiApplication::focusWindowChanged, this, nullptr); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &PanelWindow::focusChanged);
    _recheck.setSingleShot(true);
    connect(&_recheck, &QTimer::timeout, this, &PanelWindow::checkFocus);
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::focusChanged(QWindow* now) {
    QWindow* panel = panelHandle();
    if (panel != nullptr && now == panel) {
        watch();
        _focused = panel->winId();
        _recheck.stop();
        return;
    }
    if (!_focused)
        return;
    if (panel == nullptr || panel->winId() != *_focused) {
        // About a native window of an earlier showing, gone since.
        _focused.reset();
        return;
    }
    if (!_x11) {
        // Nothing to ask (no X server of our own): Qt's word stands.
        _focused.reset();
        emit focusLost();
        return;
    }
    _recheck.start(kSettleMs);
}

void PanelWindow::checkFocus() {
    QWidget* widget = WindowAdapter::panelWindow();
    QWindow* panel = panelHandle();
    if (!_focused || widget == nullptr || !widget->isVisible() || panel == nullptr ||
        panel->winId() != *_focused)
        return;
    if (QGuiApplication::focusWindow() == panel)
        return;  // Qt has caught up
    switch (xFocus(*_focused)) {
        case XFocus::elsewhere:
            _focused.reset();
            emit focusLost();
            return;
        case XFocus::inPanel:
        case XFocus::nowhere:
            // Still the panel's, or between two windows: Qt's report was early or stale.
            _recheck.start(kRecheckMs);
            return;
    }
}

PanelWindow::XFocus PanelWindow::xFocus(quint64 panel) const {
    xcb_connection_t* c = _x11->xcb();
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (focus == nullptr)
        return XFocus::nowhere;
    xcb_window_t window = focus->focus;
    free(focus);
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == _x11->root())
        return XFocus::nowhere;
    for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != _x11->root();
         ++depth) {
        if (window == panel)
            return XFocus::inPanel;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree == nullptr)
            return XFocus::nowhere;  // gone while we asked
        window = tree->parent;
        free(tree);
    }
    return XFocus::elsewhere;
}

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
        _focused.reset();
        _recheck.stop();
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
