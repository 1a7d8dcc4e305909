/*
 * Turns mouse, hover, focus and key events into three flags and a tap callback. Flag changes are
 * reported through stateChanged and completed taps through onTap, while the subclass's
 * isInteractive decides whether input counts. Nothing here watches that answer, so a subclass
 * calls refreshInteractivity when it changes.
 */
#include "design_system/controls/velto_pressable.h"

#include <QKeyEvent>
#include <QMouseEvent>

VeltoPressable::VeltoPressable(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
}

void VeltoPressable::refreshInteractivity(bool keyboardFocusable) {
    const bool on = isInteractive();
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(on && keyboardFocusable ? Qt::TabFocus : Qt::NoFocus);
    // An inert control must not keep the keyboard; the resulting focusOutEvent clears the focus
    // flag without asking isInteractive.
    if (!on && hasFocus()) {
        clearFocus();
    }
    stateChanged();
}

void VeltoPressable::enterEvent(QEnterEvent* event) {
    if (isInteractive() && !_hovered) {
        _hovered = true;
        stateChanged();
    }
    QWidget::enterEvent(event);
}

void VeltoPressable::leaveEvent(QEvent* event) {
    if (isInteractive() && _hovered) {
        _hovered = false;
        stateChanged();
    }
    QWidget::leaveEvent(event);
}

void VeltoPressable::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (isInteractive()) {
        _pressed = true;
        stateChanged();
    }
    event->accept();
}

void VeltoPressable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasPressed = _pressed;
    if (_pressed) {
        _pressed = false;
        stateChanged();
    }
    // Interactivity is asked again because it may have changed since the press. A press made while
    // inert never set the flag, so its release does not tap.
    if (wasPressed && isInteractive() && rect().contains(event->position().toPoint())) {
        onTap();
    }
    event->accept();
}

void VeltoPressable::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Auto-repeat is skipped so that holding the key down taps once.
    if (isInteractive() && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        onTap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VeltoPressable::focusInEvent(QFocusEvent* event) {
    if (isInteractive()) {
        _focused = true;
        stateChanged();
    }
    QWidget::focusInEvent(event);
}

void VeltoPressable::focusOutEvent(QFocusEvent* event) {
    if (_focused) {
        _focused = false;
        stateChanged();
    }
    QWidget::focusOutEvent(event);
}
