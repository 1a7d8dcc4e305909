/*
 * Implements the on/off switch, checkbox, slider, segmented control and picker field, which paint
 * themselves with the colours that velto(this) returns. A user's action ends in a std::function
 * given by the caller. The toggle, checkbox and segmented control only report the wanted value and
 * keep showing the old one until setValue or setSelected is called, while the slider stores the
 * new value first and then reports it. These setters do not call the callback, so a caller can set
 * a value from inside it without a loop. Each control uses the same geometry helpers for painting
 * and hit testing, so the two must change together.
 */
#include "design_system/controls/selection_controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

// ---- VeltoToggle

VeltoToggle::VeltoToggle(bool value, std::function<void(bool)> onChanged, bool compact,
                         QWidget* parent)
    : VeltoPressable(parent), _value(value), _onChanged(std::move(onChanged)), _compact(compact) {
    // The tweens must exist before setOnChanged runs below, because it animates _opacity. They
    // start at their resting values, so a new toggle appears without moving.
    _position = new VeltoTween(this, knobLeft());
    _knobScale = new VeltoTween(this, 1.0);
    _opacity = new VeltoTween(this, isInteractive() ? 1.0 : 0.5);
    veltoSetAccessibleRole(this, QAccessible::Button);
    veltoSetAccessibleChecked(this, value);
    setFixedSize(sizeHint());
    // Passes a copy of the member back through the setter, so that the accessible enabled state
    // and the interactivity are set up in one place.
    setOnChanged(_onChanged);
}

QSizeF VeltoToggle::trackSize() const {
    return _compact ? QSizeF(32, 18) : QSizeF(40, 22);
}

// Keeps a gap of 2 on either side. The knob is the track height less 4, so the normal size rests
// at 2 when off and at 40 - 18 - 2 = 20 when on; compact uses 2 and 32 - 14 - 2 = 16.
qreal VeltoToggle::knobLeft() const {
    return _value ? trackSize().width() - knobDiameter() - 2 : 2;
}

QSize VeltoToggle::sizeHint() const {
    return trackSize().toSize();
}

// An unchanged value returns early, so a rebuild with the same value does not restart a running
// slide.
void VeltoToggle::setValue(bool value) {
    if (value == _value)
        return;
    // Must be stored before the animation starts, since knobLeft() reads _value to find the
    // target.
    _value = value;
    veltoSetAccessibleChecked(this, value);
    _position->animateTo(knobLeft(), 200, QEasingCurve::OutCubic);
    update();
}

void VeltoToggle::setOnChanged(std::function<void(bool)> onChanged) {
    // Stored first because isInteractive() only tests whether this function is set. An empty
    // function therefore disables the toggle and fades it to half opacity.
    _onChanged = std::move(onChanged);
    veltoSetAccessibleEnabled(this, isInteractive());
    refreshInteractivity();
    _opacity->animateTo(isInteractive() ? 1.0 : 0.5, 200);
}

QColor VeltoToggle::trackColor() const {
    const VeltoColorScheme& c = velto(this);
    const bool hover = isInteractive() && isHovered();
    if (_value)
        return hover ? c.accentHover : c.accent;
    return hover ? c.borderStrong : c.border;
}

void VeltoToggle::onTap() {
    if (_onChanged) {
        // The local copy keeps the function object alive while it runs, even if the callback calls
        // setOnChanged or deletes the toggle. _value is left alone here.
        auto callback = _onChanged;
        callback(!_value);
    }
}

void VeltoToggle::stateChanged() {
    // Only an interactive toggle shrinks its knob while pressed; a normal knob goes from 18 to 18
    // * 0.92 = 16.56.
    _knobScale->animateTo(isInteractive() && isPressed() ? 0.92 : 1.0, 80, QEasingCurve::OutQuad);
    update();
}

void VeltoToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity->value());
    const QSizeF track = trackSize();
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(QRectF(QPointF(0, 0), track), track.height() / 2, track.height() / 2);
    const qreal d = knobDiameter();
    QRectF knob(_position->value(), 2, d, d);
    const qreal s = _knobScale->value();
    // Scales the knob about its centre so that it does not drift sideways. With left 20, d 18 and
    // s 0.92 the centre stays at 29 and the left edge moves to 20.72.
    knob = QRectF(knob.center().x() - d * s / 2, knob.center().y() - d * s / 2, d * s, d * s);
    // A switched-on knob casts a tint of the accent colour, a switched-off one a neutral dark
    // shadow.
    const VeltoShadow shadow =
        _value ? VeltoShadow{veltoWithAlpha(velto(this).accent, 0.28), 3, {0, 0.5}, 0}
               : VeltoShadow{QColor::fromRgba(0x1F000000), 2, {0, 0.5}, 0};
    paintVeltoShadow(&p, knob, knob.height() / 2, shadow);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

// ---- VeltoCheckbox

VeltoCheckbox::VeltoCheckbox(bool value, std::function<void(bool)> onChanged,
                             std::optional<QString> label, VeltoCheckboxSize size, QWidget* parent)
    : VeltoPressable(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _label(std::move(label)),
      _size(size) {
    veltoSetAccessibleRole(this, QAccessible::CheckBox);
    veltoSetAccessibleChecked(this, value);
    // Enabled even without a callback, in line with isInteractive(), which returns true; a tap
    // then simply has no effect.
    veltoSetAccessibleEnabled(this, true);
    setAccessibleName(_label.value_or(QString()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshInteractivity();
}

void VeltoCheckbox::setValue(bool value) {
    _value = value;
    veltoSetAccessibleChecked(this, value);
    update();
}

// Adds up the same parts that paintEvent lays out. A medium box with a label 50 wide needs 4 + 16
// + 4 + 8 + 50 = 82; painting starts the text at 28 and leaves 82 - 28 - 4 = 50 for it.
QSize VeltoCheckbox::sizeHint() const {
    qreal w = 4 + boxSize() + 4;
    qreal h = boxSize();
    if (_label) {
        // Colour is left unset because it has no effect on the measured size; size and weight must
        // match the style in paintEvent. The huge layout width keeps the text from wrapping.
        VeltoTextBlock b(*_label, VeltoTextStyle{labelSize(), 400, {}, {}, {}, false, false});
        w += 8 + b.naturalWidth();
        h = std::max(h, b.layout(1e6).height);
    }
    return {int(std::ceil(w)), int(std::ceil(h + 4))};
}

void VeltoCheckbox::onTap() {
    if (_onChanged) {
        // Copied so that the function outlives a callback that deletes the checkbox. The tick
        // changes only when the caller answers with setValue.
        auto callback = _onChanged;
        callback(!_value);
    }
}

void VeltoCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    if (isPressed()) {
        p.setPen(Qt::NoPen);
        p.setBrush(veltoWithAlpha(c.accent, 0.08));
        p.drawRoundedRect(rect(), 6, 6);
    }
    const qreal b = boxSize();
    // The half-pixel offset puts the 1 px outline on whole pixels. For a 16 px box the rectangle
    // runs from 4.5 to 19.5, so the stroke covers exactly 4 to 20.
    const QRectF box(4.5, (height() - b) / 2 + 0.5, b - 1, b - 1);
    if (_value) {
        p.setPen(QPen(c.accent, 1));
        p.setBrush(c.accent);
        p.drawRoundedRect(box, 3.5, 3.5);
        paintVeltoIcon(&p, VeltoIcons::check, box.center(),
                       _size == VeltoCheckboxSize::md ? 11.5 : 10, Qt::white);
    } else {
        paintVeltoShadow(&p, box, 3.5, {veltoWithAlpha(c.hairline, 0.4), 0, {0, 0.5}, 0});
        p.setPen(QPen(c.borderStrong, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, 3.5, 3.5);
    }
    if (_label) {
        VeltoTextStyle s{labelSize(), 400, {}, {}, c.textPrimary, false, false};
        VeltoTextBlock text(*_label, s);
        text.setWrap(false);
        const qreal x = 4 + b + 8;
        // Stays at least 1 so that a very narrow widget still gives the layout a positive width.
        const qreal w = std::max<qreal>(1, width() - x - 4);
        const qreal h = text.layout(w).height;
        text.draw(&p, {x, (height() - h) / 2}, w);
    }
}

// ---- VeltoSlider

VeltoSlider::VeltoSlider(qreal value, qreal min, qreal max, int divisions,
                         std::function<void(qreal)> onChanged, qreal thumbRadius, qreal trackHeight,
                         QWidget* parent)
    : QWidget(parent),
      _value(value),
      _min(min),
      _max(max),
      _divisions(divisions),
      _onChanged(std::move(onChanged)),
      _thumbRadius(thumbRadius),
      _trackHeight(trackHeight) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Leaves room for the halo, whose radius is the thumb's plus 6, with 2 px to spare above and
    // below. The default radius of 6 gives 2 * 12 + 4 = 28.
    setFixedHeight(int(std::ceil(2 * (thumbRadius + 6) + 4)));
    veltoSetAccessibleRole(this, QAccessible::Slider);
}

// Clamps silently into the range, which needs _min <= _max. The value is not snapped to the
// divisions here.
void VeltoSlider::setValue(qreal value) {
    _value = std::clamp(value, _min, _max);
    update();
}

QSize VeltoSlider::sizeHint() const {
    return {200, height()};
}

// The track is inset by the halo radius at both ends, and positions beyond it clamp to the ends.
// With width 224, radius 6, range 0 to 100 and 4 divisions, x = 72 gives (72 - 12) / 200 = 0.3,
// which rounds to 1/4 and returns 25.
qreal VeltoSlider::valueAt(qreal x) const {
    const qreal inset = _thumbRadius + 6;
    // The lower bound of 1 prevents a division by zero when the widget is narrower than its
    // insets.
    const qreal w = std::max<qreal>(1, width() - 2 * inset);
    qreal t = std::clamp((x - inset) / w, 0.0, 1.0);
    if (_divisions > 0)
        t = std::round(t * _divisions) / _divisions;
    return _min + t * (_max - _min);
}

// The inverse of valueAt without the snapping. An empty range puts the thumb at the left end
// instead of dividing by zero.
qreal VeltoSlider::thumbCenterX() const {
    const qreal inset = _thumbRadius + 6;
    const qreal t = _max > _min ? (_value - _min) / (_max - _min) : 0;
    return inset + t * (width() - 2 * inset);
}

// Shared by mouse and keyboard. Dropping unchanged values means that a drag within one division
// calls the callback once, not for each move. The value is stored before the call, so value()
// already returns the new one inside the callback.
void VeltoSlider::report(qreal value) {
    if (value == _value)
        return;
    _value = value;
    update();
    if (_onChanged)
        _onChanged(value);
}

void VeltoSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    report(valueAt(event->position().x()));
    // Needed besides the update in report(), which returns early when the press lands on the
    // current value; the halo must appear even then.
    update();
}

void VeltoSlider::mouseMoveEvent(QMouseEvent* event) {
    if (_dragging)
        report(valueAt(event->position().x()));
}

void VeltoSlider::mouseReleaseEvent(QMouseEvent*) {
    _dragging = false;
    update();
}

void VeltoSlider::keyPressEvent(QKeyEvent* event) {
    // One division per key press, or a twentieth of the range when continuous: for 0 to 100 that
    // is 25 with 4 divisions and 5 without.
    const qreal step = (_max - _min) / (_divisions > 0 ? _divisions : 20);
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) {
        report(std::clamp(_value - step, _min, _max));
    } else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) {
        report(std::clamp(_value + step, _min, _max));
    } else {
        // Other keys go to the base class, so that they can still reach the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void VeltoSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const qreal inset = _thumbRadius + 6;
    const qreal cy = height() / 2.0;
    const qreal x = thumbCenterX();
    p.setPen(Qt::NoPen);
    p.setBrush(c.hairline);
    p.drawRoundedRect(QRectF(inset, cy - _trackHeight / 2, width() - 2 * inset, _trackHeight),
                      _trackHeight / 2, _trackHeight / 2);
    p.setBrush(c.accent);
    p.drawRoundedRect(QRectF(inset, cy - _trackHeight / 2, x - inset, _trackHeight),
                      _trackHeight / 2, _trackHeight / 2);
    // The halo marks both an active drag and keyboard focus.
    if (_dragging || hasFocus()) {
        p.setBrush(veltoWithAlpha(c.accent, 0.08));
        p.drawEllipse(QPointF(x, cy), _thumbRadius + 6, _thumbRadius + 6);
    }
    const QRectF thumb(x - _thumbRadius, cy - _thumbRadius, 2 * _thumbRadius, 2 * _thumbRadius);
    // A soft shadow (sigma 1.5, half a pixel down), the white disc, a thin outline.
    paintVeltoShadow(&p, thumb, _thumbRadius, {QColor::fromRgba(0x33000000), 1.73, {0, 0.5}, 0});
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.border, 0.5));
    // The radius is reduced by half the pen width, so the outer edge of the outline meets the edge
    // of the white disc.
    p.drawEllipse(QPointF(x, cy), _thumbRadius - 0.25, _thumbRadius - 0.25);
}

