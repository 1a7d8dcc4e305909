#include "vault_ui/quick_access/qa_detail_pane.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_core/services/favicons/favicon_service.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_search.h"

namespace tessaro {

namespace {

// Falls back to the English texts when no localizations are found for the widget, so callers get a
// valid reference in either case.
const ui::AppLocalizations& l10nOf(const QWidget* w) {
    if (const auto* l = ui::AppLocalizations::maybeOf(w))
        return *l;
    return ui::appLocalizationsFor(AppLocale::en);
}

// A small ring that stands still: the loading indicator of the pane (18 px, stroke 2).
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(velto(this).accent, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This starts at the top and runs 270 degrees clockwise, leaving the upper left quarter
        // open. The rectangle is inset by 1 so that the 2 px stroke stays inside the 18 px widget.
        p.drawArc(QRectF(1, 1, 16, 16), 90 * 16, -270 * 16);
    }
};

// The soft strip that says the item has a two-factor code.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) { setFixedHeight(32); }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, c.accentSoft);
        // The end stop is the same colour at zero alpha, so the strip fades out to the right
        // without shifting in hue.
        g.setColorAt(1, veltoWithAlpha(c.accentSoft, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 8, 8);
        paintVeltoIcon(&p, VeltoIcons::shield, QPointF(18, height() / 2.0), 14, c.accent);
        const VeltoTextStyle s = VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        p.setFont(s.font());
        p.setPen(s.color);
        // The icon is centred at x = 18 and 14 px wide, so it ends at 25; the text starts at 34
        // and stops 6 px before the right edge.
        p.drawText(QRect(34, 0, width() - 40, height()), Qt::AlignVCenter | Qt::TextSingleLine,
                   text);
    }
};

}  // namespace

// One clickable value: its label, the value (or a ring and a code), an optional eye button, and
// a copy icon. Muted fill, hairline border, the selection colour on hover.
class QaCardView : public VeltoPressable {
public:
    QaCardView(QaCard card, QWidget* parent) : VeltoPressable(parent), _card(card) {
        setObjectName(QStringLiteral("qa.card.") + QString::number(int(card)));
        refreshInteractivity(false);
        // Only the password card gets an eye; on the others _eye stays null, and the layout code
        // takes that as "reserve no room for it".
        if (card == QaCard::password) {
            _eye = new VeltoIconButton(VeltoIcons::eye, {}, QString(), 28, this);
            _eye->setObjectName(QStringLiteral("qa.reveal"));
        }
    }
    bool isInteractive() const override { return true; }
    QaCard card() const { return _card; }
    VeltoIconButton* eye() const { return _eye; }

