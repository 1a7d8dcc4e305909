/*
 * Implements a badge, a hint card, a statistics card and a sync status line. The badge and the
 * sync line paint their own text, so their sizeHint and paintEvent add up the same gaps and must
 * be changed together. The two cards put labels and icons into layouts and paint only the
 * background behind them. Colours come from a tone or state combined with the current scheme,
 * looked up while painting or through functions handed to the labels and icons, rather than being
 * stored as fixed values. The badge can report a click on its close chip and the statistics card a
 * tap.
 */
#include "design_system/controls/status_elements.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

namespace {

// Used for both measuring and painting. The colour has no influence on the size, which is why
// sizeHint can pass black.
VeltoTextStyle badgeStyle(qreal size, const QColor& color) {
    VeltoTextStyle s;
    s.size = size;
    s.weight = 600;
    s.letterSpacing = 0.1;
    s.color = color;
    return s;
}

}  // namespace

// ---- VeltoBadge

VeltoBadge::VeltoBadge(QString label, VeltoBadgeTone tone, std::optional<VeltoIcons> icon,
                       bool small, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent),
      _label(std::move(label)),
      _tone(tone),
      _icon(icon),
      _small(small),
      _onRemove(std::move(onRemove)) {
    setAccessibleName(_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (_onRemove) {
        // The close chip reacts to hovering, which needs move events while no button is held; a
        // badge without the chip does not need them.
        setMouseTracking(true);
    }
}

// Sums the parts from left to right: 8 of padding, the icon with its gap, the text, the gap and
// chip, then the right inset. At a text size of 11 the icon takes 12 + 4, so the text starts at
// 24, as it does in paintEvent.
QSize VeltoBadge::sizeHint() const {
    VeltoTextBlock text(_label, badgeStyle(textSize(), Qt::black));
    text.setWrap(false);
    qreal w = 8 + text.naturalWidth() + rightInset();
    if (_icon)
        w += textSize() + 1 + 4;
    if (_onRemove)
        w += 4 + 14;
    const qreal h = std::max<qreal>(_small ? 16 : 20, text.layout(1e6).height);
    return {int(std::ceil(w)), int(std::ceil(h))};
}

// Without onRemove the rectangle is empty and contains no point, so the mouse handlers need no
// check of their own for hovering. In a badge 20 high the chip starts at (20 - 14) / 2 = 3.
QRectF VeltoBadge::closeChipRect() const {
    if (!_onRemove)
        return {};
    return QRectF(width() - rightInset() - 14, (height() - 14) / 2.0, 14, 14);
}

void VeltoBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoTonePair pair = badgeTonePair(velto(this), _tone);
    const QRectF box = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(pair.soft);
    // A radius of half the height gives fully round ends at either badge size.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    qreal x = 8;
    const qreal cy = box.center().y();
    if (_icon) {
        const qreal s = textSize() + 1;
        paintVeltoIcon(&p, *_icon, {x + s / 2, cy}, s, pair.strong);
        x += s + 4;
    }
    VeltoTextBlock text(_label, badgeStyle(textSize(), pair.strong));
    text.setWrap(false);
    // The text ends 4 before the chip, or 8 before the right edge when there is none. The width
    // stays at least 1 when the badge is squeezed below its hint.
    const qreal textWidth =
        std::max<qreal>(1, (_onRemove ? closeChipRect().left() - 4 : width() - 8) - x);
    const qreal th = text.layout(textWidth).height;
    text.draw(&p, {x, cy - th / 2}, textWidth);
    if (_onRemove) {
        const QRectF chip = closeChipRect();
        if (_chipHovered) {
            p.setBrush(veltoWithAlpha(pair.strong, 0.18));
            p.drawEllipse(chip);
        }
        paintVeltoIcon(&p, VeltoIcons::close, chip.center(), 8, pair.strong);
    }
}

