// The phone home tab's rules: the greeting by the hour, the search hint's count, how a live code
// is split, and which items the recent, favourite and code sections take.
#include <gtest/gtest.h>

#include <QDateTime>

#include "vault_ui/browse/mobile_home_tab.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// A fixed moment from which the items' times are counted back, so the results do not depend on
// when the tests run.
const QDateTime kNow(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

// The title serves as the id too, so titles within one test should differ. Ages are in minutes and
// turned into seconds: 5 gives a time 300 s before kNow. Without the last argument the item counts
// as not yet used and has no last-used time.
VaultItem item(const char* title, qint64 updatedMinutesAgo,
               std::optional<qint64> usedMinutesAgo = std::nullopt) {
    VaultItem i;
    i.id = QString::fromLatin1(title);
    i.title = QString::fromLatin1(title);
    i.updatedAt = kNow.addSecs(-60 * updatedMinutesAgo);
    if (usedMinutesAgo)
        i.lastUsedAt = kNow.addSecs(-60 * *usedMinutesAgo);
    return i;
}

QStringList titles(const QList<const VaultItem*>& items) {
    QStringList out;
    for (const VaultItem* i : items)
        out << i->title;
    return out;
}

}  // namespace

// Takes the first and last hour of each part of the day, where a wrong comparison would show: 11
// is still morning and 12 is afternoon, 17 is still afternoon and 18 is evening.
TEST(MobileHomeTab, TheGreetingFollowsTheHour) {
    const AppLocalizations& en = appLocalizationsFor(AppLocale::en);
    const AppLocalizations& zh = appLocalizationsFor(AppLocale::zh);
    const struct {
        int hour;
        const char* english;
        const char* chinese;
    } cases[] = {
        {0, "Good morning", "早上好"},    {11, "Good morning", "早上好"},
        {12, "Good afternoon", "下午好"}, {17, "Good afternoon", "下午好"},
        {18, "Good evening", "晚上好"},   {23, "Good evening", "晚上好"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mobileGreeting(en, c.hour), QString::fromUtf8(c.english)) << c.hour;
        EXPECT_EQ(mobileGreeting(zh, c.hour), QString::fromUtf8(c.chinese)) << c.hour;
    }
}

// English has a form of its own for one and uses the plural for zero as well; Chinese has a single
// form, so 1 needs no special text there.
TEST(MobileHomeTab, TheSearchHintCountsInTheLocalesPluralForm) {
    const AppLocalizations& en = appLocalizationsFor(AppLocale::en);
    const AppLocalizations& zh = appLocalizationsFor(AppLocale::zh);
    EXPECT_EQ(mobileSearchHint(en, 0), QString::fromUtf8("Search 0 items…"));
    EXPECT_EQ(mobileSearchHint(en, 1), QString::fromUtf8("Search 1 item…"));
    EXPECT_EQ(mobileSearchHint(en, 21), QString::fromUtf8("Search 21 items…"));
    EXPECT_EQ(mobileSearchHint(zh, 1), QString::fromUtf8("搜索 1 个条目…"));
}