    // Replaces all that the card shows. A ringFraction below zero means no ring, and since that is
    // the default, a call without it also removes an earlier ring.
    void set(QString label, QString value, int maxLines, bool mono, qreal ringFraction = -1) {
        _label = std::move(label);
        _value = std::move(value);
        _maxLines = maxLines;
        _mono = mono;
        _ring = ringFraction;
        setAccessibleName(_label);
        // Has to follow the assignments above: heightFor() reads the value, the line limit, the
        // font choice and the ring.
        setFixedHeight(heightFor());
        update();
    }
    QString value() const { return _value; }

protected:
    // The eye is placed by hand, as the card has no layout. From the right it leaves 12 for the
    // margin, 16 for the copy icon and 8 for a gap, then its own 28. In a card 300 wide it spans
    // 236 to 264. paintEvent() takes 36 px off the text for it, so a change here needs one there
    // too.
    void resizeEvent(QResizeEvent*) override {
        if (_eye)
            _eye->move(width() - 12 - 16 - 8 - 28, (height() - 28) / 2);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        // Shifted by half a pixel so that the 1 px hairline falls on whole pixels and is not cut
        // off at the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(c.hairline, 1));
        p.setBrush(isHovered() ? c.selection : c.surfaceMuted);
        p.drawRoundedRect(box, 8, 8);
        const int right = width() - 10 - 16;
        paintVeltoIcon(&p, VeltoIcons::copy, QPointF(right + 8, height() / 2.0), 14,
                       c.textSecondary);
        // Room is taken from the right, piece by piece: the copy icon first, then the eye, then
        // the ring. With a width of 300 the text may reach 266 in a plain card, 230 with the eye
        // and 236 with the ring.
        int textRight = right - 8;
        if (_eye)
            textRight -= 36;
        if (_ring >= 0) {
            const QRectF ring(textRight - 22, (height() - 22) / 2.0, 22, 22);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c.hairline, 2));
            p.drawEllipse(ring.adjusted(1, 1, -1, -1));
            p.setPen(QPen(c.accent, 2, Qt::SolidLine, Qt::RoundCap));
            // The accent arc lies over the full hairline circle, starting at the top and running
            // clockwise. A fraction of 0.5 gives -2880 sixteenths, which is half a turn.
            p.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, int(-360 * 16 * _ring));
            textRight -= 30;
        }
        const VeltoTextStyle label = VeltoFieldMetrics::labelStyle(c, true);
        p.setFont(label.font());
        p.setPen(label.color);
        const int left = 12;
        // Kept at zero or more, since a very narrow card could otherwise give the text a negative
        // width.
        const int width = std::max(0, textRight - left);
        const QFontMetrics lm(label.font());
        p.drawText(QRect(left, 10, width, lm.height()), Qt::TextSingleLine,
                   lm.elidedText(_label, Qt::ElideRight, width));
        VeltoTextStyle value = VeltoFieldMetrics::valueStyle(c, _mono);
        if (_ring >= 0)
            value = value.withMono(true).withSize(18).withLetterSpacing(2);
        p.setFont(value.font());
        p.setPen(value.color);
        const QFontMetrics vm(value.font());
        int y = 10 + lm.height() + 2;
        // Plain text from the record, elided per line, at most _maxLines lines.
        QStringList lines;
        QString rest = _value;
        // Takes one line off the value per turn. If text is left after the last permitted line,
        // that line gets an ellipsis to show it: "a\nb\nc\nd" with a limit of 3 is drawn as "a",
        // "b", "c…". A line too wide for the card is shortened separately by elidedText().
        for (int i = 0; i < _maxLines && !rest.isEmpty(); ++i) {
            const int cut = rest.indexOf(QLatin1Char('\n'));
            QString line = cut < 0 ? rest : rest.left(cut);
            rest = cut < 0 ? QString() : rest.mid(cut + 1);
            if (i == _maxLines - 1 && !rest.isEmpty())
                line += QStringLiteral("…");
            lines << vm.elidedText(line, Qt::ElideRight, width);
        }
        for (const QString& line : lines) {
            p.drawText(QRect(left, y, width, vm.height()), Qt::TextSingleLine, line);
            y += vm.height();
        }
    }

private:
    // Adds up the same parts paintEvent() draws: 10 above, the label, a gap of 2, the value lines
    // and 10 below. The line count is the number of line breaks plus one, held between 1 and
    // _maxLines, so a note of five lines with a limit of 3 gets room for three. Change the
    // paddings in both places together.
    int heightFor() const {
        const VeltoColorScheme& c = velto(this);
        VeltoTextStyle value = VeltoFieldMetrics::valueStyle(c, _mono);
        if (_ring >= 0)
            value = value.withSize(18);
        const int lines = std::max<int>(1, std::min<int>(_maxLines, int(_value.count('\n')) + 1));
        return 10 + QFontMetrics(VeltoFieldMetrics::labelStyle(c, true).font()).height() + 2 +
               lines * QFontMetrics(value.font()).height() + 10;
    }

    QaCard _card;
    QString _label;
    QString _value;
    int _maxLines = 1;
    bool _mono = false;
    // The fraction of the ring to draw; a negative value means the card has none.
    qreal _ring = -1;
    VeltoIconButton* _eye = nullptr;
};

