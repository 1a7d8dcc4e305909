#pragma once

// "local.tessaro.hotkey.config": the global shortcut of the quick access panel, grabbed on the
// X server's root window. The choice codes name Mac keys; here Command is Super, Option is Alt
// and Control is Ctrl. When the chosen shortcut is held by another client the first free one of
// a fixed fallback list is grabbed instead and the reply says "degraded".

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro::host {

class ChannelRegistry;
class X11Connection;

struct HotkeyShortcut {
    QString code;
    quint16 modifiers;  // X modifier mask
    quint32 keysym;
    QString label;
};

// The shortcut of a choice code ("auto" is the default one); none for an unknown code.
std::optional<HotkeyShortcut> hotkeyShortcut(const QString& code);

class HotkeyAdapter : public QObject {
    Q_OBJECT
public:
    HotkeyAdapter(ChannelRegistry& registry, std::shared_ptr<X11Connection> x11);
    ~HotkeyAdapter() override;

    // {"registered": label or null, "degraded": bool}
    QVariantMap setChoice(const QString& code);

signals:
    // `time`: the X server's time of the key press.
    void pressed(quint32 time);

private:
    bool grab(const HotkeyShortcut& s);
    void release();
    void onKey(quint8 keycode, quint16 state, quint32 time);

    std::shared_ptr<X11Connection> _x11;
    std::optional<HotkeyShortcut> _active;
    std::vector<quint8> _keycodes;
};

}  // namespace tessaro::host
