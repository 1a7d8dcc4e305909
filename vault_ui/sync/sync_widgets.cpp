/*
 * Draws the building blocks of the sync pages: the title bar, method cards, action rows, figures,
 * notices and the advanced toggle. The tappable ones derive from VeltoPressable, keep a callback
 * and run it from onTap; they change no page state themselves. Icons and backgrounds are painted
 * by hand, so layout margins and size hints reserve the room that paintEvent fills, and the two
 * must change together. Colours are looked up from the scheme while painting. clearLayout and
 * restoreFocus serve pages that throw their content away and build it again.
 */
#include "vault_ui/sync/sync_widgets.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"

namespace tessaro::ui {

namespace {

QColor toneColor(const VeltoColorScheme& c, HealthTone tone) {
    switch (tone) {
        case HealthTone::accent:
            return c.accent;
        case HealthTone::danger:
            return c.danger;
        case HealthTone::warning:
            return c.warning;
        case HealthTone::success:
            return c.success;
    }
    // Reached only by a value outside the enumerators; it gives every path a return.
    return c.success;
}

// Draws nothing for a control that cannot be used, so a disabled row does not react to the
// pointer. Pressed wins over hovered when both are true. The painter is left without a pen and
// with the fill brush.
void paintPressFill(QPainter& p, const VeltoPressable& w, const QRectF& r, qreal radius) {
    if (!w.isInteractive() || !(w.isPressed() || w.isHovered()))
        return;
    const VeltoColorScheme& c = velto(&w);
    p.setPen(Qt::NoPen);
    p.setBrush(w.isPressed() ? c.surfaceMuted : c.hover);
    p.drawRoundedRect(r, radius, radius);
}

// The back control of the bar: chevron and title with a rounded press highlight.
class BackControl final : public VeltoPressable {
public:
    BackControl(const QString& title, std::function<void()> onTap)
        : _title(title), _onTap(std::move(onTap)) {
        setAccessibleName(title);
        veltoSetAccessibleRole(this, QAccessible::Button);
        // Called from this constructor because a virtual call made inside the base constructor
        // would not reach the isInteractive override below.
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    void setTitle(const QString& title) {
        _title = title;
        setAccessibleName(title);
        // The width follows the title, so the layout has to ask for sizeHint again; update alone
        // would repaint the new title in the old width.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const VeltoTextBlock block(_title, VeltoText::navTitle(velto(this)));
        // Left inset 8, icon 16, gap 6, text, right inset 8. That is 38 besides the text, the same
        // 38 paintEvent subtracts, and the text starts at 8 + 16 + 6 = 30. Rounding up keeps a
        // fraction of a pixel from cutting the title: a text of 70.2 gives 108.2, so 109.
        return {int(std::ceil(8 + 16 + 6 + block.naturalWidth() + 8)), 36};
    }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        if (isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        paintVeltoIcon(&p, VeltoIcons::chevronLeft, {8 + 8, height() / 2.0}, 16, c.textSecondary);
        VeltoTextBlock block(_title, VeltoText::navTitle(c));
        block.setMaxLines(1);
        const qreal h = block.layout(width() - 38).height;
        block.draw(&p, QPointF(30, (height() - h) / 2), width() - 38);
    }

private:
    QString _title;
    std::function<void()> _onTap;
};

}  // namespace

// ---- SyncPageBar

SyncPageBar::SyncPageBar(QString title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("syncPageBar"));
    // 50 for the content and 1 for the hairline that paintEvent draws; the bottom margin of 1
    // keeps the layout off that line.
    setFixedHeight(51);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 1);
    auto* back = new BackControl(title, std::move(onBack));
    _back = back;
    back->setObjectName(QStringLiteral("syncBackButton"));
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void SyncPageBar::setTitle(const QString& title) {
    // The constructor stored a BackControl in _back, which is what makes this unchecked cast
    // valid. Anything else put there would have to be of the same type.
    static_cast<BackControl*>(_back)->setTitle(title);
}

void SyncPageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), velto(this).hairline);
}

// ---- SyncGroupHeader

