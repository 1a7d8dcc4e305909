/*
 * Shows a list of entries as a popup card inside an overlay and finishes with the index of the
 * chosen row. The overlay records the anchor's rectangle when it is built, places the card beside
 * it and drives the card's opacity with one tween. Mouse input goes to the card, which emits
 * chosen; keys go to the overlay, which moves the card's highlight. Both routes end in finish(),
 * after which the same tween fades the card out and done() closes the sequence.
 */
#include "design_system/controls/velto_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

namespace {

// sizeHint(), rowRect() and paintEvent() add these up separately, so a new gap or column must go
// into each of them that it affects. With a tick column an icon starts at 10 + 14 + 6 = 30, and
// the label after it at 30 + 13 + 8 = 51.
constexpr qreal kRow = 26;
constexpr qreal kDivider = 9;
constexpr qreal kPadY = 8;
constexpr qreal kPadX = 10;
constexpr qreal kTick = 14;
constexpr qreal kTickGap = 6;
constexpr qreal kIcon = 13;
constexpr qreal kIconGap = 8;
constexpr qreal kScreenPad = 8;

// Used for measuring as well as painting, so the heavier weight of a ticked label is included in
// the card's width.
VeltoTextStyle labelStyle(bool ticked, const QColor& color) {
    VeltoTextStyle s;
    s.size = 12;
    s.letterSpacing = -0.1;
    s.height = 1.45;
    s.weight = ticked ? 600 : 500;
    s.color = color;
    return s;
}

VeltoShadow menuShadow(const QWidget* w) {
    return {veltoTheme(w).popupMenu.shadow, 12, {0, 4}, 0};
}

}  // namespace

VeltoMenuCard::VeltoMenuCard(QList<VeltoMenuEntry> entries, bool tickColumn, qreal minWidth,
                             QWidget* parent)
    : QWidget(parent), _entries(std::move(entries)), _tickColumn(tickColumn), _minWidth(minWidth) {
    // Without tracking, move events arrive only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    veltoSetAccessibleRole(this, QAccessible::PopupMenu);
    // The rows are painted by the card itself. These children give each row an accessible role,
    // name and tick state, and let the mouse through to the card. Their order matches _entries,
    // which resizeEvent() relies on.
    for (const VeltoMenuEntry& e : _entries) {
        auto* node = new QWidget(this);
        node->setAttribute(Qt::WA_TransparentForMouseEvents);
        node->setAttribute(Qt::WA_NoSystemBackground);
        veltoSetAccessibleRole(node, QAccessible::MenuItem);
        node->setAccessibleName(e.label);
        node->setObjectName(QStringLiteral("menu:") + e.label);
        if (_tickColumn)
            veltoSetAccessibleChecked(node, e.ticked);
        _rowNodes.append(node);
    }
}

void VeltoMenuCard::resizeEvent(QResizeEvent*) {
    for (int i = 0; i < _rowNodes.size(); ++i) {
        _rowNodes[i]->setGeometry(rowRect(i).toRect());
    }
}

// Three rows with one divider need 16 + 3 * 26 + 9 = 103 px of height. The widest row sets the
// width, but never below _minWidth.
QSize VeltoMenuCard::sizeHint() const {
    qreal w = 0;
    qreal h = 2 * kPadY;
    for (const VeltoMenuEntry& e : _entries) {
        qreal row =
            2 * kPadX + VeltoTextBlock(e.label, labelStyle(e.ticked, Qt::black)).naturalWidth();
        if (_tickColumn)
            row += kTick + kTickGap;
        if (e.icon)
            row += kIcon + kIconGap;
        w = std::max(w, row);
        h += kRow + (e.dividerAbove ? kDivider : 0);
    }
    return {int(std::ceil(std::max(w, _minWidth))), int(std::ceil(h))};
}

// The divider gap lies above its row and belongs to no row: with a divider on the second entry,
// the rows span 8 to 34 and 43 to 69. An index out of range gives a null rectangle.
QRectF VeltoMenuCard::rowRect(int index) const {
    qreal y = kPadY;
    for (int i = 0; i < _entries.size(); ++i) {
        if (_entries[i].dividerAbove)
            y += kDivider;
        if (i == index)
            return QRectF(0, y, width(), kRow);
        y += kRow;
    }
    return {};
}

