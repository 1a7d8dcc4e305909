/*
 * Paints a push button and keeps its look, accessibility and input in step with its options.
 * Whether it is interactive follows from loading, disabled and the callback; changes to these go
 * through applyInteractivity(), while hover, press and focus changes arrive in stateChanged().
 * Three tweens hold scale, opacity and spinner turn, and painting reads their current values. The
 * focus ring and drop shadow are painted by a separate decoration layer, the rest by paintEvent().
 */
#include "design_system/controls/velto_button.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_decoration_layer.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

namespace {

constexpr qreal kRadius = 8;
constexpr int kBleed = 10;

VeltoTextStyle captionStyle(qreal size, const QColor& color) {
    VeltoTextStyle s;
    s.size = size;
    s.weight = 600;
    s.letterSpacing = -0.1;
    s.color = color;
    return s;
}

}  // namespace

// The numbers are height, side inset, font size and gap, in that order. A value outside the enum
// falls through to the md numbers.
VeltoButtonMetrics veltoButtonMetrics(VeltoButtonSize size) {
    switch (size) {
        case VeltoButtonSize::sm:
            return {28, 10, 12, 6};
        case VeltoButtonSize::md:
            return {34, 14, 13, 7};
        case VeltoButtonSize::lg:
            return {42, 18, 14, 8};
    }
    return {34, 14, 13, 7};
}

QColor veltoDeepenSoft(const QColor& color, qreal factor, qreal maximum) {
    return veltoWithAlpha(color, std::clamp(color.alphaF() * factor, 0.0, maximum));
}

VeltoButtonVisual veltoButtonVisual(const VeltoColorScheme& c, VeltoButtonVariant variant,
                                    bool destructive) {
    const QColor white(Qt::white);
    switch (variant) {
        case VeltoButtonVariant::primary:
            if (destructive) {
                return {c.danger, white, {}, veltoFade(c.danger, 0.88), veltoFade(c.danger, 0.78)};
            }
            // The final true marks the gradient look: paintEvent() then draws its own gradients
            // instead of the flat colours given here. The destructive primary stays flat.
            return {QColor::fromRgba(0xFF0A84FF), white, {}, QColor::fromRgba(0xFF0071E8),
                    QColor::fromRgba(0xFF0A84FF), true};
        case VeltoButtonVariant::secondary:
            return {c.surface, destructive ? c.danger : c.textPrimary, c.border, c.hover,
                    c.surfaceMuted};
        case VeltoButtonVariant::ghost:
            return {Qt::transparent,
                    destructive ? c.danger : c.textPrimary,
                    {},
                    c.hover,
                    c.surfaceMuted};
        case VeltoButtonVariant::soft: {
            const QColor bg = destructive ? c.dangerSoft : c.accentSoft;
            return {bg,
                    destructive ? c.danger : c.accent,
                    {},
                    veltoDeepenSoft(bg, 1.7, 0.3),
                    veltoDeepenSoft(bg, 2.3, 0.4)};
        }
    }
    return {};
}

VeltoButton::VeltoButton(QString label, std::function<void()> onPressed, VeltoButtonOptions options,
                         QWidget* parent)
    : VeltoPressable(parent),
      _label(std::move(label)),
      _onPressed(std::move(onPressed)),
      _options(options) {
    // The tweens have to exist before applyInteractivity() runs below, since it animates them
    // without a null check.
    _scale = new VeltoTween(this, 1.0);
    _opacity = new VeltoTween(this, 1.0);
    _spin = new VeltoTween(this, 0.0);
    _decoration = new VeltoDecorationLayer(
        this, kBleed, [this](QPainter* p, const QRectF& box) { paintDecoration(p, box); });
    // The spinner turns once a second while loading (when motion is on).
    connect(_spin, &VeltoTween::finished, this, [this] {
        // Checked at the end of each turn, so clearing the loading flag lets the current turn run
        // out and starts no new one.
        if (_options.loading) {
            _spin->jumpTo(0);
            _spin->animateTo(1, 1000, QEasingCurve::Linear);
        }
    });
    veltoSetAccessibleRole(this, QAccessible::Button);
    setAccessibleName(_label);
    applySizePolicy();
    applyInteractivity();
    // Sets the starting opacity outright, so a button created inactive does not begin with a fade
    // from 1.0.
    _opacity->jumpTo(isInteractive() ? 1.0 : 0.45);
}

void VeltoButton::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void VeltoButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    applyInteractivity();
}