SyncGroupHeader::SyncGroupHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* t =
        new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); });
    t->setObjectName(QStringLiteral("syncGroupTitle"));
    column->addWidget(t);
    // Leaving the label out, instead of adding an empty one, also avoids the 4 pixels of spacing
    // under the title.
    if (!subtitle.isEmpty()) {
        auto* s = new VeltoLabel(
            subtitle, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
        s->setObjectName(QStringLiteral("syncGroupSubtitle"));
        column->addWidget(s);
    }
}

// ---- SyncMethodCard

SyncMethodCard::SyncMethodCard(VeltoIcons icon, const QString& title, const QString& subtitle,
                               std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent), _icon(icon), _onTap(std::move(onTap)) {
    setAccessibleName(title + QLatin1Char(',') + subtitle);
    veltoSetAccessibleRole(this, QAccessible::Button);
    // Asks the member, not the parameter: onTap has been moved from by now and its state is
    // unspecified.
    veltoSetAccessibleEnabled(this, static_cast<bool>(_onTap));
    auto* row = new QHBoxLayout(this);
    // Makes room for what paintEvent draws: on the left inset 14, tile 36 and gap 12, together 62;
    // on the right inset 14, chevron 16 and gap 8, together 38.
    row->setContentsMargins(14 + 36 + 12, 12, 14 + 16 + 8, 12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* t =
        new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); });
    auto* s = new VeltoLabel(subtitle,
                             [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
    // Without this the labels would be the target of clicks on the text, and the card would not
    // see the press itself.
    for (QWidget* w : {static_cast<QWidget*>(t), static_cast<QWidget*>(s)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(t);
    column->addWidget(s);
    row->addLayout(column, 1);
    setMinimumHeight(64);
    refreshInteractivity();
    // A card without a callback is shown but disabled, and Qt disables its two labels along with
    // it.
    if (!_onTap)
        setEnabled(false);
}

void SyncMethodCard::onTap() {
    if (_onTap)
        _onTap();
}

void SyncMethodCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    // The half-pixel inset puts the 1 pixel border on whole pixels and keeps its outer edge inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.border, 1));
    p.setBrush(isPressed() && isInteractive()   ? c.surfaceMuted
               : isHovered() && isInteractive() ? c.hover
                                                : c.surface);
    p.drawRoundedRect(r, 12, 12);
    // Set after the background, so the card's surface stays solid and only the tile and the icons
    // fade. The labels are child widgets and paint themselves, so this opacity does not reach
    // them.
    if (!isInteractive())
        p.setOpacity(0.5);
    const QRectF tile(14, (height() - 36) / 2.0, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawRoundedRect(tile, 10, 10);
    paintVeltoIcon(&p, _icon, tile.center(), 18, c.accent);
    paintVeltoIcon(&p, VeltoIcons::chevronRight, {width() - 14 - 8.0, height() / 2.0}, 16,
                   c.textTertiary);
}

// ---- SyncActionRow

SyncActionRow::SyncActionRow(VeltoIcons icon, const QString& title, std::optional<QString> value,
                             bool destructive, std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent),
      _icon(icon),
      _title(title),
      _value(std::move(value)),
      _destructive(destructive),
      _onTap(std::move(onTap)) {
    setAccessibleName(title);
    veltoSetAccessibleRole(this, QAccessible::Button);
    veltoSetAccessibleEnabled(this, static_cast<bool>(_onTap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshInteractivity();
    if (!_onTap)
        setEnabled(false);
}

QSize SyncActionRow::sizeHint() const {
    return {320, 52};
}

void SyncActionRow::onTap() {
    if (_onTap)
        _onTap();
}

void SyncActionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    paintPressFill(p, *this, QRectF(rect()).adjusted(4, 2, -4, -2), 8);
    if (!isInteractive())
        p.setOpacity(0.45);
    const QColor ink = _destructive ? c.danger : c.textPrimary;
    paintVeltoIcon(&p, _icon, {16 + 9.0, height() / 2.0}, 18,
                   _destructive ? c.danger : c.textSecondary);
    // The text area lies between the icon and the chevron. At a width of 320 it runs from 46 to
    // 280.
    const qreal left = 16 + 18 + 12;
    const qreal right = width() - 16 - 16 - 8;
    VeltoTextBlock title(_title, VeltoText::rowTitle(c).withColor(ink));
    title.setMaxLines(1);
    // The title may take at most 60% of the area so that the value keeps some room. At a width of
    // 320 the cap is 234 * 0.6 = 140.4; a title that reaches it leaves the value 280 - (46 + 140.4
    // + 16) = 77.6. The extra pixel given to layout and draw allows for rounding at the natural
    // width.
    const qreal titleWidth = std::min(title.naturalWidth(), (right - left) * 0.6);
    const qreal th = title.layout(titleWidth + 1).height;
    title.draw(&p, QPointF(left, (height() - th) / 2), titleWidth + 1);
    if (_value && !_value->isEmpty()) {
        VeltoTextBlock value(*_value, VeltoText::rowSubtitle(c));
        value.setMaxLines(1);
        value.setAlignment(Qt::AlignRight);
        const qreal vx = left + titleWidth + 16;
        // A narrow row can push vx past the right edge; the clamp keeps the layout width from
        // going negative.
        const qreal vw = std::max<qreal>(0, right - vx);
        const qreal vh = value.layout(vw).height;
        value.draw(&p, QPointF(vx, (height() - vh) / 2), vw);
    }
    paintVeltoIcon(&p, VeltoIcons::chevronRight, {width() - 16 - 8.0, height() / 2.0}, 16,
                   c.textTertiary);
}

// ---- SyncStat

SyncStat::SyncStat(const QString& label, int value, bool warning, QWidget* parent)
    : QWidget(parent), _warning(warning) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        new VeltoLabel(label, [](const VeltoColorScheme& c) { return VeltoText::caption(c); }));
    auto* v = new VeltoLabel(QString::number(value), [warning](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::rowTitle(c);
        // Digits of equal width keep the figure from shifting sideways as the number changes.
        s.tabularFigures = true;
        s.weight = 600;
        return warning ? s.withColor(c.warning) : s;
    });
    v->setObjectName(QStringLiteral("syncStatValue"));
    row->addWidget(v);
    setAccessibleName(label + QLatin1Char(' ') + QString::number(value));
}

// ---- SyncStatusDot

SyncStatusDot::SyncStatusDot(HealthTone tone, QWidget* parent) : QWidget(parent), _tone(tone) {
    setFixedSize(10, 10);
}

void SyncStatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = toneColor(velto(this), _tone);
    p.setPen(Qt::NoPen);
    // A faint disc over the full 10 pixels, then a solid one inset by 2 on each side, leaves a 6
    // pixel dot with a halo.
    p.setBrush(veltoWithAlpha(color, 0.25));
    p.drawEllipse(QRectF(rect()));
    p.setBrush(color);
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

// ---- SyncNoticeBox

SyncNoticeBox::SyncNoticeBox(VeltoIcons icon, const QString& text, Token fill, Token ink,
                             QWidget* trailing, QWidget* parent)
    : QWidget(parent), _fill(fill) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* i = new VeltoIcon(icon, 16);
    // Token is a pointer to a member of the colour scheme, so the box stores which colour to use
    // and not the colour itself. It is resolved against the scheme passed in, here for the ink and
    // in paintEvent for the fill.
    i->setColorFn([ink](const VeltoColorScheme& c) { return c.*ink; });
    row->addWidget(i, 0, Qt::AlignTop);
    _label = new VeltoLabel(text, [ink](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.*ink);
    });
    _label->setObjectName(QStringLiteral("syncNoticeText"));
    row->addWidget(_label, 1);
    // trailing may be null. Otherwise adding it to the layout makes it a child of the box, which
    // then deletes it.
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(44);
    setAccessibleName(text);
}