void VeltoBadge::mouseMoveEvent(QMouseEvent* event) {
    const bool over = closeChipRect().contains(event->position());
    // Cursor and repaint change only when the pointer crosses the edge of the chip, not on each
    // move.
    if (over != _chipHovered) {
        _chipHovered = over;
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

// No move event arrives once the pointer is outside the badge, so the highlight has to be cleared
// here.
void VeltoBadge::leaveEvent(QEvent*) {
    if (_chipHovered) {
        _chipHovered = false;
        setCursor(Qt::ArrowCursor);
        update();
    }
}

void VeltoBadge::mousePressEvent(QMouseEvent* event) {
    // Remembers that the press began on the chip; the release handler requires this.
    _chipPressed = _onRemove && closeChipRect().contains(event->position());
    if (_chipPressed) {
        event->accept();
    } else {
        // A press beside the chip is passed on to the parent, so that a clickable row under the
        // badge still receives it.
        event->ignore();
    }
}

void VeltoBadge::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both fall on the chip, so dragging off it before letting go cancels
    // the removal.
    const bool hit = _chipPressed && closeChipRect().contains(event->position());
    _chipPressed = false;
    if (hit) {
        // The callback may well delete this badge. The copy keeps the function alive while it
        // runs, the pressed flag is reset beforehand, and no member is used afterwards.
        auto callback = _onRemove;
        callback();
    }
}

// ---- HintCard

HintCard::HintCard(VeltoIcons icon, HintTone tone, std::optional<QString> title, QString body,
                   bool compact, QWidget* parent)
    : QWidget(parent),
      _tone(tone),
      _title(std::move(title)),
      _body(std::move(body)),
      _compact(compact) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    const HintTone t = tone;
    // Captures only the tone and receives the scheme as an argument, so the icon's colour can be
    // worked out again for another scheme.
    auto iconColor = [t](const VeltoColorScheme& c) { return hintToneColors(c, t).icon; };
    if (compact) {
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        auto* glyph = new VeltoIcon(icon, 14, {}, this);
        glyph->setColorFn(iconColor);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        // The compact form joins title and body in a single label that does not wrap, and tells
        // them apart by styled runs. The label has no parent yet; adding it to the row's layout
        // gives it to the card.
        _lineLabel = new VeltoLabel(compactText(), [](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 12;
            s.color = c.textSecondary;
            return s;
        });
        _lineLabel->setWrap(false);
        const int titleLength = _title ? int(_title->size()) : 0;
        const bool separator = _title && !_body.isEmpty();
        // Positions refer to the string built by compactText(). For the title "Tip" the runs cover
        // 0 to 3 for the title and 3 to 6 for the separator, and the body keeps the base style.
        // The length 3 must match the separator used there.
        _lineLabel->setRunsFn([titleLength, separator](const QString&, const VeltoColorScheme& c) {
            QList<VeltoTextBlock::Run> runs;
            if (titleLength > 0)
                runs.append({0, titleLength, c.textPrimary, 600, {}});
            if (separator)
                runs.append({titleLength, 3, c.textTertiary, std::nullopt, {}});
            return runs;
        });
        row->addWidget(_lineLabel, 1);
    } else {
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* glyph = new VeltoIcon(icon, 16, {}, this);
        glyph->setColorFn(iconColor);
        // The glyph sits in its own column, 1 px down, and the stretch below keeps it beside the
        // first line when the body wraps over several.
        auto* iconBox = new QVBoxLayout;
        iconBox->setContentsMargins(0, 1, 0, 0);
        iconBox->addWidget(glyph);
        iconBox->addStretch(1);
        row->addLayout(iconBox);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // Title and body get a label only when there is something to show, so a missing one leaves
        // no gap in the column.
        if (_title) {
            _titleLabel = new VeltoLabel(*_title, [](const VeltoColorScheme& c) {
                VeltoTextStyle s;
                s.size = 13;
                s.weight = 600;
                s.letterSpacing = -0.1;
                s.color = c.textPrimary;
                return s;
            });
            column->addWidget(_titleLabel);
        }
        if (!_body.isEmpty()) {
            _bodyLabel = new VeltoLabel(_body, [](const VeltoColorScheme& c) {
                VeltoTextStyle s;
                s.size = 12;
                s.height = 1.5;
                s.color = c.textSecondary;
                return s;
            });
            column->addWidget(_bodyLabel);
        }
        // Takes up any extra height, so that the texts stay at the top of the card.
        column->addStretch(1);
        row->addLayout(column, 1);
    }
}

