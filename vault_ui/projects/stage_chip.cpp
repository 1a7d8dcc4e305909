/*
 * Draws two tappable controls, a pill chip and an input-like box, and lays child widgets out in
 * wrapping rows. Both controls take a label and a callback when built; a tap runs the callback,
 * then the base class handler, and each repaint reads the colours afresh from the theme. The row
 * container keeps its children in insertion order and puts all its geometry into one routine,
 * which either only measures the height for a width or also moves the children.
 */
#include "vault_ui/projects/stage_chip.h"

#include <QPainter>

#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"

namespace tessaro::ui {

namespace {

// Weight and colour alone depend on the selection, so measuring and painting share size and face.
VeltoTextStyle chipText(const VeltoColorScheme& c, bool selected) {
    VeltoTextStyle s;
    s.size = 12;
    s.mono = true;
    s.weight = selected ? 600 : 500;
    s.color = selected ? c.accent : c.textSecondary;
    return s;
}

constexpr int kChipHeight = 28;
constexpr int kChipPad = 12;
constexpr int kIconSize = 13;
constexpr int kIconGap = 5;

}  // namespace

StageChip::StageChip(QString label, bool selected, std::optional<VeltoIcons> icon,
                     std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent),
      _label(std::move(label)),
      _selected(selected),
      _icon(icon),
      _onTap(std::move(onTap)) {
    setFixedHeight(kChipHeight);
    setToolTip(_label);
    setAccessibleName(_label);
    // Runs in this body because _onTap is set by now and virtual calls reach this class's
    // isInteractive(); neither holds while the base constructor runs.
    refreshInteractivity();
}

void StageChip::setLabel(const QString& label) {
    if (label == _label)
        return;
    _label = label;
    setToolTip(_label);
    setAccessibleName(_label);
    // sizeHint follows the label, so layouts must ask for it again; update() alone would repaint
    // at the old width.
    updateGeometry();
    update();
}

QSize StageChip::sizeHint() const {
    // Measured in the selected weight whatever the state, so selecting a chip does not change its
    // width. A text 60.2 wide gives 24 + 60.2, rounded up to 85, or 103 with an icon (13 + 5
    // more).
    const QFontMetricsF fm(chipText(velto(this), true).font());
    qreal w = kChipPad * 2 + fm.horizontalAdvance(_label);
    if (_icon)
        w += kIconSize + kIconGap;
    return {int(std::ceil(w)), kChipHeight};
}

void StageChip::onTap() {
    if (_onTap)
        _onTap();
    VeltoPressable::onTap();
}

void StageChip::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = _selected ? c.selection : (isHovered() ? c.hover : c.surfaceMuted);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = rect();
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const VeltoTextStyle s = chipText(c, _selected);
    qreal x = kChipPad;
    if (_icon) {
        // The icon is placed by its centre: 12 + 6.5 = 18.5 across. The label then starts at 12 +
        // 13 + 5 = 30.
        paintVeltoIcon(&p, *_icon, QPointF(x + kIconSize / 2.0, r.height() / 2), kIconSize,
                       s.color);
        x += kIconSize + kIconGap;
    }
    p.setFont(s.font());
    p.setPen(s.color);
    // The extra pixel is slack against eliding a label that just fits at the hinted width.
    const QRectF textRect(x, 0, r.width() - x - kChipPad + 1, r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(s.font()).elidedText(_label, Qt::ElideRight, textRect.width()));
}

PickerBox::PickerBox(QString label, std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
    setFixedHeight(38);
    setToolTip(_label);
    setAccessibleName(_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshInteractivity();
}

void PickerBox::onTap() {
    if (_onTap)
        _onTap();
    VeltoPressable::onTap();
}

void PickerBox::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1-wide outline falls on whole pixels and is not cut off
    // at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(isHovered() ? c.accent : c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(r, 8, 8);
    const VeltoTextStyle s = VeltoText::rowSubtitle(c).withColor(c.textTertiary);
    p.setFont(s.font());
    p.setPen(s.color);
    // 28 is kept free on the right for the chevron, which is centred 16 from that edge.
    const QRectF textRect(12, 0, r.width() - 12 - 28, r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(s.font()).elidedText(_label, Qt::ElideRight, textRect.width()));
    paintVeltoIcon(&p, VeltoIcons::chevronDown, QPointF(r.width() - 16, r.height() / 2), 12,
                   c.textTertiary);
}

ChipFlow::ChipFlow(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipFlow::add(QWidget* w) {
    w->setParent(this);
    _items.append(w);
    // setParent() hides a widget, so it has to be shown again.
    w->show();
    updateGeometry();
    // Placed at once, since no resize event comes when the flow's own size stays the same.
    place(width(), true);
}

void ChipFlow::clear() {
    for (QWidget* w : _items) {
        // Hidden now but deleted later, so a chip whose own tap led here can finish its handler.
        w->hide();
        w->deleteLater();
    }
    _items.clear();
    updateGeometry();
}

QSize ChipFlow::sizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        w += item->sizeHint().width() + _spacing;
    // The sum holds one gap too many; max() keeps an empty flow at 0 instead of minus one gap.
    return {std::max(0, w - _spacing), place(std::max(width(), 200), false)};
}

QSize ChipFlow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* item : _items)
        w = std::max(w, item->sizeHint().width());
    return {w, 0};
}

void ChipFlow::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

// Returns the height used. With width 100, gap 8 and items 40, 50 and 30 wide, all 28 high, the
// second ends at 98 and fits; the third would start at 96 + 10 = 106, so it wraps to y = 36 and
// the result is 64.
int ChipFlow::place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget* item : _items) {
        const QSize s = item->sizeHint();
        const int w = std::min(s.width(), std::max(width, 1));
        // The x > 0 test keeps the first item of a line where it is, so an item as wide as the
        // flow leaves no blank line above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineHeight + _spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(x, y, w, s.height());
        x += w + _spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return _items.isEmpty() ? 0 : y + lineHeight;
}

}  // namespace tessaro::ui