QString SyncNoticeBox::text() const {
    return _label->text();
}

void SyncNoticeBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).*_fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- SyncAdvancedToggle

SyncAdvancedToggle::SyncAdvancedToggle(const QString& label, bool open,
                                       std::function<void()> onToggle, QWidget* parent)
    : VeltoPressable(parent),
      _label(label),
      _open(open),
      _turn(open ? 1 : 0),
      _onToggle(std::move(onToggle)) {
    setAccessibleName(label);
    veltoSetAccessibleRole(this, QAccessible::Button);
    refreshInteractivity();
}

QSize SyncAdvancedToggle::sizeHint() const {
    const VeltoTextBlock block(_label, VeltoText::rowSubtitle(velto(this)));
    // The 28 covers the chevron: its centre lies 12 after the text and it is 14 wide, so it ends
    // 19 after the text and 9 remain. A text of 80 gives a hint of 108 with the chevron from 85 to
    // 99.
    return {int(std::ceil(block.naturalWidth())) + 28, 28};
}

void SyncAdvancedToggle::onTap() {
    // Neither _open nor _turn changes here; the owner reacts to the callback and decides whether
    // the section opens.
    if (_onToggle)
        _onToggle();
}

void SyncAdvancedToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    VeltoTextBlock block(
        _label, VeltoText::rowSubtitle(c).withColor(isHovered() ? c.textPrimary : c.textSecondary));
    block.setMaxLines(1);
    const qreal h = block.layout(width()).height;
    block.draw(&p, QPointF(0, (height() - h) / 2), width());
    p.save();
    p.translate(block.naturalWidth() + 12, height() / 2.0);
    // _turn is 0 when closed and 1 when open, so the right-pointing chevron turns by 90 degrees to
    // point down. The origin was moved to its centre first, which makes it turn in place, and
    // restore undoes both.
    p.rotate(90 * _turn);
    paintVeltoIcon(&p, VeltoIcons::chevronRight, {0, 0}, 14, c.textSecondary);
    p.restore();
}

