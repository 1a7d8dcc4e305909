#pragma once

// A keyboard-focus handle that non-widget code can hold: the widget that owns the focus
// attaches to it, and anyone holding the handle can ask for the focus (for example the
// shortcut that jumps to the vault search field).

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace tessaro::platform {

class FocusHandle {
public:
    explicit FocusHandle(QString debugLabel) : _debugLabel(std::move(debugLabel)) {}

    const QString& debugLabel() const { return _debugLabel; }

    // `focus` gives the focus to `owner`; the attachment ends when `owner` is destroyed.
    void attach(QObject* owner, std::function<void()> focus) {
        _owner = owner;
        _focus = std::move(focus);
    }
    bool isAttached() const { return !_owner.isNull() && _focus; }

    // Does nothing while no live widget is attached.
    void requestFocus() const {
        if (isAttached())
            _focus();
    }

private:
    QString _debugLabel;
    QPointer<QObject> _owner;
    std::function<void()> _focus;
};

}  // namespace tessaro::platform