// Returns -1 over the padding and divider gaps, so hovering there clears the highlight and a click
// chooses nothing.
int VeltoMenuCard::rowAt(const QPointF& pos) const {
    for (int i = 0; i < _entries.size(); ++i) {
        if (rowRect(i).contains(pos))
            return i;
    }
    return -1;
}

void VeltoMenuCard::setHighlighted(int index) {
    if (index == _highlighted)
        return;
    _highlighted = index;
    update();
}

void VeltoMenuCard::moveHighlight(int step) {
    const int n = int(_entries.size());
    if (n == 0)
        return;
    if (_highlighted < 0) {
        setHighlighted(step > 0 ? 0 : n - 1);
        return;
    }
    // Adding n keeps the remainder from going negative: from row 0 of 4, a step of -1 gives (0 - 1
    // + 4) % 4 = 3.
    setHighlighted((_highlighted + step + n) % n);
}

void VeltoMenuCard::setOpacity(qreal opacity) {
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

void VeltoMenuCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    const VeltoColorScheme& c = velto(this);
    const VeltoTheme& theme = veltoTheme(this);
    // The half-pixel inset centres the 1 px border line within the widget's outermost pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme.popupMenu.border, 1));
    p.setBrush(theme.popupMenu.background);
    p.drawRoundedRect(box, theme.popupMenu.radius, theme.popupMenu.radius);
    // Keeps highlights and dividers, which span the full width, off the border at the sides.
    p.setClipRect(rect().adjusted(1, 1, -1, -1));
    for (int i = 0; i < _entries.size(); ++i) {
        const VeltoMenuEntry& e = _entries[i];
        const QRectF row = rowRect(i);
        if (e.dividerAbove) {
            const qreal y = row.top() - kDivider / 2;
            p.fillRect(QRectF(0, y - 0.25, width(), theme.divider.thickness), theme.divider.color);
        }
        if (i == _highlighted) {
            p.fillRect(row, c.hover);
        }
        qreal x = kPadX;
        const qreal cy = row.center().y();
        if (_tickColumn) {
            if (e.ticked) {
                paintVeltoIcon(&p, VeltoIcons::check, {x + kTick / 2, cy}, 12, c.accent);
            }
            // Advances for unticked rows too, so that all labels line up; the icon space below is
            // taken only by rows that have an icon.
            x += kTick + kTickGap;
        }
        if (e.icon) {
            paintVeltoIcon(&p, *e.icon, {x + kIcon / 2, cy}, kIcon, c.textSecondary);
            x += kIcon + kIconGap;
        }
        VeltoTextBlock label(e.label, labelStyle(e.ticked, c.textPrimary));
        label.setWrap(false);
        // The card can be narrower than its hint in a small window, so the label gets what is left
        // of the row, at least 1 px.
        const qreal w = std::max<qreal>(1, width() - x - kPadX);
        const qreal h = label.layout(w).height;
        label.draw(&p, {x, cy - h / 2}, w);
    }
}