QaDetailPane::QaDetailPane(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("qa.detail"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    _empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(_empty);
    // This stretch and the equal one after the hint keep the logo and the hint centred vertically.
    emptyColumn->addStretch(1);
    auto* logo = new TessaroLogo(120, _empty);
    auto* fade = new QGraphicsOpacityEffect(logo);
    fade->setOpacity(0.08);
    // The logo takes ownership of the effect here, so nothing else has to delete it.
    logo->setGraphicsEffect(fade);
    emptyColumn->addWidget(logo, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(12);
    auto* hint = new VeltoLabel(
        QString(),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textTertiary);
        },
        _empty);
    hint->setObjectName(QStringLiteral("qa.detailEmpty"));
    hint->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch(1);
    stack->addWidget(_empty);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport. With the horizontal bar off, values too
    // long for the pane are elided by their cards and not scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget(scroll);
    _content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* banner = new Banner(_content);
    _banner = banner;
    column->addWidget(_banner);

    auto* header = new QWidget(_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 4, 0, 4);
    headerRow->setSpacing(12);
    _leadingHolder = new QWidget(header);
    _leadingHolder->setFixedSize(36, 36);
    // The layout installs itself on the holder, so the pointer need not be kept; setLeading()
    // reaches it again through layout().
    new QHBoxLayout(_leadingHolder);
    _leadingHolder->layout()->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(_leadingHolder);
    _title = new VeltoLabel(QString(), VeltoText::cardTitle, header);
    _title->setObjectName(QStringLiteral("qa.detailTitle"));
    _title->setElide(true);
    headerRow->addWidget(_title, 1, Qt::AlignVCenter);
    // Built without a label, as show() sets the text on each call. The callback is looked up at
    // the time of the click, so the owner may set it after the pane is built.
    _openAndFill = new VeltoButton(
        QString(),
        [this] {
            if (_onOpenAndFill)
                _onOpenAndFill();
        },
        {.size = VeltoButtonSize::sm}, header);
    _openAndFill->setObjectName(QStringLiteral("qa.openAndFill"));
    headerRow->addWidget(_openAndFill, 0, Qt::AlignVCenter);
    column->addWidget(header);

    _spinner = new Spinner(_content);
    column->addWidget(_spinner, 0, Qt::AlignLeft);
    // The order of this list is the order of the cards on screen and also that of cards().
    for (QaCard card :
         {QaCard::website, QaCard::username, QaCard::password, QaCard::code, QaCard::notes}) {
        auto* view = new QaCardView(card, _content);
        connect(view, &VeltoPressable::tapped, this, [this, card] {
            if (_onCard)
                _onCard(card);
        });
        // The eye has its own callback and changes nothing itself: the owner flips `reveal` and
        // calls show() again.
        if (view->eye())
            view->eye()->setOnPressed([this] {
                if (_onToggleReveal)
                    _onToggleReveal();
            });
        if (card == QaCard::notes) {
            // The kind's own fields and the custom fields, between the code and the notes.
            _fieldsBox = new QWidget(_content);
            auto* fields = new QVBoxLayout(_fieldsBox);
            fields->setContentsMargins(0, 0, 0, 0);
            fields->setSpacing(8);
            column->addWidget(_fieldsBox);
        }
        column->addWidget(view);
        _cards << view;
    }
    column->addStretch(1);
    scroll->setWidget(_content);
    _content->setAutoFillBackground(false);  // setWidget() turns it on: the card's surface shows
    stack->addWidget(scroll);
    // Keeps the scroll area findable without a member of its own. show() reads this property to
    // hide or show the whole column, so it must be set before the call below.
    _content->setProperty("scroll", QVariant::fromValue<QObject*>(scroll));
    // Starts in the empty state. It comes last because show() uses the widgets created above.
    show(QaDetailState{});
}