// ---- VeltoSegmented

namespace {

VeltoTextStyle segmentStyle(const VeltoColorScheme& c, bool selected) {
    VeltoTextStyle s;
    s.size = 12;
    s.letterSpacing = 0;
    s.height = 1.45;
    s.weight = selected ? 500 : 400;
    s.color = selected ? c.textPrimary : c.textSecondary;
    return s;
}

}  // namespace

VeltoSegmentedBase::VeltoSegmentedBase(QList<QPair<QVariant, QString>> segments, QVariant selected,
                                       std::function<void(const QVariant&)> onChanged,
                                       QWidget* parent)
    : QWidget(parent),
      _segments(std::move(segments)),
      _selected(std::move(selected)),
      _onChanged(std::move(onChanged)) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    veltoSetAccessibleRole(this, QAccessible::Grouping);
    for (const auto& s : _segments) {
        auto* node = new QWidget(this);
        // These children exist only for accessibility. They let the mouse through, so clicks reach
        // the control itself, which does the hit testing and painting. Node i belongs to segment
        // i, and the parent widget owns it.
        node->setAttribute(Qt::WA_TransparentForMouseEvents);
        node->setAttribute(Qt::WA_NoSystemBackground);
        veltoSetAccessibleRole(node, QAccessible::Button);
        node->setAccessibleName(s.second);
        _segmentNodes.append(node);
    }
    refreshAccessibility();
}

