// The phone search tab's rules: A-Z groups with Chinese titles under the initial of ICU's own
// Han-Latin reading, "#" last, titles in code-unit order within a letter, the newest change
// first for a query, and the index bar's cell height, touch rule and place.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <QDateTime>

#include "vault_ui/browse/mobile_search_tab.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The letter ICU's "Han-Latin; Latin-ASCII" gives the first character, upper-cased.
QString icuInitial(const QString& title) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    EXPECT_TRUE(U_SUCCESS(status));
    icu::UnicodeString s(reinterpret_cast<const UChar*>(title.utf16()), 1);
    t->transliterate(s);
    std::string out;
    s.toUTF8String(out);
    return QString::fromStdString(out).trimmed().left(1).toUpper();
}

QList<VaultItem> itemsTitled(const QStringList& titles) {
    QList<VaultItem> out;
    int n = 0;
    for (const QString& t : titles) {
        VaultItem i;
        i.id = QString::number(n++);
        i.title = t;
        i.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64{n} * 1000);
        out << i;
    }
    return out;
}

QList<const VaultItem*> pointers(const QList<VaultItem>& items) {
    QList<const VaultItem*> out;
    for (const VaultItem& i : items)
        out << &i;
    return out;
}

}  // namespace

TEST(MobileSearchTab, LettersGroupTitlesWithHashLast) {
    const QList<VaultItem> items = itemsTitled(
        {"zoo", "1Password", "apple", "", "Banana", "#tag", "Apple pie", "  ", "ébène", "Zebra"});
    const QList<ListEntry> entries = letterEntries(pointers(items));
    EXPECT_EQ(lettersOf(entries), QStringList({"A", "B", "Z", "#"}));
    QStringList order;
    for (const ListEntry& e : entries)
        order << (e.item ? e.item->title : "[" + e.header + "]");
    // Within a letter by lower-cased title in code-unit order; digits, symbols, blank titles
    // and a non-Latin initial under "#".
    EXPECT_EQ(order, QStringList({"[A]", "apple", "Apple pie", "[B]", "Banana", "[Z]", "Zebra",
                                  "zoo", "[#]", "", "  ", "#tag", "1Password", "ébène"}));
    EXPECT_EQ(azSortKey("#"), "{");
    EXPECT_GT(azSortKey("#"), azSortKey("Z"));
}

TEST(MobileSearchTab, ChineseTitlesStandUnderTheirPinyinInitialAsIcuReadsIt) {
    const QStringList titles = {"中国银行", "招商银行", "北京地铁", "阿里云", "微信",
                                "腾讯云",   "淘宝",     "京东",     "支付宝", "Amazon"};
    const QList<VaultItem> items = itemsTitled(titles);
    const QList<ListEntry> entries = letterEntries(pointers(items));
    QString letter;
    QHash<QString, QString> groupOf;
    for (const ListEntry& e : entries) {
        if (!e.item)
            letter = e.header;
        else
            groupOf.insert(e.item->title, letter);
    }
    for (const QString& t : titles) {
        if (t.at(0).unicode() < 0x4E00)
            continue;
        const QString expected = icuInitial(t);
        ASSERT_FALSE(expected.isEmpty()) << t.toStdString();
        EXPECT_EQ(groupOf.value(t), expected) << t.toStdString();
    }
    EXPECT_EQ(groupOf.value("中国银行"), "Z");
    EXPECT_EQ(groupOf.value("北京地铁"), "B");
    EXPECT_EQ(groupOf.value("Amazon"), "A");
    EXPECT_EQ(groupOf.value("阿里云"), "A");
    // The letters stay in order.
    const QStringList letters = lettersOf(entries);
    QStringList sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(letters, sorted);
}

TEST(MobileSearchTab, AQueryListsTheNewestChangeFirst) {
    QList<VaultItem> items = itemsTitled({"a", "b", "c"});
    items[0].updatedAt = QDateTime::fromMSecsSinceEpoch(3000);
    items[1].updatedAt = QDateTime::fromMSecsSinceEpoch(9000);
    items[2].updatedAt = QDateTime::fromMSecsSinceEpoch(1000);
    QStringList order;
    for (const VaultItem* i : newestFirst(pointers(items)))
        order << i->title;
    EXPECT_EQ(order, QStringList({"b", "a", "c"}));
}

TEST(MobileSearchTab, TheIndexBarsCellsAndTouches) {
    const struct {
        qreal height;
        int count;
        qreal cell;
    } cells[] = {{1000, 3, 16}, {100, 26, 8}, {300, 26, (300 - 8) / 26.0}, {40, 2, 16}};
    for (const auto& c : cells)
        EXPECT_DOUBLE_EQ(AzIndexBar::cellHeight(c.height, c.count), c.cell) << c.height;
    EXPECT_EQ(AzIndexBar::cellHeight(std::numeric_limits<qreal>::infinity(), 5), 16);
    // A bar of 4 letters in cells of 16: 4 + 16 per letter.
    const struct {
        qreal y;
        int index;
    } touches[] = {{-20, 0}, {0, 0}, {4, 0}, {19.9, 0}, {20, 1}, {36, 2}, {67.9, 3}, {500, 3}};
    for (const auto& t : touches)
        EXPECT_EQ(AzIndexBar::hit(t.y, 72, 4), t.index) << t.y;
    EXPECT_EQ(AzIndexBar::hit(10, 72, 0), -1);
    // 2 from the right edge, centred, as tall as its letters.
    const QRect area(0, 100, 390, 600);
    const QRect bar = AzIndexBar::placeIn(area, 4);
    EXPECT_EQ(bar.right(), area.right() - 2);
    EXPECT_EQ(bar.width(), 28);
    EXPECT_EQ(bar.height(), 4 * 16 + 8);
    EXPECT_EQ(bar.center().y(), area.center().y());
    // 26 letters in a short list: the cells shrink, down to 8.
    EXPECT_EQ(AzIndexBar::placeIn(QRect(0, 0, 390, 150), 26).height(), 150);
}

TEST(MobileSearchTab, TheKindChipsComeInTheirOrderOnceEach) {
    QSet<ItemKind> seen;
    for (const SearchKindChip& c : searchKindChips())
        seen.insert(c.kind);
    EXPECT_EQ(searchKindChips().size(), 19);
    EXPECT_EQ(seen.size(), 19);
    EXPECT_EQ(searchKindChips().first().kind, ItemKind::login);
    EXPECT_EQ(searchKindChips().at(7).kind, ItemKind::project);
    EXPECT_EQ(searchKindChips().last().kind, ItemKind::customItem);
}