// The separator appears only between two parts: "Tip" and "Text" give "Tip · Text", while an empty
// body leaves just the title.
QString HintCard::compactText() const {
    QString text;
    if (_title)
        text += *_title;
    if (_title && !_body.isEmpty())
        text += QStringLiteral(" · ");
    text += _body;
    return text;
}

// Concerns the full form only; the compact form puts its title into _lineLabel and creates no
// title label.
bool HintCard::hasTitleLabel() const {
    return _titleLabel != nullptr;
}
bool HintCard::hasBodyLabel() const {
    return _bodyLabel != nullptr;
}

void HintCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const HintToneColors colors = hintToneColors(velto(this), _tone);
    p.setBrush(colors.fill);
    if (colors.bordered) {
        p.setPen(QPen(velto(this).border, 1));
        // The outline is moved in by half a pixel so that the 1 px pen stays inside the widget and
        // is not cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect(), 10, 10);
    }
}

// ---- StatCard

StatCard::StatCard(QString label, QString value, VeltoIcons icon, StatTone tone,
                   std::optional<QString> caption, QColor captionColor, std::function<void()> onTap,
                   QWidget* parent)
    : VeltoPressable(parent), _value(value), _icon(icon), _tone(tone), _onTap(std::move(onTap)) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* labelView = new VeltoLabel(label, [](const VeltoColorScheme& c) {
        VeltoTextStyle s;
        s.size = 12;
        s.weight = 500;
        s.color = c.textSecondary;
        return s;
    });
    labelView->setWrap(false);
    first->addWidget(labelView, 1);
    const StatTone t = tone;
    auto* glyph = new VeltoIcon(icon, 14);
    glyph->setObjectName("statIcon");
    // Icon and number use the same tone and value text, so they always have the same colour. Both
    // functions hold copies, as does valueColor() through its members, so all three must change
    // together if the value ever becomes settable.
    glyph->setColorFn([t, value](const VeltoColorScheme& c) { return statToneColor(c, t, value); });
    first->addWidget(glyph);
    column->addLayout(first);
    column->addSpacing(8);
    _valueLabel = new VeltoLabel(value, [t, value](const VeltoColorScheme& c) {
        VeltoTextStyle s;
        s.size = 28;
        s.weight = 600;
        s.letterSpacing = -0.8;
        s.height = 1.0;
        s.tabularFigures = true;
        s.color = statToneColor(c, t, value);
        return s;
    });
    _valueLabel->setWrap(false);
    column->addWidget(_valueLabel);
    if (caption) {
        column->addSpacing(8);
        auto* captionView = new VeltoLabel(*caption, [captionColor](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 11;
            // An invalid colour stands for "not given" and falls back to the secondary text colour
            // of the scheme.
            s.color = captionColor.isValid() ? captionColor : c.textSecondary;
            return s;
        });
        column->addWidget(captionView);
    }
    // Only a card that can be tapped is announced as a button.
    if (isInteractive()) {
        veltoSetAccessibleRole(this, QAccessible::Button);
    }
    // Joins both texts, so that a card labelled "Items" with the value "12" is read as "Items 12".
    setAccessibleName(label + QLatin1Char(' ') + value);
    refreshInteractivity(false);
}

QColor StatCard::valueColor() const {
    return statToneColor(velto(this), _tone, _value);
}

// A card that cannot be tapped keeps its plain surface under the pointer. Pressed is tested before
// hovered, because a pressed card is usually hovered as well and would otherwise never show its
// pressed colour.
QColor StatCard::currentBackground() const {
    const VeltoColorScheme& c = velto(this);
    if (!isInteractive())
        return c.surface;
    if (isPressed())
        return c.surfaceMuted;
    if (isHovered())
        return c.hover;
    return c.surface;
}