// ---- helpers

namespace {

// Holds plain pointers to its rows and reads their geometry at each paint, so a row has to live as
// long as the card.
class RowsCard final : public QWidget {
public:
    explicit RowsCard(const QList<QWidget*>& rows) : _rows(rows) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        // The single pixel between rows is the room for the separators.
        column->setSpacing(1);
        for (QWidget* r : rows)
            column->addWidget(r);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // Separators go below every row but the last, so an empty card or one with a single row
        // has none.
        for (int i = 0; i + 1 < _rows.size(); ++i) {
            const QRect g = _rows[i]->geometry();
            p.fillRect(QRectF(16, g.bottom() + 0.5, width() - 32, 1), c.hairline);
        }
    }

private:
    QList<QWidget*> _rows;
};

}  // namespace

// The card comes back without a parent. It belongs to the caller until a layout or parent takes
// it, and it already owns the rows.
QWidget* syncRowsCard(const QList<QWidget*>& rows) {
    return new RowsCard(rows);
}

void restoreFocus(QWidget* root, const QString& name, int cursor) {
    if (name.isEmpty())
        return;
    QPointer<QWidget> guard(root);
    // Waits for the next turn of the event loop, so that a page rebuilt in this one has its new
    // fields in place. With root as context the call is dropped if root is destroyed first.
    QTimer::singleShot(0, root, [guard, name, cursor] {
        if (!guard)
            return;
        for (auto* in : guard->findChildren<VeltoInput*>(name)) {
            // After clearLayout a replaced field can still be a child awaiting deletion under the
            // same name. It was hidden there, so the visibility test passes over it and the focus
            // goes to the new one.
            if (!in->isVisible() || !in->lineEdit())
                continue;
            in->lineEdit()->setFocus();
            // A negative cursor means the position is not known and leaves it as the field has it.
            if (cursor >= 0)
                in->lineEdit()->setCursorPosition(cursor);
            return;
        }
    });
}

// Empties the layout but keeps it, ready to be filled again. takeAt hands over the item, hence the
// delete; the widget belongs to its parent and not to the item, so it needs its own removal.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because the rebuild may have been started by a tap on one of
            // these widgets, whose handler is still running. Hiding it at once keeps the old
            // content from showing until then.
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item, so it is emptied before the delete below destroys it;
        // otherwise its widgets would stay on the page with no layout. Spacers are neither widget
        // nor layout and are just deleted.
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

}  // namespace tessaro::ui
