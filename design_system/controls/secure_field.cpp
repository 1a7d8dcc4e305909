/*
 * Shows one labelled value that can be masked, revealed, copied, or opened in a large view.
 * SecureField keeps its arguments and a few state flags, and rebuild() makes the row's contents
 * anew from them whenever arguments, reveal state, expansion or language change. Hovering is kept
 * apart: refreshHover() just shows or hides the trailing button, because it runs during event
 * delivery. The split button's left part copies and its right part starts openMenu(), a coroutine
 * that waits for the choice and may then open the overlay. Code that resumes or runs later holds a
 * QPointer, since the field may be gone by then.
 */
#include "design_system/controls/secure_field.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

#include "design_system/controls/password_display.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"

QString secureFieldApplyMask(const QString& value, SecureFieldMask mask) {
    // An empty value stays empty under every mask, so bullets never suggest a value that isn't
    // there.
    if (value.isEmpty())
        return value;
    const qsizetype n = value.size();
    const QString bullet(QChar(0x2022));
    switch (mask) {
        case SecureFieldMask::none:
            return value;
        case SecureFieldMask::full:
            // A fixed twelve bullets, whatever the length, so the mask does not give away how long
            // the value is.
            return bullet.repeated(12);
        case SecureFieldMask::lastFour:
            // With "12345678" this gives four bullets, a space and "5678". At four characters or
            // fewer the tail would be the whole value, so only bullets are returned.
            return n > 4 ? bullet.repeated(4) + QLatin1Char(' ') + value.right(4)
                         : bullet.repeated(4);
        case SecureFieldMask::firstAndLast:
            // Both ends are shown from nine characters up, where at least one stays hidden:
            // "abcdefghi" becomes "abcd", four bullets and "fghi". At eight or fewer the two ends
            // would cover the whole value.
            return n > 8 ? value.left(4) + bullet.repeated(4) + value.right(4) : bullet.repeated(8);
    }
    return value;
}

QString secureFieldGroupForReading(const QString& value) {
    if (value.size() <= 5)
        return value;
    QString out;
    // One extra place for each full group of five, which is enough for every space: 12 characters
    // reserve 14, and the result "abcde fghij kl" uses exactly that.
    out.reserve(value.size() + value.size() / 5);
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The space goes in before characters 5, 10, 15 and so on, so the text neither starts nor
        // ends with an added one. The result is for display; copy() uses the ungrouped value.
        if (i > 0 && i % 5 == 0)
            out += QLatin1Char(' ');
        out += value.at(i);
    }
    return out;
}

// ---- split button

namespace {
VeltoTextStyle splitLabelStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 12;
    s.weight = 600;
    s.color = c.textPrimary;
    return s;
}
}  // namespace

SecureFieldSplitPart::SecureFieldSplitPart(QString label, bool chevron, std::function<void()> onTap,
                                           QWidget* parent)
    : VeltoPressable(parent),
      _label(std::move(label)),
      _chevron(chevron),
      _onTap(std::move(onTap)) {
    setAccessibleName(_label);
    refreshInteractivity(false);
}

void SecureFieldSplitPart::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    // The preferred width is measured from the label, so the layout has to ask for it again.
    updateGeometry();
}

QSize SecureFieldSplitPart::sizeHint() const {
    // The chevron part is a fixed 24 by 26 and its label serves accessibility alone. The text part
    // adds 12 on each side and 6 above and below; paintEvent draws with the same side margins.
    if (_chevron)
        return {6 + 12 + 6, 7 + 12 + 7};
    VeltoTextBlock b(_label, splitLabelStyle(velto(this)));
    return {int(std::ceil(b.naturalWidth())) + 24, int(std::ceil(b.layout(1e6).height)) + 12};
}

void SecureFieldSplitPart::onTap() {
    if (_onTap) {
        // Runs a local copy, because the callback may lead to the deletion of this part, and with
        // it the stored function. Nothing of the object is used afterwards. With a callback set,
        // tapped() is not emitted.
        auto callback = _onTap;
        callback();
        return;
    }
    emit tapped();
}