void StatCard::onTap() {
    if (_onTap) {
        // The copy keeps the function alive if the callback deletes the card, for example by
        // leaving the page.
        auto callback = _onTap;
        callback();
    }
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentBackground());
    p.drawRoundedRect(rect(), 12, 12);
}

// ---- SyncStatusBadge

namespace {
VeltoTextStyle syncLabelStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 11;
    s.weight = 500;
    s.color = c.textSecondary;
    return s;
}
VeltoTextStyle syncDetailStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 11;
    s.color = c.textTertiary;
    return s;
}
}  // namespace

SyncStatusBadge::SyncStatusBadge(VeltoSyncState state, QString label, std::optional<QString> detail,
                                 QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The constructor goes through setState, so the accessible name is built the same way at the
    // start and on later changes.
    setState(state, label, std::move(detail));
}

void SyncStatusBadge::setState(VeltoSyncState state, const QString& label,
                               std::optional<QString> detail) {
    _state = state;
    _label = label;
    _detail = std::move(detail);
    // The name follows what is visible: a detail that is not shown is not announced either.
    // showsDetail() also guarantees that _detail holds a value before it is read.
    setAccessibleName(showsDetail() ? _label + QStringLiteral(" · ") + *_detail : _label);
    // The hint depends on the texts, so the layout must ask for it again; a repaint alone would
    // keep the old width.
    updateGeometry();
    update();
}

// The localOnly state suppresses the detail even when the caller passes one. Sizing, painting and
// the accessible name all ask here, so they agree.
bool SyncStatusBadge::showsDetail() const {
    return _detail.has_value() && _state != VeltoSyncState::localOnly;
}

QSize SyncStatusBadge::sizeHint() const {
    const VeltoColorScheme& c = velto(this);
    // The dot takes 6 and the gap after it 6. With a label of 50 and a detail of 40 the whole is 6
    // + 6 + 50 + 4 + 40 = 106.
    qreal w = 6 + 6 + VeltoTextBlock(_label, syncLabelStyle(c)).naturalWidth();
    if (showsDetail()) {
        w += 4 + VeltoTextBlock(QStringLiteral("· ") + *_detail, syncDetailStyle(c)).naturalWidth();
    }
    return {int(std::ceil(w)), int(std::ceil(syncLabelStyle(c).lineHeight()))};
}

void SyncStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const QColor dot = syncStateColor(c, _state);
    const qreal cy = height() / 2.0;
    const QRectF dotRect(0, cy - 3, 6, 6);
    paintVeltoShadow(&p, dotRect, 3, {veltoWithAlpha(dot, 0.3), 4, {}, 0.5});
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(dotRect);

    VeltoTextBlock label(_label, syncLabelStyle(c));
    label.setWrap(false);
    // The space left for text after the dot and the gaps. At the hinted width of 106 it is 106 -
    // 12 - 4 = 90, just enough for 50 + 40.
    const qreal free = width() - 12 - (showsDetail() ? 4 : 0);
    qreal labelWidth = label.naturalWidth();
    std::optional<VeltoTextBlock> detail;
    qreal detailWidth = 0;
    if (showsDetail()) {
        detail.emplace(QStringLiteral("· ") + *_detail, syncDetailStyle(c));
        detail->setWrap(false);
        detailWidth = detail->naturalWidth();
    }
    // Applies only when the texts do not fit. With 90 free, a label of 80 and a detail of 60 are
    // cut to 60 and 30; a label without a detail may use all the free width.
    if (labelWidth + detailWidth > free) {
        // Two shares of the free width for the label, one for the detail.
        labelWidth = std::min(labelWidth, detail ? free * 2 / 3 : free);
        detailWidth = std::min(detailWidth, free / 3);
    }
    const qreal lh = label.layout(std::max<qreal>(1, labelWidth)).height;
    label.draw(&p, {12, cy - lh / 2}, std::max<qreal>(1, labelWidth));
    if (detail) {
        // Uses the label's height for the detail too, which keeps them on one line because both
        // styles have size 11.
        detail->draw(&p, {12 + labelWidth + 4, cy - lh / 2}, std::max<qreal>(1, detailWidth));
    }
}