void VeltoButton::setOptions(const VeltoButtonOptions& options) {
    const bool fullWidth = _options.fullWidth;
    _options = options;
    // The policy is rewritten only when fullWidth itself changes, so one set by the caller
    // survives other option changes.
    if (options.fullWidth != fullWidth)
        applySizePolicy();
    updateGeometry();
    applyInteractivity();
}

void VeltoButton::applySizePolicy() {
    setSizePolicy(_options.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
}

void VeltoButton::setLoading(bool loading) {
    _options.loading = loading;
    applyInteractivity();
}

void VeltoButton::setDisabled(bool disabled) {
    _options.disabled = disabled;
    applyInteractivity();
}

bool VeltoButton::isInteractive() const {
    // An empty callback counts as inactive too, so such a button is dimmed and announced as
    // disabled.
    return !_options.loading && !_options.disabled && static_cast<bool>(_onPressed);
}

void VeltoButton::applyInteractivity() {
    // The size policy is left alone here: a caller may have set its own (a button that may
    // shorten its label in a narrow row) and a change of state must not undo it.
    veltoSetAccessibleEnabled(this, isInteractive());
    refreshInteractivity();
    _opacity->animateTo(isInteractive() ? 1.0 : 0.45, 120);
    if (_options.loading) {
        _spin->animateTo(1, 1000, QEasingCurve::Linear);
    }
}

void VeltoButton::onTap() {
    if (_onPressed) {
        auto callback = _onPressed;  // the callback may destroy this button
        callback();
    }
}

void VeltoButton::stateChanged() {
    // The isInteractive() test returns the button to full size if it becomes inactive while held
    // down.
    _scale->animateTo(isPressed() && isInteractive() ? 0.97 : 1.0, 80, QEasingCurve::OutQuad);
    update();
    // The ring and shadow belong to the decoration layer, so it needs its own repaint request.
    if (_decoration) {
        _decoration->update();
    }
}

// Pressed outranks hovered, and an inactive button ignores both. The gradient look does not use
// this colour when painting.
QColor VeltoButton::currentBackground() const {
    const VeltoButtonVisual v =
        veltoButtonVisual(velto(this), _options.variant, _options.destructive);
    if (!isInteractive()) {
        return v.background;
    }
    if (isPressed()) {
        return v.pressedBackground;
    }
    if (isHovered()) {
        return v.hoverBackground;
    }
    return v.background;
}

bool VeltoButton::showsDropShadow() const {
    const bool gradient = _options.variant == VeltoButtonVariant::primary && !_options.destructive;
    // Pressing removes the shadow, but an inactive gradient button keeps it, dimmed by the shared
    // opacity.
    return gradient && !(isInteractive() && isPressed());
}

qreal VeltoButton::currentOpacity() const {
    return _opacity->value();
}
qreal VeltoButton::currentScale() const {
    return _scale->value();
}

// Natural width of the content row. At md an icon takes 13 + 2 plus a gap of 7, so a 60 wide
// caption with two icons needs 60 + 44 = 104, and sizeHint() adds 28 for a width of 132. Loading
// is not considered, so the button keeps its size while the spinner shows.
qreal VeltoButton::contentWidth() const {
    const VeltoButtonMetrics m = veltoButtonMetrics(_options.size);
    qreal w = VeltoTextBlock(_label, captionStyle(m.fontSize, Qt::black)).naturalWidth();
    const qreal icon = m.fontSize + 2;
    if (_options.leadingIcon)
        w += icon + m.gap;
    if (_options.trailingIcon)
        w += icon + m.gap;
    return w;
}

QSize VeltoButton::sizeHint() const {
    const VeltoButtonMetrics m = veltoButtonMetrics(_options.size);
    return {int(std::ceil(contentWidth() + 2 * m.inset)), int(m.height)};
}

QSize VeltoButton::minimumSizeHint() const {
    const VeltoButtonMetrics m = veltoButtonMetrics(_options.size);
    // Leaves room for 24 of content, which is 52 at md, yet never asks for more than sizeHint(),
    // so a very short label is not forced wider.
    return {int(std::min<qreal>(sizeHint().width(), 2 * m.inset + 24)), int(m.height)};
}

void VeltoButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Makes the layout ask for sizeHint() again.
        updateGeometry();
    }
    VeltoPressable::changeEvent(event);
}