void VeltoMenuCard::mouseMoveEvent(QMouseEvent* event) {
    setHighlighted(rowAt(event->position()));
    setCursor(_highlighted >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void VeltoMenuCard::leaveEvent(QEvent*) {
    setHighlighted(-1);
}

// The row under the pointer at release is the one chosen, wherever the press began.
void VeltoMenuCard::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    if (row >= 0 && event->button() == Qt::LeftButton) {
        emit chosen(row);
    }
}

VeltoMenuOverlay::VeltoMenuOverlay(QWidget* anchor, QWidget* context, QList<VeltoMenuEntry> entries,
                                   bool tickColumn, qreal minWidth)
    : VeltoOverlay(context != nullptr ? context : anchor, Qt::transparent),
      _anchor(anchor),
      _minWidth(minWidth) {
    // Measured once, in the parent's coordinates; an anchor that moves later does not take the
    // menu along.
    if (anchor != nullptr && parentWidget() != nullptr) {
        _anchorRect = QRect(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size());
    }
    _menu = new VeltoMenuCard(std::move(entries), tickColumn, minWidth);
    // The first ticked row starts highlighted, so the arrow keys move from the current choice and
    // Enter picks it again.
    for (int i = 0; i < _menu->entries().size(); ++i) {
        if (_menu->entries()[i].ticked) {
            _menu->setHighlighted(i);
            break;
        }
    }
    connect(_menu, &VeltoMenuCard::chosen, this, [this](int index) { finish(QVariant(index)); });
    // 100 ms fade in, 80 ms fade out (see exitAnimation).
    _fade = new VeltoTween(this, VeltoMotion::enabled() ? 0.0 : 1.0);
    _menu->setOpacity(_fade->value());
    connect(_fade, &VeltoTween::valueChanged, this, [this](qreal v) { _menu->setOpacity(v); });
    // The tween also finishes after the fade in. isFinished() tells the two apart, so done() runs
    // only once the menu has a result or was dismissed.
    connect(_fade, &VeltoTween::finished, this, [this] {
        if (isFinished())
            done();
    });
    setCard(_menu);
    _fade->animateTo(1.0, 100, QEasingCurve::OutCubic);
}

// With more room on the left, the card's right edge meets the anchor's: in a 600 px window, an
// anchor at x 500, 40 wide, and a 200 px card give 540 - 200 = 340. Otherwise the card starts
// _minWidth before the anchor's right edge and may extend past it.
void VeltoMenuOverlay::placeCard() {
    if (_menu == nullptr)
        return;
    const QSize s = _menu->sizeHint();
    const int W = width();
    const int H = height();
    const qreal x = _anchorRect.x();
    const qreal y = _anchorRect.y();
    const qreal w = _anchorRect.width();
    const qreal h = _anchorRect.height();
    const qreal left = x + w - _minWidth;
    const qreal right = W - (x + w);
    qreal menuLeft = left > right ? x + w - s.width() : x + w - _minWidth;
    qreal menuWidth = std::min<qreal>(s.width(), W - 2 * kScreenPad);
    // The inner max keeps the upper bound from falling below the lower one in a very narrow
    // window, which std::clamp does not allow.
    menuLeft = std::clamp<qreal>(menuLeft, kScreenPad,
                                 std::max<qreal>(kScreenPad, W - kScreenPad - menuWidth));
    qreal top = y + h + 4;
    const qreal menuHeight = std::min<qreal>(s.height(), H - 2 * kScreenPad);
    // Flips above the anchor when the space below is too short. With height 400, an anchor at y
    // 350, 24 high, and a 100 px menu, 378 + 100 passes 392, so the top becomes 350 - 4 - 100 =
    // 246. If that does not fit either, the menu is pushed up from the bottom edge and may cover
    // the anchor.
    if (top + menuHeight > H - kScreenPad) {
        const qreal above = y - 4 - menuHeight;
        top =
            above >= kScreenPad ? above : std::max<qreal>(kScreenPad, H - kScreenPad - menuHeight);
    }
    _menu->setGeometry(QRectF(menuLeft, top, menuWidth, menuHeight).toRect());
}

// The shadow reaches beyond the card's rectangle, where the card cannot paint, so the overlay
// draws it with the same fade value.
void VeltoMenuOverlay::paintEvent(QPaintEvent*) {
    if (_menu == nullptr)
        return;
    QPainter p(this);
    p.setOpacity(_fade->value());
    paintVeltoShadow(&p, _menu->geometry(), veltoTheme(this).popupMenu.radius, menuShadow(this));
}

void VeltoMenuOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            _menu->moveHighlight(1);
            break;
        case Qt::Key_Up:
            _menu->moveHighlight(-1);
            break;
        case Qt::Key_Home:
            _menu->setHighlighted(0);
            break;
        case Qt::Key_End:
            _menu->setHighlighted(int(_menu->entries().size()) - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (_menu->highlighted() >= 0)
                finish(QVariant(_menu->highlighted()));
            break;
        default:
            VeltoOverlay::keyPressEvent(event);
            // Returns before accept() so that the base class decides what happens to keys the menu
            // does not use.
            return;
    }
    event->accept();
}

// Each path has to reach done(): directly when there is nothing to animate, otherwise through the
// tween's finished handler set up in the constructor.
void VeltoMenuOverlay::exitAnimation() {
    if (!VeltoMotion::enabled() || !isVisible()) {
        done();
        return;
    }
    _fade->animateTo(0.0, 80, QEasingCurve::InCubic);
}

// The result is a row index and not an entry, so the caller has to map it back using the order of
// the list passed in.
VeltoMenuOverlay* openVeltoMenu(QWidget* anchor, QWidget* context, QList<VeltoMenuEntry> entries,
                                bool tickColumn, qreal minWidth) {
    return new VeltoMenuOverlay(anchor, context, std::move(entries), tickColumn, minWidth);
}
