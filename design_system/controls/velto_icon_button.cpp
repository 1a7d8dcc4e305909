/*
 * Draws a square icon button from a few state flags and two animated values. The presence of a
 * callback decides whether it can be used: setOnPressed passes that on to accessibility, the base
 * class and the icon's opacity. stateChanged starts the press animation, and paintEvent reads
 * colours and tween values afresh on each call.
 */
#include "design_system/controls/velto_icon_button.h"

#include <QPainter>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"

VeltoIconButton::VeltoIconButton(VeltoIcons icon, std::function<void()> onPressed, QString tooltip,
                                 qreal size, QWidget* parent)
    : VeltoPressable(parent), _icon(icon), _onPressed(std::move(onPressed)), _size(size) {
    _scale = new VeltoTween(this, 1.0);
    // Starting at the value that fits the callback spares a button without one a fade when it is
    // created.
    _opacity = new VeltoTween(this, isInteractive() ? 1.0 : 0.4);
    veltoSetAccessibleRole(this, QAccessible::Button);
    setFixedSize(sizeHint());
    setTooltip(tooltip);
    setOnPressed(_onPressed);
}

void VeltoIconButton::setIcon(VeltoIcons icon) {
    _icon = icon;
    update();
}

void VeltoIconButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    veltoSetAccessibleEnabled(this, isInteractive());
    refreshInteractivity();
    _opacity->animateTo(isInteractive() ? 1.0 : 0.4, 120);
}

void VeltoIconButton::setTooltip(const QString& tooltip) {
    setToolTip(veltoPlainToolTip(tooltip));
    setAccessibleName(tooltip);
}

void VeltoIconButton::setActive(bool active) {
    _active = active;
    update();
}

void VeltoIconButton::setDestructive(bool destructive) {
    _destructive = destructive;
    update();
}

QColor VeltoIconButton::currentIconColor() const {
    const VeltoColorScheme& c = velto(this);
    if (_active)
        return c.success;
    return _destructive ? c.danger : c.textSecondary;
}

QColor VeltoIconButton::currentBackground() const {
    const VeltoColorScheme& c = velto(this);
    // Active wins over press and hover, so an active button keeps its colour under the pointer.
    if (_active)
        return c.successSoft;
    if (isPressed())
        return c.surfaceMuted;
    if (isHovered())
        return c.hover;
    return Qt::transparent;
}

QSize VeltoIconButton::sizeHint() const {
    const int e = int(std::ceil(_size));
    return {e, e};
}

void VeltoIconButton::onTap() {
    if (_onPressed) {
        // The callback may replace _onPressed through setOnPressed; running a copy keeps the
        // function alive until it returns.
        auto callback = _onPressed;
        callback();
    }
}

void VeltoIconButton::stateChanged() {
    _scale->animateTo(isPressed() ? 0.92 : 1.0, 80, QEasingCurve::OutQuad);
    update();
}

void VeltoIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, _size, _size);
    const qreal s = _scale->value();
    // Scales about the centre: without the two translations the button would shrink towards its
    // top left corner.
    p.translate(box.center());
    p.scale(s, s);
    p.translate(-box.center());
    p.setPen(Qt::NoPen);
    p.setBrush(currentBackground());
    p.drawRoundedRect(box, 6, 6);
    // Set after the background is drawn, so only the icon is dimmed.
    p.setOpacity(_opacity->value());
    paintVeltoIcon(&p, _icon, box.center(), 0.58 * _size, currentIconColor());
}