void SecureFieldSplitPart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    if (isHovered())
        p.fillRect(rect(), c.surfaceMuted);
    if (_chevron) {
        paintVeltoIcon(&p, VeltoIcons::chevronDown, QRectF(rect()).center(), 12, c.textSecondary);
        return;
    }
    VeltoTextBlock b(_label, splitLabelStyle(c));
    // The label stays on one line even if the part gets less width than its hint.
    b.setWrap(false);
    const qreal h = b.layout(width() - 24).height;
    b.draw(&p, {12, (height() - h) / 2}, width() - 24);
}

SecureFieldSplitButton::SecureFieldSplitButton(QString label, std::function<void()> onPrimary,
                                               std::function<void(QWidget*)> onMenu,
                                               QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _primary = new SecureFieldSplitPart(std::move(label), false, std::move(onPrimary));
    _primary->setObjectName("splitCopy");
    row->addWidget(_primary);
    row->addSpacing(1);  // the divider is painted in this gap
    // The empty callback makes a tap come out as tapped(), which is connected below so that the
    // part itself can be passed as the menu's anchor. onMenu is called unchecked, so it must not
    // be empty.
    _menu = new SecureFieldSplitPart(QStringLiteral("…"), true, {});
    _menu->setObjectName("splitMenu");
    auto* menuPart = _menu;
    _menu->connect(_menu, &VeltoPressable::tapped, this, [onMenu, menuPart] { onMenu(menuPart); });
    row->addWidget(_menu);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SecureFieldSplitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawRoundedRect(rect(), 8, 8);
    // QRect::right() is the last pixel inside the part, so adding 1 gives the start of the gap.
    // For a part 60 wide at 0, x is 60, and the half-pixel line runs from 60.25 to 60.75, centred
    // in the one-pixel gap.
    const qreal x = _primary->geometry().right() + 1;
    p.fillRect(QRectF(x + 0.25, (height() - 22) / 2.0, 0.5, 22), c.hairline);
}

// The left part of a split button reports taps through onTap; the menu part through tapped().
// ---- SecureField

namespace {

VeltoTextStyle footnoteStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 11;
    s.height = 1.4;
    s.color = c.textTertiary;
    return s;
}

// Six line breaks mean at least seven lines, one more than the six a clamped value shows. The
// length limit catches long text with few or no breaks.
constexpr int kLongLineBreaks = 6;
constexpr int kLongLength = 240;

}  // namespace

SecureField::SecureField(SecureFieldArgs args, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _args = std::move(args);
    // Needs _args in place and must come before rebuild(), which reads the flag. A value without
    // an effective mask starts out revealed, a masked one hidden.
    _revealed = effectiveMask() == SecureFieldMask::none;
    rebuild();
}

void SecureField::setArgs(SecureFieldArgs args) {
    const bool wasMaskable = isMaskable();
    _args = std::move(args);
    // The reveal state is reset only when the field becomes maskable or stops being so. A revealed
    // value therefore stays revealed when just the text changes or one mask replaces another.
    if (wasMaskable != isMaskable()) {
        _revealed = effectiveMask() == SecureFieldMask::none;
    }
    rebuild();
}

SecureFieldMask SecureField::effectiveMask() const {
    // A concealed value with no mask of its own is masked in full; an explicit mask is kept as
    // given.
    if (_args.mask == SecureFieldMask::none && _args.concealed)
        return SecureFieldMask::full;
    return _args.mask;
}

bool SecureField::isLong() const {
    return _args.value.count(QLatin1Char('\n')) >= kLongLineBreaks ||
           _args.value.size() > kLongLength;
}

QString SecureField::shownText() const {
    return isHidden() ? secureFieldApplyMask(_args.value, effectiveMask()) : _args.value;
}

QString SecureField::text(const std::optional<QString>& given, const char* english,
                          const char* chinese) const {
    // A text given by the caller wins, even an empty one; the built-in pair is used only when none
    // was given.
    if (given)
        return *given;
    return veltoText(this, QString::fromUtf8(english), QString::fromUtf8(chinese));
}

QColor SecureField::currentBackground() const {
    // The highlight stays while the menu is open, although the pointer may have moved onto the
    // menu. An empty value has nothing to copy and gets no highlight.
    if ((_hovered || _menuOpen) && !_args.value.isEmpty())
        return velto(this).surfaceMuted;
    return Qt::transparent;
}