// Puts the item's icon into the header: a favicon for a login, a category icon for other kinds.
void QaDetailPane::setLeading(const VaultItem& item) {
    const QString key = item.id + QLatin1Char('#') + QString::number(int(item.kind));
    // show() also runs for changes that leave the item as it is, such as a revealed password. The
    // key of id and kind keeps the icon in place then, so it is not rebuilt and its favicon not
    // read again.
    if (key == _leadingFor)
        return;
    _leadingFor = key;
    // Deleting the widget also takes it out of the holder's layout. Both branches below assign
    // _leading again, so the old pointer does not outlive this call.
    delete _leading;
    if (item.kind == ItemKind::login) {
        // The favicon is looked up by the host of the first address, or by primaryUrl when the
        // item has no list of addresses.
        const QString site = item.urls.isEmpty() ? item.primaryUrl.value_or(QString())
                                                 : qa::hostOf(item.urls.first());
        // Folds two kinds of "nothing" into empty bytes: the provider has no data yet, or it has
        // answered that there is no icon.
        const auto bytesOf = [](const state::AsyncValue<std::optional<QByteArray>>& v) {
            const auto data = v.valueIfData();
            return data && *data ? **data : QByteArray();
        };
        auto* favicon =
            new BrandFavicon(item.primaryUrl, item.title,
                             bytesOf(_ref.read(faviconBytesProvider(site))), 36, 8, _leadingHolder);
        // The read above gives the icon what is known at this moment; this listener hands over
        // bytes that arrive or change later.
        _ref.listen(faviconBytesProvider(site), favicon,
                    [favicon, bytesOf](const auto&, const auto& next) {
                        favicon->setBytes(bytesOf(next));
                    });
        _leading = favicon;
    } else {
        _leading = new CategoryIcon(ui::categoryKeyOf(item.kind), 36, 8, _leadingHolder);
    }
    _leadingHolder->layout()->addWidget(_leading);
}

