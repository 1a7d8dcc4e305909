/*
 * Sorts items for the phone search tab and draws the controls around its list. letterEntries()
 * turns items into one flat list of headers and items, and lettersOf() takes the headers back out
 * in the form setLetters() accepts. The index bar paints and hit-tests with the same cellHeight(),
 * so a touch finds the letter drawn there. It keeps no scroll position and reports letters and the
 * end of a touch through its two callbacks. The overlay letter and the chips show what their
 * setters last gave them.
 */
#include "vault_ui/browse/mobile_search_tab.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

QString azSortKey(const QString& letter) {
    // "#" is 0x23 and would come before "A". "{" is 0x7B, one past "z", so the "#" group ends up
    // behind the letters.
    return letter == QLatin1String("#") ? QStringLiteral("{") : letter;
}

QList<ListEntry> letterEntries(const QList<const VaultItem*>& items) {
    struct Keyed {
        QString letter;
        QString key;  // letter's sort key
        QString title;
        const VaultItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (const VaultItem* item : items) {
        const QString letter = titleFirstLetter(item->title);
        keyed.push_back({letter, azSortKey(letter), item->title.toLower(), item});
    }
    // The sort is stable: items with the same letter and the same lower-cased title keep the order
    // they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.title < b.title;
    });
    QList<ListEntry> out;
    QString current;
    for (const Keyed& k : keyed) {
        // Sorting has put equal letters next to each other, so a change of letter is enough to
        // open a group. The isEmpty() test gives the first item its header even if its letter is
        // the empty string, which equals the initial `current`.
        if (out.isEmpty() || k.letter != current) {
            current = k.letter;
            // A null item is what marks a header; lettersOf() relies on it. The item entries carry
            // the caller's pointers, so the items must outlive the result.
            out.append({current, nullptr});
        }
        out.append({QString(), k.item});
    }
    return out;
}

QStringList lettersOf(const QList<ListEntry>& entries) {
    QStringList out;
    for (const ListEntry& e : entries)
        if (!e.item)
            out << e.header;
    return out;
}

// Takes the list by value and sorts that copy. Items with the same update time keep their order.
QList<const VaultItem*> newestFirst(QList<const VaultItem*> items) {
    std::stable_sort(items.begin(), items.end(), [](const VaultItem* a, const VaultItem* b) {
        return a->updatedAt > b->updatedAt;
    });
    return items;
}

// ---- the index bar

namespace {
constexpr qreal kBarInsetV = 4;
constexpr qreal kBarInsetH = 6;
constexpr qreal kCellWidth = 16;
}  // namespace

AzIndexBar::AzIndexBar(std::function<void(const QString&)> onLetter, std::function<void()> onEnd,
                       QWidget* parent)
    : QWidget(parent), _onLetter(std::move(onLetter)), _onEnd(std::move(onEnd)) {
    setObjectName(QStringLiteral("azIndexBar"));
    veltoSetAccessibleRole(this, QAccessible::ScrollBar);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AzIndexBar::setLetters(const QStringList& letters) {
    if (letters == _letters)
        return;
    _letters = letters;
    setAccessibleName(letters.join(QLatin1Char(' ')));
    updateGeometry();
    update();
}

qreal AzIndexBar::cellHeight(qreal height, int count) {
    // Without letters the division below would be by zero, so the full cell height is returned
    // instead.
    if (count <= 0 || !std::isfinite(height))
        return 16;
    // For 26 letters a height of 300 gives (300 - 8) / 26, about 11.2; a height of 600 would give
    // 22.8 and is held at 16.
    return std::clamp((height - 2 * kBarInsetV) / count, 8.0, 16.0);
}

int AzIndexBar::hit(qreal y, qreal height, int count) {
    if (count <= 0)
        return -1;
    // With 26 letters in a height of 300, y = 50 gives floor(46 / 11.23) = 4, the fifth letter.
    // The clamp keeps a drag past either end on the first or last letter.
    const int i = int(std::floor((y - kBarInsetV) / cellHeight(height, count)));
    return std::clamp(i, 0, count - 1);
}

QSize AzIndexBar::sizeHint() const {
    // The size at full cell height: 26 letters ask for 28 by 424. placeIn() may make the bar
    // shorter.
    return {int(kCellWidth + 2 * kBarInsetH), int(_letters.size() * 16 + 2 * kBarInsetV)};
}

QRect AzIndexBar::placeIn(const QRect& area, int count) {
    const qreal cell = cellHeight(area.height(), count);
    const int h = std::min(area.height(), int(std::ceil(cell * count + 2 * kBarInsetV)));
    const int w = int(kCellWidth + 2 * kBarInsetH);
    // QRect::right() is the last column inside the rectangle, hence the + 1. For an area 390 wide
    // starting at 0, x is 389 - 2 - 28 + 1 = 360, and the bar covers columns 360 to 387.
    return {area.right() - 2 - w + 1, area.top() + (area.height() - h) / 2, w, h};
}

void AzIndexBar::paintEvent(QPaintEvent*) {
    if (_letters.isEmpty())
        return;
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    f.setPixelSize(11);  // not scaled with the text size
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(c.accent);
    const qreal cell = cellHeight(height(), int(_letters.size()));
    for (int i = 0; i < _letters.size(); ++i)
        p.drawText(QRectF(kBarInsetH, kBarInsetV + i * cell, kCellWidth, cell), Qt::AlignCenter,
                   _letters.at(i));
}

void AzIndexBar::touch(qreal y) {
    // hit() returns -1 when there are no letters. During a drag the callback runs for each move,
    // also when the letter has not changed.
    const int i = hit(y, height(), int(_letters.size()));
    if (i >= 0 && _onLetter)
        _onLetter(_letters.at(i));
}

void AzIndexBar::mousePressEvent(QMouseEvent* event) {
    touch(event->position().y());
    event->accept();
}

void AzIndexBar::mouseMoveEvent(QMouseEvent* event) {
    // In a move event button() is Qt::NoButton, so the held button has to be read from buttons().
    if (event->buttons() & Qt::LeftButton)
        touch(event->position().y());
    event->accept();
}

// Qt sends the release to the widget that got the press, so the end is reported even when the
// finger has left the bar.
void AzIndexBar::mouseReleaseEvent(QMouseEvent* event) {
    if (_onEnd)
        _onEnd();
    event->accept();
}

// ---- the overlay letter

AzOverlayLetter::AzOverlayLetter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("azOverlayLetter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(64, 64);
    hide();
}

void AzOverlayLetter::setLetter(const QString& letter) {
    _letter = letter;
    setAccessibleName(letter);
    setVisible(!letter.isEmpty());
    // Siblings created or raised later would otherwise cover the letter.
    if (!letter.isEmpty())
        raise();
    update();
}

void AzOverlayLetter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(veltoWithAlpha(velto(this).ink, 0.82));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    QFont f = font();
    f.setPixelSize(24);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, _letter);
}