void SecureField::rebuild() {
    // Remembers which language the built-in texts are made in, so that rebuildLater() can tell
    // whether they are out of date.
    _builtIn = veltoLanguage(this);
    // Caller widgets (action, badge) are kept; everything else is made anew.
    if (_action && _action != _args.action)
        _action->hide();
    if (_badge && _badge != _args.badge)
        _badge->hide();
    // Taken over and reparented before the old layout is deleted. Deleting a layout does not
    // delete the widgets in it, so these two survive the rebuild.
    _action = _args.action;
    _badge = _args.badge;
    if (_action)
        _action->setParent(this);
    if (_badge)
        _badge->setParent(this);
    // The column takes the label, value, toggle and footnote with it, which is why _toggle is
    // merely cleared below. The old layout must go before the new one is made, as a widget accepts
    // one layout at a time. It also owns the spacer, so _trailingGap is cleared too.
    delete _column;
    delete _split;
    _split = nullptr;
    _toggle = nullptr;
    delete layout();
    _trailingGap = nullptr;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(0);
    _column = new QWidget(this);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* label = new VeltoLabel(_args.label, [](const VeltoColorScheme& c) {
        return VeltoFieldMetrics::labelStyle(c, false);
    });
    label->setObjectName("secureFieldLabel");
    column->addWidget(label);
    column->addSpacing(3);

    const bool empty = _args.value.isEmpty();
    const bool mono = _args.monospace;
    QString kind;
    if (empty) {
        auto* dash = new VeltoLabel(QStringLiteral("—"), [mono](const VeltoColorScheme& c) {
            return VeltoFieldMetrics::valueStyle(c, mono).withColor(c.textTertiary);
        });
        _valueView = dash;
        kind = "empty";
    } else if (isMaskable() && _revealed && mono && _args.value.size() <= 64 &&
               !_args.value.contains(QLatin1Char('\n'))) {
        // Colouring is for a revealed, monospaced value of at most 64 characters on one line. It
        // applies only to maskable fields; plain values take the branch below, as do longer or
        // multi-line ones.
        _valueView = new ColoredPasswordText(_args.value, 13.5, 400, 0.4);
        kind = "colored";
    } else {
        auto* view = new VeltoLabel(shownText(), [mono](const VeltoColorScheme& c) {
            return VeltoFieldMetrics::valueStyle(c, mono);
        });
        if (isHidden() || _args.overflow == SecureFieldOverflow::singleLine) {
            // A masked value is kept on one line whatever the overflow setting, because its
            // bullets have no lines worth wrapping.
            view->setWrap(false);
            kind = "line";
        } else if (_args.overflow == SecureFieldOverflow::full) {
            kind = "full";
        } else if (isLong()) {
            // A long value shows six lines until expanded; nullopt lifts the limit. The kind
            // chosen here decides below whether a toggle is needed.
            view->setMaxLines(_expanded ? std::nullopt : std::optional<int>(6));
            kind = _expanded ? "whole" : "clamped";
        } else {
            kind = "whole";
        }
        _valueView = view;
    }
    _valueView->setObjectName("secureFieldValue");
    // Kept as a property on the view so that valueKind() can report which branch was taken.
    _valueView->setProperty("_kind", kind);
    column->addWidget(_valueView);
    if (kind == "clamped" || (kind == "whole" && isLong() &&
                              _args.overflow == SecureFieldOverflow::clamp && !isHidden())) {
        // Reached by a clamped value, which offers "Show more", or by a long one already expanded,
        // which offers "Show less". A short value is also "whole" but fails the isLong() test and
        // gets no toggle.
        column->addSpacing(4);
        const QString toggleText = _expanded ? text(_args.strings.showLess, "Show less", "收起")
                                             : text(_args.strings.showMore, "Show more", "展开");
        VeltoTextStyle toggleStyle;
        toggleStyle.size = 12;
        toggleStyle.weight = 500;
        QPointer<SecureField> self(this);
        _toggle = new VeltoTextLink(
            toggleText,
            [self] {
                if (!self)
                    return;
                // The flag flips at once, while the widgets change when the queued call runs. The
                // second check in that call covers a field deleted in between.
                self->_expanded = !self->_expanded;
                // Rebuilt after the click is handled (the link is replaced).
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->rebuild();
                    },
                    Qt::QueuedConnection);
            },
            toggleStyle);
        _toggle->setObjectName("secureFieldToggle");
        column->addWidget(_toggle, 0, Qt::AlignLeft);
    }
    if (_args.footnote && !_args.footnote->trimmed().isEmpty()) {
        column->addSpacing(4);
        auto* foot = new VeltoLabel(_args.footnote->trimmed(), footnoteStyle);
        foot->setMaxLines(2);
        foot->setObjectName("secureFieldFootnote");
        column->addWidget(foot);
    }
    // Clicks on the text reach the row (the toggle keeps its own).
    for (QWidget* w : _column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // These children pass mouse events through, so the press and release handlers of the field
        // see clicks made on the text.
        if (w != _toggle)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(_column, 1, Qt::AlignVCenter);

    if (!empty && _badge) {
        row->addSpacing(8);
        row->addWidget(_badge, 0, Qt::AlignVCenter);
        // Shown explicitly because setParent() hides a widget when it moves to a new parent.
        _badge->show();
    } else if (_badge) {
        _badge->hide();
    }
    // Same condition as in refreshHover(), so a rebuild under the pointer or with the menu open
    // keeps the button in view.
    const bool showTrailing = (_hovered || _menuOpen) && !empty;
    if (_action) {
        // The spacer is added even while the button is hidden, at width 0, so that refreshHover()
        // can widen it later without rebuilding. A caller's action takes the place of the split
        // button.
        row->addSpacerItem(trailingGap(showTrailing));
        row->addWidget(_action, 0, Qt::AlignVCenter);
        _action->setVisible(showTrailing);
    } else if (_args.copyable) {
        QPointer<SecureField> self(this);
        _split = new SecureFieldSplitButton(
            text(_args.strings.copy, "Copy", "复制"),
            [self] {
                if (self)
                    self->copy();
            },
            [self](QWidget* anchor) {
                if (self)
                    self->openMenu(anchor);
            });
        row->addSpacerItem(trailingGap(showTrailing));
        row->addWidget(_split, 0, Qt::AlignVCenter);
        _split->setVisible(showTrailing);
    }
    // The hand cursor shows only where a click copies something.
    setCursor(_args.copyable && !empty ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(_args.label);
    update();
}

QSpacerItem* SecureField::trailingGap(bool shown) {
    // The layout takes ownership once the item is added; the member is just a way to resize it,
    // valid until the layout is deleted.
    _trailingGap = new QSpacerItem(shown ? 10 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    return _trailingGap;
}

void SecureField::refreshHover() {
    // Only the trailing button and its gap follow the pointer. The children stay: this runs inside
    // the toolkit's enter and leave dispatch, which goes on to the children under the pointer
    // (deleting them here had it send the enter event to freed widgets).
    const bool showTrailing = (_hovered || _menuOpen) && !_args.value.isEmpty();
    QWidget* trailing = _action ? _action.data() : static_cast<QWidget*>(_split);
    // isVisibleTo() compares against the button's state within this field, so it works even while
    // the window itself is hidden. When nothing changes, the layout is left alone.
    if (trailing != nullptr && trailing->isVisibleTo(this) != showTrailing) {
        if (_trailingGap)
            _trailingGap->changeSize(showTrailing ? 10 : 0, 0, QSizePolicy::Fixed,
                                     QSizePolicy::Minimum);
        trailing->setVisible(showTrailing);
        // Resizing a spacer does not by itself make the layout recompute, so it is invalidated
        // here.
        if (layout())
            layout()->invalidate();
    }
    update();
}

void SecureField::copy() {
    // Copies the real value, also while it is masked. An onCopy callback replaces the clipboard
    // write entirely, and it runs from a local copy in case it changes or deletes this field.
    if (_args.value.isEmpty())
        return;
    if (_args.onCopy) {
        auto callback = _args.onCopy;
        callback(_args.value);
        return;
    }
    QGuiApplication::clipboard()->setText(_args.value);
}

void SecureField::setRevealed(bool revealed) {
    // The value view and possibly the overflow toggle depend on this flag, so the whole row is
    // rebuilt. That deletes the split button, so no caller may use it afterwards.
    _revealed = revealed;
    rebuild();
}

QCoro::Task<> SecureField::openMenu(QWidget* anchor) {
    if (anchor == nullptr)
        co_return;
    // Everything after a co_await must go through this pointer, since the field can be deleted
    // while the coroutine is suspended.
    QPointer<SecureField> self(this);
    // Keeps the trailing button, which anchors the menu, visible after the pointer leaves the row.
    _menuOpen = true;
    update();
    QList<VeltoMenuItem<QString>> items;
    if (isMaskable()) {
        items.append({QStringLiteral("show"),
                      _revealed ? text(_args.strings.hide, "Hide", "隐藏")
                                : text(_args.strings.show, "Show", "显示"),
                      std::nullopt, false});
    }
    items.append({QStringLiteral("large"), text(_args.strings.largeType, "Large Type", "放大显示"),
                  std::nullopt, false});
    if (_args.onHistory) {
        items.append({QStringLiteral("history"),
                      text(_args.strings.viewHistory, "View history", "查看密码历史记录"),
                      std::nullopt, false});
    }
    auto pending = showVeltoMenu<QString>(anchor, this, items);
    const std::optional<QString> choice = co_await pending;
    if (!self)
        co_return;  // the field went away while the menu was open
    self->_menuOpen = false;
    // The hover flag may be stale after the menu was open, so the actual pointer position is read
    // again.
    self->_hovered = self->underMouse();
    // If the menu is closed without a choice, the optional is empty and matches none of the
    // branches, leaving just the final refresh.
    if (choice == QStringLiteral("show")) {
        self->setRevealed(!self->_revealed);
    } else if (choice == QStringLiteral("large")) {
        VeltoOverlay* large = self->openLargeView();
        auto closed = large->result();
        // Suspends until the large view closes. The field is checked again afterwards, and the
        // overlay is not touched any more.
        co_await closed;
        if (self)
            self->refreshHover();
    } else if (choice == QStringLiteral("history")) {
        // Copied first because the callback may delete the field; the check at the end then skips
        // the refresh.
        auto callback = self->_args.onHistory;
        if (callback)
            callback();
    }
    if (self)
        self->refreshHover();
}

namespace {

// The large view's card: label, copy button, the grouped value and the hint.
class LargeViewCard : public QWidget {
public:
    explicit LargeViewCard(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.hairline, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A scroller that is only as tall as its content (up to what its parent allows).
class FitScrollArea : public QScrollArea {
public:
    bool hasHeightForWidth() const override { return widget() != nullptr; }
    // Passes on the content's height for the width, which lets the card measure its full height
    // before placeCard() limits it.
    int heightForWidth(int width) const override {
        return widget() != nullptr ? widget()->heightForWidth(width) : 0;
    }
    QSize sizeHint() const override {
        const int w = 480;
        return {w, heightForWidth(w)};
    }
};

class LargeViewOverlay : public VeltoOverlay {
public:
    LargeViewOverlay(QWidget* context, QColor barrier) : VeltoOverlay(context, barrier) {}

protected:
    void placeCard() override {
        QWidget* c = card();
        if (c == nullptr)
            return;
        // The card is at most 540 wide with at least 24 free on each side, and at most 80% of the
        // overlay's height. In a 1000 by 700 overlay it is 540 wide, starts at 230 and may be 560
        // tall; at a width of 400 it is 352 wide.
        const int w = std::min(540, width() - 48);
        const int maxH = int(height() * 0.8);
        // Uses the height for this width when the card can give one, else its size hint. When the
        // limit cuts it short, the scroller takes up the difference while header and hint stay in
        // view.
        const int h = std::min(
            c->heightForWidth(w) > 0 ? c->heightForWidth(w) : c->sizeHint().height(), maxH);
        c->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
};

}  // namespace

VeltoOverlay* SecureField::openLargeView() {
    auto* overlay = new LargeViewOverlay(this, veltoWithAlpha(velto(this).background, 0.55));
    auto* card = new LargeViewCard;
    card->setObjectName("largeView");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 22, 16, 24);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* label = new VeltoLabel(_args.label, [](const VeltoColorScheme& c) {
        VeltoTextStyle s;
        s.size = 12;
        s.weight = 600;
        s.color = c.textSecondary;
        return s;
    });
    label->setMaxLines(2);
    header->addWidget(label, 1);
    QPointer<SecureField> self(this);
    // The button's callback guards field and overlay separately, because either may be gone when
    // it runs. Copying comes first, then the overlay is closed with an empty result.
    QPointer<VeltoOverlay> guard(overlay);
    auto* copyButton = new VeltoIconButton(
        VeltoIcons::copy,
        [self, guard] {
            if (self)
                self->copy();
            if (guard)
                guard->finish(std::nullopt);
        },
        text(_args.strings.copy, "Copy", "复制"), 32);
    copyButton->setObjectName("largeViewCopy");
    header->addWidget(copyButton, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(18);
    // Judged by the raw length, before grouping spaces are added: up to 48 characters use the
    // large 24 size, longer values 15 so that they need fewer lines.
    const bool longValue = _args.value.size() > 48;
    auto* grouped =
        longValue ? new ColoredPasswordText(secureFieldGroupForReading(_args.value), 15, 400, 0.6)
                  : new ColoredPasswordText(secureFieldGroupForReading(_args.value), 24, 500, 1.2);
    grouped->setObjectName("largeViewValue");
    grouped->setAlignment(Qt::AlignHCenter);
    auto* scroll = new FitScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the scroller's width, so the text wraps and no horizontal scrolling
    // is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* padded = new QWidget;
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(12, 0, 12, 0);
    paddedLayout->addWidget(grouped);
    scroll->setWidget(padded);
    padded->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(scroll, 1);
    column->addSpacing(14);
    const QString hintText = _args.strings.largeTypeHint.value_or(veltoText(
        this,
        QStringLiteral("Tap the copy icon to copy the password without the grouping spaces. "
                       "Press Esc or click outside to close."),
        QStringLiteral("点击右上角复制图标可复制密码(已去掉分组空格)。按 Esc 或点击外部关闭。")));
    auto* hint = new VeltoLabel(hintText, [](const VeltoColorScheme& c) {
        VeltoTextStyle s;
        s.size = 11;
        s.color = c.textTertiary;
        return s;
    });
    hint->setObjectName("largeViewHint");
    column->addWidget(hint);
    // The card was built without a parent and is handed over here once complete. The caller waits
    // on the returned overlay's result().
    overlay->setCard(card);
    return overlay;
}

void SecureField::enterEvent(QEnterEvent* event) {
    _hovered = true;
    refreshHover();
    QWidget::enterEvent(event);
}

void SecureField::leaveEvent(QEvent* event) {
    _hovered = false;
    refreshHover();
    QWidget::leaveEvent(event);
}

void SecureField::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the click. Accepting the event keeps it from going on to the parent
    // widget.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SecureField::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the press and the release inside the row, so dragging out before letting go
    // cancels it. The flag is cleared before copy() runs the caller's code.
    const bool click = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click && _args.copyable)
        copy();
}

void SecureField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), currentBackground());
}

void SecureField::rebuildLater() {
    QPointer<SecureField> self(this);
    // Queued so that widgets are not replaced while an event is being delivered. The language is
    // compared when the call runs: after several events in a row, the first rebuild updates
    // _builtIn and the remaining calls do nothing.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && veltoLanguage(self) != self->_builtIn)
                self->rebuild();
        },
        Qt::QueuedConnection);
}

void SecureField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        rebuildLater();  // the fallback texts follow the window's language
    }
    QWidget::changeEvent(event);
}

bool SecureField::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        rebuildLater();  // a new window may speak another language
    }
    return QWidget::event(event);
}

QString SecureField::valueKind() const {
    // One of "empty", "colored", "line", "full", "clamped" or "whole", as set by the last
    // rebuild().
    return _valueView != nullptr ? _valueView->property("_kind").toString() : QString();
}