// Brings the whole pane in line with `s`. What the state leaves out is hidden, so callers pass the
// full state each time and not just what changed.
void QaDetailPane::show(const QaDetailState& s) {
    const auto& l = l10nOf(this);
    auto* scroll = qobject_cast<QWidget*>(_content->property("scroll").value<QObject*>());
    _empty->setVisible(!s.item);
    if (scroll)
        scroll->setVisible(s.item.has_value());
    // Set on each call and not once in the constructor, so the hint follows the language in use.
    if (auto* hint = _empty->findChild<VeltoLabel*>(QStringLiteral("qa.detailEmpty")))
        hint->setText(l.pick(QStringLiteral("Search for a password, or pick an item"),
                             QStringLiteral("搜索密码或选择一个条目")));
    if (!s.item)
        return;
    // A record counts only if it belongs to the row shown. While the user moves from row A to row
    // B, the state may still carry A's record; it is then treated as not loaded, and A's values do
    // not appear under B's title.
    const std::optional<VaultItem> record =
        s.record && s.record->id == s.item->id ? s.record : std::nullopt;
    // Goes by the record's own secret, not by a computed code, so the banner can appear before the
    // code card does.
    _banner->setVisible(record && !record->totp.value_or(QString()).isEmpty());
    static_cast<Banner*>(_banner)->text =
        l.pick(QStringLiteral("Two-factor code available"), QStringLiteral("双重验证可用"));
    setLeading(*s.item);
    _title->setText(s.item->title);
    _openAndFill->setLabel(l.pick(QStringLiteral("Open and fill"), QStringLiteral("打开并填充")));
    // A record already here wins over the loading flag, so the ring does not stand above finished
    // cards.
    _spinner->setVisible(s.loading && !record);
    for (QaCardView* card : _cards) {
        // Stays false without a record, so all the value cards are hidden until one has loaded.
        bool visible = false;
        if (record) {
            switch (card->card()) {
                case QaCard::website:
                    visible = !record->urls.isEmpty();
                    // The label gets the number of addresses, while the card itself shows the
                    // first one.
                    if (visible)
                        card->set(qa::websiteCardLabel(l, int(record->urls.size())),
                                  record->urls.first(), 1, false);
                    break;
                case QaCard::username:
                    visible = !record->username.value_or(QString()).isEmpty();
                    if (visible)
                        card->set(l.pick(QStringLiteral("Username"), QStringLiteral("用户名")),
                                  *record->username, 1, false);
                    break;
                case QaCard::password: {
                    const QString password = record->password.value_or(QString());
                    visible = !password.isEmpty();
                    if (visible) {
                        // While hidden, the card holds the dots and not the password, so its
                        // value() and cardValue() return dots too. A click must therefore take the
                        // password from the record.
                        card->set(l.pick(QStringLiteral("Password"), QStringLiteral("密码")),
                                  s.reveal ? password : qa::passwordDots(password), 1, true);
                        // The icon and the tooltip name what a press will do, not the present
                        // state: a crossed-out eye while the password is readable.
                        card->eye()->setIcon(s.reveal ? VeltoIcons::eyeOff : VeltoIcons::eye);
                        card->eye()->setTooltip(s.reveal ? l.pick(QStringLiteral("Hide password"),
                                                                  QStringLiteral("隐藏密码"))
                                                         : l.pick(QStringLiteral("Show password"),
                                                                  QStringLiteral("显示密码")));
                    }
                    break;
                }
                case QaCard::code:
                    // Drawn once the first code has arrived.
                    visible = !record->totp.value_or(QString()).isEmpty() && s.totp.has_value();
                    // Each new code or tick reaches the card by another show(): the digits are
                    // grouped for reading and the ring is set from the seconds left in the period.
                    if (visible)
                        card->set(
                            l.pick(QStringLiteral("Two-factor code"), QStringLiteral("双重验证码")),
                            qa::spacedCode(s.totp->code), 1, true,
                            qa::codeRingFraction(s.totp->secondsRemaining, s.totp->period));
                    break;
                case QaCard::notes:
                    visible = !record->notes.value_or(QString()).isEmpty();
                    // Notes are the one value here with up to three lines; longer text ends in an
                    // ellipsis.
                    if (visible)
                        card->set(l.pick(QStringLiteral("Notes"), QStringLiteral("备注")),
                                  *record->notes, 3, false);
                    break;
            }
        }
        card->setVisible(visible);
    }
    // The field cards follow the record: made anew when another record (or version) shows.
    const QString fieldsFor =
        record ? record->id + QLatin1Char('#') + QString::number(record->version) : QString();
    // For a record "a1" the key goes from "a1#3" to "a1#4" when its version rises, which rebuilds
    // the cards; a new code or a reveal leaves them alone. Without a record the key is empty, and
    // the old cards are removed.
    if (fieldsFor != _fieldsFor) {
        _fieldsFor = fieldsFor;
        _shownFields = record ? qaFieldCards(this, *record) : QList<QaFieldCard>();
        // Direct children are enough, since each card takes its own children with it. Deletion is
        // deferred to the event loop, so a card whose tapped signal led to this call is still
        // alive when the signal returns.
        for (QWidget* old :
             _fieldsBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            old->deleteLater();
        for (const QaFieldCard& field : _shownFields) {
            // QaCard::notes serves here as a plain card without an eye. These cards are not added
            // to _cards, so cards() and cardValue() do not report them; fieldCards() does.
            auto* view = new QaCardView(QaCard::notes, _fieldsBox);
            view->setObjectName(QStringLiteral("qa.field.") + field.key);
            // The card receives the masked text, and masked values use the monospace font whatever
            // the field itself asks for.
            view->set(field.label, qaMaskedValue(field.value, field.mask), 1,
                      field.monospace || field.mask != SecureFieldMask::none);
            // The field is captured by value, so a click hands over the stored, unmasked value and
            // does not depend on _shownFields, which may have been replaced by then.
            connect(view, &VeltoPressable::tapped, this, [this, field] {
                if (_onField)
                    _onField(field);
            });
            _fieldsBox->layout()->addWidget(view);
        }
    }
    // An empty box would still add the column's spacing, so it is hidden when there are no fields.
    _fieldsBox->setVisible(!_shownFields.isEmpty());
}

// Puts the kind's own fields first and the custom fields after them, in sorted order. The prefixes
// keep the two apart when they share a name: "extra:token" and "custom:token".
QList<QaFieldCard> qaFieldCards(const QWidget* ctx, const VaultItem& record) {
    QList<QaFieldCard> out;
    for (const ui::ItemFieldView& view : ui::itemFieldViews(ctx, record))
        out.append({QStringLiteral("extra:") + view.key, view.label, view.value, view.mask,
                    view.monospace});
    for (const CustomField& f : ui::sortedCustomFields(record)) {
        // A custom field holding only spaces gets no card.
        if (f.value.trimmed().isEmpty())
            continue;
        // One flag decides both the full mask and the monospace font at the end of the entry.
        const bool hidden = f.type == CustomFieldType::password ||
                            f.type == CustomFieldType::concealed || f.type == CustomFieldType::otp;
        out.append({QStringLiteral("custom:") + f.label, f.label, f.value,
                    hidden ? SecureFieldMask::full : SecureFieldMask::none, hidden});
    }
    return out;
}

// Picks the value in three steps: the notes, if the kind names them; else the entry of `extra`
// under the name the kind gives; else, for a custom item whose kind names nothing, the first
// custom field that is not blank.
std::optional<QString> qaStandInValue(const VaultItem& record) {
    const QString key = QString::fromLatin1(ui::itemKindInfo(record.kind).standIn);
    QString value;
    // Notes are a member of the record and not an entry of `extra`, so this name has to be tested
    // before the general lookup.
    if (key == QLatin1String("notes")) {
        value = record.notes.value_or(QString());
    } else if (!key.isEmpty()) {
        value = record.extra.value(key).value_or(QString());
    } else if (record.kind == ItemKind::customItem) {
        for (const CustomField& f : ui::sortedCustomFields(record)) {
            if (!f.value.trimmed().isEmpty()) {
                value = f.value;
                break;
            }
        }
    }
    // Blank text counts as no value, but a value that passes is returned as stored, with its outer
    // spaces.
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

QString qaMaskedValue(const QString& value, SecureFieldMask mask) {
    const QString dot = QStringLiteral("•");
    switch (mask) {
        case SecureFieldMask::none:
            return value;
        case SecureFieldMask::full:
            // The number of dots follows the length only between 8 and 16: 3 characters give 8
            // dots, 12 give 12 and 40 give 16.
            return dot.repeated(std::clamp<int>(int(value.size()), 8, 16));
        case SecureFieldMask::lastFour:
            // For example, "12345678" becomes four dots, a space and "5678".
            return value.size() <= 4 ? value : dot.repeated(4) + QLatin1Char(' ') + value.right(4);
        case SecureFieldMask::firstAndLast:
            // "abcdefghijkl" becomes "abcd…ijkl". With 8 characters or fewer the two ends would
            // spell out the whole value, so dots are shown instead.
            return value.size() <= 8 ? dot.repeated(8)
                                     : value.left(4) + QStringLiteral("…") + value.right(4);
    }
    return value;
}

QList<QaCard> QaDetailPane::cards() const {
    QList<QaCard> out;
    // isHidden() tells whether show() hid the card itself. isVisible() would also be false while
    // the pane or its window is not on screen.
    for (const QaCardView* card : _cards)
        if (!card->isHidden())
            out << card->card();
    return out;
}

// Returns the text as drawn, such as the dots of a hidden password or the grouped digits of a
// code, and an empty string when the card is not shown.
QString QaDetailPane::cardValue(QaCard card) const {
    for (const QaCardView* view : _cards)
        if (view->card() == card && !view->isHidden())
            return view->value();
    return {};
}

}  // namespace tessaro