// ---- the chips

SearchFilterChip::SearchFilterChip(VeltoIcons icon, std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent), _icon(icon), _onTap(std::move(onTap)) {
    veltoSetAccessibleRole(this, QAccessible::CheckBox);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SearchFilterChip::set(const QString& label, int count, bool selected) {
    _label = label;
    _count = count;
    _selected = selected;
    setAccessibleName(label + QLatin1Char(' ') + QString::number(count));
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    updateGeometry();
    update();
}

QSize SearchFilterChip::sizeHint() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    const QFontMetricsF m(f);
    // Padding 12, icon 14, gap 6, label, gap 6, count, padding 12. A label 40 wide with a count 14
    // wide needs 104. paintEvent() lays the parts out with the same numbers and font, so change
    // both together.
    const qreal w = 12 + 14 + 6 + m.horizontalAdvance(_label) + 6 +
                    m.horizontalAdvance(QString::number(_count)) + 12;
    return {int(std::ceil(w)), 32};
}

void SearchFilterChip::onTap() {
    if (_onTap)
        _onTap();
}

void SearchFilterChip::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1-wide outline falls on whole pixels instead of being
    // smeared over two.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_selected ? c.accent : c.border, 1));
    p.setBrush(_selected ? c.accentSoft : (isHovered() ? c.hover : c.surface));
    p.drawRoundedRect(r, 16, 16);
    const QColor ink = _selected ? c.accent : c.textPrimary;
    paintVeltoIcon(&p, _icon, QPointF(12 + 7, height() / 2.0), 14, ink);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    const QFontMetricsF m(f);
    qreal x = 12 + 14 + 6;
    p.setPen(ink);
    p.drawText(QRectF(x, 0, m.horizontalAdvance(_label) + 1, height()), Qt::AlignVCenter, _label);
    x += m.horizontalAdvance(_label) + 6;
    p.setPen(_selected ? c.accent : c.textTertiary);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter, QString::number(_count));
}

const QList<SearchKindChip>& searchKindChips() {
    // Built on the first call and then shared by reference. The order of the entries is the order
    // of the chips.
    static const QList<SearchKindChip> chips = {
        {ItemKind::login, VeltoIcons::login},
        {ItemKind::secureNote, VeltoIcons::note},
        {ItemKind::creditCard, VeltoIcons::card},
        {ItemKind::bankAccount, VeltoIcons::bank},
        {ItemKind::identity, VeltoIcons::identity},
        {ItemKind::membership, VeltoIcons::membership},
        {ItemKind::rewardProgram, VeltoIcons::reward},
        {ItemKind::project, VeltoIcons::folder},
        {ItemKind::server, VeltoIcons::server},
        {ItemKind::sshKey, VeltoIcons::sshKey},
        {ItemKind::database, VeltoIcons::database},
        {ItemKind::wifi, VeltoIcons::wifi},
        {ItemKind::softwareLicense, VeltoIcons::license},
        {ItemKind::passport, VeltoIcons::passport},
        {ItemKind::driverLicense, VeltoIcons::driver},
        {ItemKind::emailAccount, VeltoIcons::mail},
        {ItemKind::apiToken, VeltoIcons::qr},
        {ItemKind::password, VeltoIcons::password},
        {ItemKind::customItem, VeltoIcons::tag},
    };
    return chips;
}

}  // namespace tessaro::ui