// Codes of up to four digits stay whole. Longer ones are halved, with the odd digit going to the
// first part: five digits give 3 + 2 and seven give 4 + 3. Without a code, dots in the shape of a
// six-digit one are shown.
TEST(MobileHomeTab, ALiveCodeIsSplitInTheMiddle) {
    const struct {
        std::optional<QString> code;
        const char* shown;
    } cases[] = {
        {std::nullopt, "••• •••"},        {QString(), "••• •••"},
        {QString("1234"), "1234"},        {QString("12"), "12"},
        {QString("12345"), "123 45"},     {QString("123456"), "123 456"},
        {QString("1234567"), "1234 567"}, {QString("12345678"), "1234 5678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formattedTotpCode(c.code), QString::fromUtf8(c.shown))
            << c.code.value_or("none").toStdString();
}

// The last use decides, and the last edit stands in only where there was no use. The ages compared
// are thus 1, 5, 1440 and 2880 minutes: the item edited a minute ago comes third, because it was
// last used a day ago.
TEST(MobileHomeTab, RecentItemsAreTheLiveOnesLastTouchedFirst) {
    VaultItem usedRecently = item("used a minute ago", 600, 1);
    VaultItem editedRecently = item("edited a minute ago", 1, 60 * 24);
    VaultItem neverUsed = item("never used, edited 5 min ago", 5);
    VaultItem old = item("old", qint64{60} * 48);
    // Archived and trashed items get an age of zero, so they would lead the list if they were not
    // left out.
    VaultItem archived = item("archived", 0, 0);
    archived.archivedAt = kNow;
    VaultItem trashed = item("trashed", 0, 0);
    trashed.deletedAt = kNow;
    // The rows are given out of order, so the expected result cannot come from just keeping the
    // input order.
    const ItemRows rows{old, archived, editedRecently, trashed, neverUsed, usedRecently};
    const HomeSelections s = homeSelections(rows);
    EXPECT_EQ(titles(s.recent), QStringList({"used a minute ago", "never used, edited 5 min ago",
                                             "edited a minute ago", "old"}));
    // Never more than five.
    QList<VaultItem> many;
    // Item i was edited i minutes ago, so the newest five are 0 to 4, and 5 to 7 fall off the end.
    for (int i = 0; i < 8; ++i)
        many << item(QByteArray::number(i).constData(), i);
    EXPECT_EQ(titles(homeSelections(ItemRows(many)).recent),
              QStringList({"0", "1", "2", "3", "4"}));
}

// Six favourites are outside the trash and five are taken, so "fav 5" is cut off. The archived one
// uses up a place, the trashed one does not.
TEST(MobileHomeTab, FavouritesKeepListOrderWithArchivedButNotTrashedOnes) {
    QList<VaultItem> items;
    const struct {
        const char* title;
        bool favorite, archived, trashed;
    } cases[] = {
        {"plain", false, false, false},     {"fav archived", true, true, false},
        {"fav trashed", true, false, true}, {"fav 1", true, false, false},
        {"fav 2", true, false, false},      {"fav 3", true, false, false},
        {"fav 4", true, false, false},      {"fav 5", true, false, false},
    };
    for (const auto& c : cases) {
        // Each item has the same edit time and no use, so the expected order can come from the
        // list alone and not from sorting by time.
        VaultItem i = item(c.title, 1);
        i.favorite = c.favorite;
        if (c.archived)
            i.archivedAt = kNow;
        if (c.trashed)
            i.deletedAt = kNow;
        items << i;
    }
    EXPECT_EQ(titles(homeSelections(ItemRows(items)).favorites),
              QStringList({"fav archived", "fav 1", "fav 2", "fav 3", "fav 4"}));
}

// The choice goes by list order and not by time, as the items share one edit time. Being archived
// does not rule an item out: "archived" stands before "later" and wins.
TEST(MobileHomeTab, TheCodeCardTakesTheFirstItemWithASecretOutsideTheTrash) {
    VaultItem none = item("no secret", 1);
    VaultItem empty = item("empty secret", 1);
    empty.totp = QString();
    VaultItem trashed = item("trashed", 1);
    trashed.totp = "JBSWY3DPEHPK3PXP";
    // This item has the same secret as the ones that qualify and stands before them, so the trash
    // alone is the reason it is passed over.
    trashed.deletedAt = kNow;
    VaultItem archived = item("archived", 1);
    archived.totp = "JBSWY3DPEHPK3PXP";
    archived.archivedAt = kNow;
    VaultItem later = item("later", 1);
    later.totp = "JBSWY3DPEHPK3PXP";
    const HomeSelections s = homeSelections(ItemRows{none, empty, trashed, archived, later});
    ASSERT_NE(s.codeItem, nullptr);
    EXPECT_EQ(s.codeItem->title, "archived");
    // With no item that qualifies the result is a null pointer, which a caller must check before
    // using it.
    EXPECT_EQ(homeSelections(ItemRows{none, empty, trashed}).codeItem, nullptr);
}