void VeltoSegmentedBase::setSelected(const QVariant& selected) {
    _selected = selected;
    refreshAccessibility();
    update();
}

// Returns the first match, or -1 when no segment holds the selected value; then no segment is
// highlighted or marked as selected.
int VeltoSegmentedBase::selectedIndex() const {
    for (int i = 0; i < _segments.size(); ++i) {
        if (_segments[i].first == _selected)
            return i;
    }
    return -1;
}

void VeltoSegmentedBase::refreshAccessibility() {
    const int selected = selectedIndex();
    for (int i = 0; i < _segmentNodes.size(); ++i) {
        veltoSetAccessibleSelected(_segmentNodes[i], i == selected);
    }
}

// Splits the width inside a 3 px margin evenly. At width 306 with three segments each is 100 wide
// and they start at 3, 103 and 203. Painting, clicks and the accessible nodes all use this
// rectangle.
QRectF VeltoSegmentedBase::segmentRect(int index) const {
    const qreal inner = width() - 6;
    const qreal w = _segments.isEmpty() ? 0 : inner / _segments.size();
    return QRectF(3 + index * w, 3, w, height() - 6);
}

QSize VeltoSegmentedBase::sizeHint() const {
    qreal w = 6;
    const VeltoColorScheme& c = velto(this);
    for (const auto& s : _segments) {
        // Measured in the heavier selected style, so that the hint does not depend on which
        // segment is selected. The widest label sets the width for all: labels of 40 and 60 give
        // 72 * 2 + 6 = 150.
        w = std::max(w, VeltoTextBlock(s.second, segmentStyle(c, true)).naturalWidth() + 12);
    }
    return {int(std::ceil(w * _segments.size() + 6)), 34};
}

void VeltoSegmentedBase::resizeEvent(QResizeEvent*) {
    for (int i = 0; i < _segmentNodes.size(); ++i) {
        _segmentNodes[i]->setGeometry(segmentRect(i).toRect());
    }
}

void VeltoSegmentedBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceMuted);
    p.drawRoundedRect(rect(), 10, 10);
    const int selected = selectedIndex();
    for (int i = 0; i < _segments.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool isSelected = i == selected;
        if (isSelected) {
            // In a dark scheme the selected segment stands out by its lighter fill alone, without
            // a shadow.
            if (!c.isDark()) {
                paintVeltoShadow(&p, r, 8, {QColor::fromRgbF(0, 0, 0, 0.08f), 3, {0, 1}, 0});
            }
            p.setPen(Qt::NoPen);
            p.setBrush(c.isDark() ? c.borderStrong : c.surface);
            p.drawRoundedRect(r, 8, 8);
        }
        VeltoTextStyle style = segmentStyle(c, isSelected);
        VeltoTextBlock label(_segments[i].second, style);
        label.setWrap(false);
        label.setAlignment(Qt::AlignHCenter);
        const qreal avail = std::max<qreal>(1, r.width() - 12);
        // Shrunk to fit the segment when too long.
        const qreal natural = label.naturalWidth();
        // Scales the font by the missing share: a label 80 wide in a space of 60 goes from size 12
        // to 9. The size stops at 7, however long the text is.
        if (natural > avail) {
            label.setStyle(style.withSize(std::max<qreal>(7, style.size * avail / natural)));
        }
        const qreal h = label.layout(avail).height;
        label.draw(&p, {r.left() + 6, r.center().y() - h / 2}, avail);
    }
}

void VeltoSegmentedBase::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this widget receive the matching release, where the choice is
    // made.
    event->accept();
}

// The segment under the release counts, wherever the press began. A release in the outer margin,
// or outside the control, reports nothing.
void VeltoSegmentedBase::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < _segments.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            if (_onChanged) {
                auto callback = _onChanged;
                callback(_segments[i].first);
            }
            return;
        }
    }
}

// ---- VeltoPickerField

VeltoPickerField::VeltoPickerField(std::optional<QString> value, QString placeholder,
                                   std::function<void()> onTap, VeltoIcons icon,
                                   std::function<void()> onClear, QWidget* parent)
    : VeltoPressable(parent),
      _value(std::move(value)),
      _placeholder(std::move(placeholder)),
      _onTap(std::move(onTap)),
      _icon(icon),
      _onClear(std::move(onClear)) {
    veltoSetAccessibleRole(this, QAccessible::Button);
    // Announces what the field displays, so an empty value is read as its placeholder.
    setAccessibleName(isEmpty() ? _placeholder : *_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    refreshInteractivity(false);
}

QSize VeltoPickerField::sizeHint() const {
    const qreal text = VeltoFieldMetrics::valueStyle(velto(this)).lineHeight();
    // At least as tall as the 26 px square of the mark, so that the square fits inside the field.
    return {200, int(std::ceil(std::max<qreal>(text, 14 + 12)))};
}

// The square at the right end holds either the caller's icon or the close mark. The text ends at
// its left edge: in a field 200 wide it gets 0 to 174.
QRectF VeltoPickerField::markRect() const {
    return QRectF(width() - 26, (height() - 26) / 2.0, 26, 26);
}

void VeltoPickerField::onTap() {
    // Reads and resets the flag in one step. It is set only during a mouse release on the close
    // mark, so a tap that comes by another way opens the picker.
    if (std::exchange(_releaseOnMark, false)) {
        if (_onClear) {
            auto callback = _onClear;
            callback();
        }
        return;
    }
    // The keyboard focus leaves whatever field has it before the picker opens.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    if (_onTap) {
        auto callback = _onTap;
        callback();
    }
}

void VeltoPickerField::mouseReleaseEvent(QMouseEvent* event) {
    // The close mark is its own target: it clears and does not open the picker.
    _releaseOnMark = showsClearMark() && markRect().contains(event->position());
    // The base handler can lead to onTap, whose callback may delete this field, so the member is
    // written only if the field still exists. The reset matters when the release did not count as
    // a tap: a flag left set would make the next tap clear the value.
    QPointer<VeltoPickerField> self(this);
    VeltoPressable::mouseReleaseEvent(event);
    if (self)
        _releaseOnMark = false;
}

void VeltoPickerField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    VeltoTextStyle style = VeltoFieldMetrics::valueStyle(c);
    style.color = isEmpty() ? c.textTertiary : c.textPrimary;
    VeltoTextBlock text(isEmpty() ? _placeholder : *_value, style);
    text.setWrap(false);
    const qreal w = std::max<qreal>(1, markRect().left());
    const qreal h = text.layout(w).height;
    text.draw(&p, {0, (height() - h) / 2}, w);
    paintVeltoIcon(&p, showsClearMark() ? VeltoIcons::close : _icon, markRect().center(), 14,
                   c.textTertiary);
}
