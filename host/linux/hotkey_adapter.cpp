/*
 * Turns a shortcut choice from the app into key grabs on the X root window, and matching key
 * presses into the pressed signal. setChoice drops the old grabs, looks the code up in a fixed
 * table and tries it, then the fallbacks, through grab. The combination held lives in _active and
 * _keycodes: grab fills them, release undoes the grabs from them and onKey compares key events
 * with them. Without an X connection nothing is grabbed and the reply is degraded.
 */
#include "host/linux/hotkey_adapter.h"

#include <X11/keysym.h>

#include <cstdlib>

#include "host/channel_registry.h"
#include "host/host_log.h"
#include "host/linux/x11_connection.h"

namespace tessaro::host {
namespace {

constexpr quint16 kSuper = XCB_MOD_MASK_4;
constexpr quint16 kAlt = XCB_MOD_MASK_1;
constexpr quint16 kCtrl = XCB_MOD_MASK_CONTROL;
constexpr quint16 kShift = XCB_MOD_MASK_SHIFT;
// Caps Lock and Num Lock must not stop the shortcut.
constexpr quint16 kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

const std::vector<HotkeyShortcut>& table() {
    static const std::vector<HotkeyShortcut> t{
        {QStringLiteral("cmd-backslash"), kSuper, XK_backslash, QStringLiteral("Super+\\")},
        {QStringLiteral("cmd-shift-backslash"), kSuper | kShift, XK_backslash,
         QStringLiteral("Super+Shift+\\")},
        {QStringLiteral("ctrl-opt-backslash"), kCtrl | kAlt, XK_backslash,
         QStringLiteral("Ctrl+Alt+\\")},
        {QStringLiteral("ctrl-opt-cmd-o"), kCtrl | kAlt | kSuper, XK_o,
         QStringLiteral("Ctrl+Alt+Super+O")},
        {QStringLiteral("cmd-shift-space"), kSuper | kShift, XK_space,
         QStringLiteral("Super+Shift+Space")},
        {QStringLiteral("opt-shift-space"), kAlt | kShift, XK_space,
         QStringLiteral("Alt+Shift+Space")},
        {QStringLiteral("ctrl-opt-space"), kCtrl | kAlt, XK_space,
         QStringLiteral("Ctrl+Alt+Space")},
        {QStringLiteral("ctrl-opt-cmd-bsl"), kCtrl | kAlt | kSuper, XK_backslash,
         QStringLiteral("Ctrl+Alt+Super+\\")},
    };
    return t;
}

// Tried in this order. Each code must also stand in table(), or its lookup in setChoice finds
// nothing and it is passed over.
const QStringList kFallbacks{QStringLiteral("ctrl-opt-backslash"), QStringLiteral("ctrl-opt-space"),
                             QStringLiteral("ctrl-opt-cmd-bsl"), QStringLiteral("opt-shift-space")};

}  // namespace

std::optional<HotkeyShortcut> hotkeyShortcut(const QString& code) {
    const QString wanted = code == QLatin1String("auto") ? QStringLiteral("cmd-backslash") : code;
    for (const auto& s : table())
        if (s.code == wanted)
            return s;
    return std::nullopt;
}

HotkeyAdapter::HotkeyAdapter(ChannelRegistry& registry, std::shared_ptr<X11Connection> x11)
    : _x11(std::move(x11)) {
    registry.add(QStringLiteral("local.tessaro.hotkey.config"), QStringLiteral("setChoice"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QString code = args.toMap().value(QStringLiteral("code")).toString();
                     co_return QVariant(setChoice(code));
                 });
    if (_x11)
        connect(_x11.get(), &X11Connection::keyPressed, this, &HotkeyAdapter::onKey);
}

HotkeyAdapter::~HotkeyAdapter() {
    // The X connection is shared and may outlive this object; the server keeps the grabs for as
    // long as that connection is open.
    release();
}

QVariantMap HotkeyAdapter::setChoice(const QString& code) {
    // The old grabs go before the code is looked up, so an unknown code throws with no shortcut
    // left active.
    release();
    const auto chosen = hotkeyShortcut(code);
    if (!chosen)
        throw std::invalid_argument("unknown shortcut choice " + code.toStdString() +
                                    "; choose one of the listed shortcuts");
    if (!_x11) {
        // No X server to grab on (a Wayland session or no display): nothing is registered.
        return {{QStringLiteral("registered"), QVariant()}, {QStringLiteral("degraded"), true}};
    }
    if (grab(*chosen))
        return {{QStringLiteral("registered"), chosen->label}, {QStringLiteral("degraded"), false}};
    hostLog(QStringLiteral("shortcut %1 is held by another application").arg(chosen->label));
    // With "cmd-shift-space" held elsewhere, "ctrl-opt-backslash" is tried first; if it is free,
    // the reply is "Ctrl+Alt+\" with degraded true.
    for (const QString& fallback : kFallbacks) {
        if (fallback == chosen->code)
            continue;
        const auto s = hotkeyShortcut(fallback);
        if (s && grab(*s))
            return {{QStringLiteral("registered"), s->label}, {QStringLiteral("degraded"), true}};
    }
    return {{QStringLiteral("registered"), QVariant()}, {QStringLiteral("degraded"), true}};
}

bool HotkeyAdapter::grab(const HotkeyShortcut& s) {
    xcb_connection_t* c = _x11->xcb();
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(_x11->keySymbols(), s.keysym);
    if (codes == nullptr)
        return false;
    std::vector<quint8> keycodes;
    // A keysym can sit on several keys, and each keycode needs its own grabs. The array ends with
    // XCB_NO_SYMBOL and is ours to free.
    for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k)
        keycodes.push_back(*k);
    std::free(codes);
    bool ok = !keycodes.empty();
    for (quint8 k : keycodes) {
        for (quint16 extra : kIgnored) {
            // A grab matches the modifier state exactly, hence one for each lock combination.
            // Super+Shift is 0x41, so the masks grabbed are 0x41, 0x43, 0x51 and 0x53. The checked
            // form waits for the server's answer, which is how a combination held by another
            // client shows up.
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(c, 1, _x11->root(), s.modifiers | extra, k,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                std::free(error);
                ok = false;
            }
        }
    }
    // Set even after a failure, because release works from these two fields: a partly successful
    // attempt is undone in full and leaves nothing active.
    _active = s;
    _keycodes = keycodes;
    if (!ok)
        release();
    return ok;
}

void HotkeyAdapter::release() {
    if (!_active || !_x11)
        return;
    for (quint8 k : _keycodes)
        for (quint16 extra : kIgnored)
            xcb_ungrab_key(_x11->xcb(), k, _x11->root(), _active->modifiers | extra);
    // The ungrab requests are only queued until the flush sends them.
    xcb_flush(_x11->xcb());
    _active.reset();
    _keycodes.clear();
}

void HotkeyAdapter::onKey(quint8 keycode, quint16 state, quint32 time) {
    if (!_active)
        return;
    // The lock bits are taken out before the comparison: state 0x53 becomes 0x41, which equals
    // Super+Shift. A further modifier such as Ctrl stays in and makes the press no match.
    const quint16 significant = state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    for (quint8 k : _keycodes)
        if (k == keycode && significant == _active->modifiers) {
            emit pressed(time);
            return;
        }
}

}  // namespace tessaro::host
