#pragma once

// A connection of the host's own to the X server of $DISPLAY, apart from Qt's (which does not
// exist when the UI runs offscreen): global key grabs and the EWMH properties of other clients'
// windows. Events are read on the event loop; requests may be made from any thread.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace tessaro::host {

class X11Connection : public QObject {
    Q_OBJECT
public:
    // None when $DISPLAY is not set or the server does not answer.
    static std::shared_ptr<X11Connection> open();
    ~X11Connection() override;

    xcb_connection_t* xcb() const { return _xcb; }
    xcb_ewmh_connection_t* ewmh() { return &_ewmh; }
    xcb_window_t root() const { return _root; }
    // The atom of `name` (interned on first use; XCB_NONE when the server does not answer).
    xcb_atom_t atom(const char* name);
    xcb_key_symbols_t* keySymbols() const { return _keySymbols; }

signals:
    // `time` is the X server's time of the press: the user's action a window may be raised for.
    void keyPressed(quint8 keycode, quint16 state, quint32 time);

private:
    X11Connection() = default;
    void readEvents();

    xcb_connection_t* _xcb = nullptr;
    xcb_ewmh_connection_t _ewmh{};
    bool _ewmhReady = false;
    xcb_window_t _root = 0;
    xcb_key_symbols_t* _keySymbols = nullptr;
    QSocketNotifier* _notifier = nullptr;
};

}  // namespace tessaro::host
