/*
 * Opens the host's own X connection and turns key presses on it into Qt signals. open() builds the
 * object completely or returns null, and a socket notifier then calls readEvents() on the event
 * loop whenever the server has sent something.
 */
#include "host/linux/x11_connection.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

#include "host/host_log.h"

namespace tessaro::host {

std::shared_ptr<X11Connection> X11Connection::open() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error object, which still has to be released with
    // xcb_disconnect.
    if (c == nullptr || xcb_connection_has_error(c)) {
        if (c != nullptr)
            xcb_disconnect(c);
        hostLog(QStringLiteral("no X server at DISPLAY=%1").arg(qEnvironmentVariable("DISPLAY")));
        return nullptr;
    }
    std::shared_ptr<X11Connection> x(new X11Connection);
    x->_xcb = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    x->_root = it.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &x->_ewmh);
    // Remembered because the destructor may wipe the EWMH data just when this succeeded.
    x->_ewmhReady = xcb_ewmh_init_atoms_replies(&x->_ewmh, cookies, nullptr) != 0;
    x->_keySymbols = xcb_key_symbols_alloc(c);
    x->_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, x.get());
    QObject::connect(x->_notifier, &QSocketNotifier::activated, x.get(),
                     &X11Connection::readEvents);
    return x;
}

X11Connection::~X11Connection() {
    if (_keySymbols != nullptr)
        xcb_key_symbols_free(_keySymbols);
    if (_ewmhReady)
        xcb_ewmh_connection_wipe(&_ewmh);
    if (_xcb != nullptr)
        xcb_disconnect(_xcb);
}

void X11Connection::readEvents() {
    // Empties the whole queue: events xcb has already read from the socket would not wake the
    // notifier again.
    while (xcb_generic_event_t* event = xcb_poll_for_event(_xcb)) {
        // The top bit marks events sent by another client and is masked off, so 0x82 is seen as 2,
        // a key press.
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            emit keyPressed(press->detail, press->state, press->time);
        }
        std::free(event);
    }
    if (xcb_connection_has_error(_xcb)) {
        hostLog(QStringLiteral("the X server closed the connection"));
        // A closed socket stays readable, so the notifier would otherwise fire without end.
        _notifier->setEnabled(false);
    }
}

}  // namespace tessaro::host

namespace tessaro::host {

// Waits for the server's reply, so each call costs a round trip; callers that need an atom often
// should keep it.
xcb_atom_t X11Connection::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        _xcb, xcb_intern_atom(_xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace tessaro::host