void VeltoButton::paintDecoration(QPainter* p, const QRectF& box) {
    // Uses the same opacity as the button, so ring and shadow fade together with it.
    p->setOpacity(_opacity->value());
    const VeltoColorScheme& c = velto(this);
    if (isFocused()) {
        paintVeltoShadow(p, box, kRadius, {veltoWithAlpha(c.accent, 0.28), 0, {}, 2});
    }
    if (showsDropShadow()) {
        const QColor base = QColor::fromRgba(0xFF1E3A8A);
        const bool hover = isInteractive() && isHovered();
        paintVeltoShadow(p, box, kRadius,
                         hover ? VeltoShadow{veltoWithAlpha(base, 0.24), 8, {0, 2.5}, 0}
                               : VeltoShadow{veltoWithAlpha(base, 0.16), 6, {0, 1.5}, 0});
    }
}

void VeltoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const VeltoButtonMetrics m = veltoButtonMetrics(_options.size);
    const VeltoButtonVisual v = veltoButtonVisual(c, _options.variant, _options.destructive);
    p.setOpacity(_opacity->value());
    const QRectF box = QRectF(rect());
    const qreal s = _scale->value();
    // Moving the centre to the origin and back makes the scale shrink the button towards its
    // middle rather than its top-left corner.
    p.translate(box.center());
    p.scale(s, s);
    p.translate(-box.center());

    QPainterPath shape;
    // The half unit inset keeps a 1 wide border, which is centred on the path, inside the widget.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    if (v.gradient) {
        // Pressing brings back the resting gradient; the feedback then comes from the smaller
        // scale and the missing shadow.
        const bool hover = isInteractive() && isHovered() && !isPressed();
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor::fromRgba(hover ? 0xFF0071E8 : 0xFF0A84FF));
        g.setColorAt(1, QColor::fromRgba(hover ? 0xFF003D8F : 0xFF0055B8));
        p.fillPath(shape, g);
        QLinearGradient sheen(box.topLeft(), box.bottomLeft());
        sheen.setColorAt(0, QColor::fromRgba(0x0AFFFFFF));
        sheen.setColorAt(1, QColor::fromRgba(0x00FFFFFF));
        p.fillPath(shape, sheen);
    } else {
        p.fillPath(shape, currentBackground());
    }
    // A default-constructed colour is invalid, which is how a variant says it has no border.
    if (v.border.isValid()) {
        p.setPen(QPen(v.border, 1));
        p.drawPath(shape);
    }

    // Content row: leading icon, caption, trailing icon.
    const qreal icon = m.fontSize + 2;
    const qreal avail = std::max<qreal>(0, box.width() - 2 * m.inset);
    // Content is centred when it fits and otherwise limited to the space between the insets. At md
    // and 120 wide, 92 is available; a row of 104 is cut to 92, starts at x = 14, and with two
    // icons leaves 48 for the caption.
    const qreal natural = std::min(contentWidth(), avail);
    qreal x = box.left() + (box.width() - natural) / 2;
    const qreal cy = box.center().y();
    const qreal contentOpacity = _options.loading ? 0.0 : 1.0;
    if (contentOpacity > 0) {
        if (_options.leadingIcon) {
            paintVeltoIcon(&p, *_options.leadingIcon, {x + icon / 2, cy}, icon, v.foreground);
            x += icon + m.gap;
        }
        qreal captionWidth = natural;
        if (_options.leadingIcon)
            captionWidth -= icon + m.gap;
        if (_options.trailingIcon)
            captionWidth -= icon + m.gap;
        VeltoTextBlock caption(_label, captionStyle(m.fontSize, v.foreground));
        caption.setWrap(false);
        // The lower bound of 1 keeps the layout width positive when icons use up all the space.
        const qreal h = caption.layout(std::max<qreal>(captionWidth, 1)).height;
        caption.draw(&p, {x, cy - h / 2}, std::max<qreal>(captionWidth, 1));
        x += std::max<qreal>(captionWidth, 0);
        if (_options.trailingIcon) {
            x += m.gap;
            paintVeltoIcon(&p, *_options.trailingIcon, {x + icon / 2, cy}, icon, v.foreground);
        }
    }
    if (_options.loading) {
        const qreal d = m.fontSize + 2;
        // Pulled in by 1 on each side so the 2 wide pen stays within the icon-sized square.
        const QRectF spinner(box.center().x() - d / 2 + 1, cy - d / 2 + 1, d - 2, d - 2);
        p.setPen(QPen(v.foreground, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The arc
        // starts at twelve o'clock, and subtracting the spin turns it clockwise: at 0.25 the start
        // is 1440 - 1440 = 0, three o'clock. The 270 degree span leaves a quarter open.
        const int start = int(90 * 16 - _spin->value() * 360 * 16);
        p.drawArc(spinner, start, -270 * 16);
    }
}
