// The list's filter, sorts, groups, usage ranking and the pane's pure rules: tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <QTemporaryDir>
#include <QWidget>

#include "app_core/models/vault_filter.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/vault_service.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_clock/fake_clock.h"
#include "vault_ui/browse/item_list_logic.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// Namespace-scope objects in one source file are initialised in the order they are written, so the
// time zone is set before kNow below is built as a local time. The expected dates depend on it:
// Berlin moves its clocks on 29 March and 25 October 2026, which the bucket comparison crosses.
const bool kBerlin = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

const AppLocalizationsEn en;
const AppLocalizationsZh zh;
// The shared present for the fake clock, the rows' ages and the queries. It is a fixed local time,
// so an age such as "one day ago" gives the same result on whatever day the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 0));

// Builds a row that differs from its neighbours just in what a test sets. Without an age it counts
// as changed at kNow. It gets no last use, so orders by last use fall back to updatedAt until a
// test fills it in.
VaultItem item(QString id, QString title, int updatedDaysAgo = 0) {
    VaultItem i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.createdAt = kNow.addDays(-100);
    i.updatedAt = kNow.addDays(-updatedDaysAgo);
    return i;
}

QStringList ids(const QList<const VaultItem*>& shown) {
    QStringList out;
    for (const auto* i : shown)
        out << i->id;
    return out;
}

// Needed where ids cannot tell rows apart, as when two vaults hold a row with the same id.
QStringList titles(const QList<const VaultItem*>& shown) {
    QStringList out;
    for (const auto* i : shown)
        out << i->title;
    return out;
}

// Runs the one-shot applyListQuery over its own rows. The result holds pointers, not copies, so
// leave items alone while a result is still being read.
struct Fixture {
    // The service gets a clock stopped at kNow, the same moment apply passes as the present, so
    // both judge a row's dates alike.
    VaultService service{std::make_shared<fakes::FakeClock>(kNow)};
    QList<VaultItem> items;
    // Leaving usage null means ranking without statistics, which is what the tests of plain
    // sorting want.
    QList<const VaultItem*> apply(ListQuery q, const UsageStatsService* usage = nullptr) {
        return applyListQuery(items, q, service, usage, kNow);
    }
};

}  // namespace

// The order is by first letter, then by the title's code units. "Apple" precedes "apple" because A
// (0x41) is below a (0x61). The Chinese title is filed under a letter by its pinyin (zhang), after
// "zebra", while "1Password" has no letter and goes to the "#" group at the end.
TEST(ItemListLogicTest, TitleSortPutsSymbolsLastAndComparesCodeUnits) {
    Fixture f;
    f.items = {item("digit", "1Password"), item("zed", "zebra"), item("upper", "Apple"),
               item("lower", "apple"),     item("han", "张三"),  item("b", "banana")};
    ListQuery q;
    EXPECT_EQ(ids(f.apply(q)), QStringList({"upper", "lower", "b", "zed", "han", "digit"}));
    // Reversing turns the whole list round, the "#" group included, so "1Password" now leads and
    // "Apple" is last.
    q.reversed = true;
    EXPECT_EQ(ids(f.apply(q)).first(), "digit");
    const auto entries = buildGroupedEntries(en, f.apply(q), ListSortMode::title, kNow);
    EXPECT_EQ(entries.first().header, "#");
    EXPECT_EQ(entries.last().item->id, "upper");
    // Short titles before longer ones that start with them; long shared beginnings decided by
    // what follows.
    f.items = {item("long2", "Bank of the North"), item("ba", "Ba"), item("bank", "Bank"),
               item("long1", "Bank of the East"),  item("b", "B"),   item("bankz", "Bankz")};
    // An empty query means the default order, here by title. A space (0x20) is below z, so both
    // "Bank of the" titles come before "Bankz", and E before N decides between those two.
    EXPECT_EQ(ids(f.apply({})), QStringList({"b", "ba", "bank", "long1", "long2", "bankz"}));
}

// Each row has one trait that sets it apart, so a wrong section or search rule shows up as one id
// too many or too few.
TEST(ItemListLogicTest, SectionsAndSearch) {
    Fixture f;
    VaultItem fav = item("fav", "Fav");
    fav.favorite = true;
    VaultItem trashed = item("trash", "Gone");
    trashed.deletedAt = kNow;
    VaultItem archived = item("arch", "Old");
    archived.archivedAt = kNow;
    VaultItem card = item("card", "Visa");
    card.kind = ItemKind::creditCard;
    VaultItem user = item("user", "Mail");
    user.username = "alice@example.com";
    f.items = {fav, trashed, archived, card, user};
    struct Case {
        SidebarSelection selection;
        QString query;
        // Ids that a search of deeper contents has found. They let a row in although its visible
        // text does not match the query.
        QSet<QString> deep;
        QStringList shown;
    };
    // The all section leaves out trashed and archived rows. "ALICE" finds the user name whatever
    // its case. "zzz" is in no row's text, so the card is listed purely because its id is among
    // the deep ones.
    const Case cases[] = {
        {SidebarSelection::of(SidebarSection::all), "", {}, {"fav", "user", "card"}},
        {SidebarSelection::of(SidebarSection::favorites), "", {}, {"fav"}},
        {SidebarSelection::of(SidebarSection::trash), "", {}, {"trash"}},
        {SidebarSelection::of(SidebarSection::archived), "", {}, {"arch"}},
        {SidebarSelection::categoryOf(ItemKind::creditCard), "", {}, {"card"}},
        {SidebarSelection::of(SidebarSection::all), "ALICE", {}, {"user"}},
        {SidebarSelection::of(SidebarSection::all), "zzz", {"card"}, {"card"}},
    };
    for (const auto& c : cases) {
        ListQuery q;
        q.selection = c.selection;
        q.query = c.query;
        q.deepIds = c.deep;
        q.sortMode = ListSortMode::title;
        QStringList got = ids(f.apply(q));
        QStringList want = c.shown;
        // Both sides are sorted because this table checks which rows are shown, not their order.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << sectionKey(c.selection).toStdString() << " "
                             << c.query.toStdString();
    }
}

TEST(ItemListLogicTest, UsageRankingWhileSearchingWithoutAChosenMode) {
    QTemporaryDir dir;
    auto clock = std::make_shared<fakes::FakeClock>(kNow);
    UsageStatsService usage(KeyValueStore::open(dir.path()), clock);
    // For each id, t is the time of last use in milliseconds and s the score at that time. A score
    // halves every 14 days: a keeps about 1.90 after a day, b about 1.9999 after a minute, c
    // exactly 2 after 28 days. That gives c, b, a.
    usage.readStored(QStringLiteral(R"({"a":{"t":%1,"s":2},"b":{"t":%2,"s":2},"c":{"t":%3,"s":8}})")
                         .arg(kNow.addDays(-1).toMSecsSinceEpoch())
                         .arg(kNow.addSecs(-60).toMSecsSinceEpoch())
                         .arg(kNow.addDays(-28).toMSecsSinceEpoch()));
    Fixture f;
    // These two have no statistics and tie at 0. n was used a day after m, so it comes first,
    // against title order, which shows that the tie is not settled by title.
    VaultItem m = item("m", "Site m"), n = item("n", "Site n");
    m.lastUsedAt = kNow.addDays(-2);
    n.lastUsedAt = kNow.addDays(-1);
    f.items = {item("a", "Site a"), item("b", "Site b"), item("c", "Site c"), m, n};
    // c: 8 halved twice = 2; b: 2 a minute ago; a: 2 a day ago. Without statistics the score is
    // 0, and equal scores go to the later use.
    ListQuery q;
    // All five titles contain the word, so the filter drops nothing and just the order is tested.
    q.query = "site";
    const auto ranked = f.apply(q, &usage);
    EXPECT_EQ(ids(ranked), QStringList({"c", "b", "a", "n", "m"}));
    EXPECT_TRUE(isRelevanceRanked(q));
    EXPECT_EQ(listEntries(en, ranked, q, kNow).size(), 5);  // no headers
    // A mode left unset and the same mode chosen by hand are different states: the choice turns
    // the usage ranking off.
    q.sortMode = ListSortMode::title;                       // even the default mode
    EXPECT_FALSE(isRelevanceRanked(q));
    EXPECT_EQ(ids(f.apply(q, &usage)), QStringList({"a", "b", "c", "m", "n"}));
    // Five rows plus one header, as all the titles begin with S.
    EXPECT_EQ(listEntries(en, f.apply(q, &usage), q, kNow).size(), 6);
}

TEST(ItemListLogicTest, ExpiringPutsExpiredFirstUntilAModeIsChosen) {
    Fixture f;
    VaultItem soon = item("soon", "Soon", 1);
    soon.flags.expiring = true;
    // This row changed four days before the other, so plain updatedAt order would put it last. It
    // carries both flags: it belongs to the expiring section and is also to be moved to the front.
    VaultItem gone = item("gone", "Gone", 5);
    gone.flags.expired = true;
    gone.flags.expiring = true;
    f.items = {soon, gone};
    ListQuery q;
    q.selection = SidebarSelection::of(SidebarSection::expiring);
    EXPECT_EQ(ids(f.apply(q)), QStringList({"gone", "soon"}));
    // updatedAt is already this section's default, so the order changes here just because a mode
    // is now set, which switches off the expired-first move.
    q.sortMode = ListSortMode::updatedAt;
    EXPECT_EQ(ids(f.apply(q)), QStringList({"soon", "gone"}));
}

TEST(ItemListLogicTest, TimeBucketsByLocalMidnight) {
    // One minute past midnight shows that calendar days count, not elapsed hours: 23:59 is two
    // minutes ago and already "Yesterday".
    const QDateTime justAfterMidnight(QDate(2026, 6, 15), QTime(0, 1));
    struct Case {
        QDateTime date;
        QString en, zh;
    };
    // Counted in days before 15 June: 1 is yesterday, 6 is still this week, 7 is this month, 29
    // (17 May) is still this month, 30 (16 May) is this year. A date in the future counts as
    // today. 31 December falls in another year and is "Earlier", though less than six months back.
    const Case cases[] = {
        {QDateTime(QDate(2026, 6, 14), QTime(23, 59)), "Yesterday", "昨天"},
        {QDateTime(QDate(2026, 6, 20), QTime(9, 0)), "Today", "今天"},
        {QDateTime(QDate(2026, 6, 15), QTime(0, 0)), "Today", "今天"},
        {QDateTime(QDate(2026, 6, 9), QTime(12, 0)), "This week", "本周"},
        {QDateTime(QDate(2026, 6, 8), QTime(12, 0)), "This month", "本月"},
        {QDateTime(QDate(2026, 5, 17), QTime(12, 0)), "This month", "本月"},
        {QDateTime(QDate(2026, 5, 16), QTime(12, 0)), "This year", "今年"},
        {QDateTime(QDate(2026, 1, 2), QTime(12, 0)), "This year", "今年"},
        {QDateTime(QDate(2025, 12, 31), QTime(12, 0)), "Earlier", "更早"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeBucket(en, c.date, justAfterMidnight), c.en)
            << c.date.toString().toStdString();
        EXPECT_EQ(timeBucket(zh, c.date, justAfterMidnight), c.zh);
    }
}

// The precomputed bucket edges answer as timeBucket does, hour by hour around both clock
// changes of the year and the turn of the year.
TEST(ItemListLogicTest, PrecomputedBucketsAnswerAsTimeBucket) {
    // Looking back 45 days, the first three cross the March clock change, the next two the October
    // one, and the last the turn of the year, where "This year" ends after two days.
    const QDateTime nows[] = {
        QDateTime(QDate(2026, 3, 30), QTime(0, 30)),  QDateTime(QDate(2026, 4, 5), QTime(10, 0)),
        QDateTime(QDate(2026, 4, 28), QTime(23, 50)), QDateTime(QDate(2026, 10, 26), QTime(0, 30)),
        QDateTime(QDate(2026, 11, 20), QTime(12, 0)), QDateTime(QDate(2027, 1, 3), QTime(0, 10))};
    for (const QDateTime& now : nows) {
        const TimeBuckets buckets(en, now);
        // Starts 30 hours in the future, to cover dates ahead of now, and runs past the 30-day
        // edge, the furthest one counted in days.
        for (int hours = -30; hours < 24 * 45; ++hours) {
            // From a now on the full hour, such as 10:00, the offsets 0 and 1 land on 00:00 and
            // 23:59, the two sides of a midnight edge.
            for (int minutes : {0, 1, 59}) {
                const QDateTime date = now.addSecs(-qint64(hours) * 3600 - qint64(minutes) * 60);
                // Steps are real seconds, so across a clock change the local hour shifts, and an
                // edge computed as a multiple of 24 hours would be an hour off. ASSERT ends the
                // test at the first mismatch, as one wrong edge could otherwise report a great
                // many of the 19,980 comparisons.
                ASSERT_EQ(buckets.of(date.toMSecsSinceEpoch()), timeBucket(en, date, now))
                    << "now " << now.toString().toStdString() << ", date "
                    << date.toString().toStdString();
            }
        }
    }
}

// One index kept while the list changes: a changed list is sorted anew, the same list is not,
// and every mode and direction keeps its own order.
TEST(ItemListLogicTest, AKeptIndexFollowsTheList) {
    Fixture f;
    // The ages make the two orders differ: by title a, b, c, by latest change a, c, b. An order
    // kept for one mode and handed out for the other would be noticed.
    f.items = {item("b", "Bravo", 3), item("a", "Alpha", 1), item("c", "Charlie", 2)};
    ListIndex index;
    index.setItems(f.items);
    ListQuery byTitle;
    ListQuery byChange;
    byChange.sortMode = ListSortMode::updatedAt;
    EXPECT_EQ(ids(index.apply(byTitle, f.service, nullptr, kNow)), QStringList({"a", "b", "c"}));
    EXPECT_EQ(ids(index.apply(byChange, f.service, nullptr, kNow)), QStringList({"a", "c", "b"}));
    byTitle.reversed = true;
    EXPECT_EQ(ids(index.apply(byTitle, f.service, nullptr, kNow)), QStringList({"c", "b", "a"}));
    byTitle.reversed = false;

    // A changed copy, so f.items stays as it was. Row a keeps its id but becomes "Zulu" and nine
    // days old, which moves it to the end of both orders, and d is new and changed at kNow.
    QList<VaultItem> next = f.items;
    next[1].title = "Zulu";
    next[1].updatedAt = kNow.addDays(-9);
    next.append(item("d", "Delta"));
    index.setItems(next);
    const auto shown = index.apply(byTitle, f.service, nullptr, kNow);
    EXPECT_EQ(ids(shown), QStringList({"b", "c", "d", "a"}));
    // The id alone would not show whether the pointer leads to the old row or the new one. The
    // title does.
    EXPECT_EQ(shown.last()->title, "Zulu");
    EXPECT_EQ(ids(index.apply(byChange, f.service, nullptr, kNow)),
              QStringList({"d", "c", "b", "a"}));
    const auto entries = index.entries(en, shown, byTitle, kNow);
    QStringList headers;
    for (const auto& e : entries)
        if (!e.item)
            headers << e.header;
    EXPECT_EQ(headers, QStringList({"B", "C", "D", "Z"}));
    // A search filters the kept order.
    ListQuery search = byTitle;
    // Without a chosen mode a search would be ranked by use. Setting title keeps the alphabetical
    // order, from which "l" drops just "Bravo".
    search.sortMode = ListSortMode::title;
    search.query = "l";
    EXPECT_EQ(ids(index.apply(search, f.service, nullptr, kNow)), QStringList({"c", "d", "a"}));
}

// The list the pane keeps while one keystroke follows another (it narrows the previous
// matches, keeps each row's prepared text across list changes and skips an unchanged query)
// against the rule worked out afresh for every query: the filter, the section's check, the
// mode's order, the usage ranking and the expired-first move.
TEST(ItemListLogicTest, AKeptIndexAnswersAsTheRuleWorkedOutAfresh) {
    QTemporaryDir dir;
    auto clock = std::make_shared<fakes::FakeClock>(kNow);
    UsageStatsService usage(KeyValueStore::open(dir.path()), clock);
    Fixture f;
    const QStringList words = {"GitHub", "gitlab",  "Ümlaut Bank", "银行账户", "招商 Bank",
                               "Mail",   "mailbox", "9lives",      "zed",      "Github Enterprise",
                               "ÇA VA",  "登录 git"};
    QString stored = QStringLiteral("{");
    // Traits are dealt out by different divisors so that they overlap in many combinations. Row 0
    // has nearly all of them at once, and row 221 (13 times 17) is both archived and trashed.
    for (int i = 0; i < 240; ++i) {
        VaultItem v = item(QStringLiteral("i%1").arg(i),
                           words[i % words.size()] + QStringLiteral(" %1").arg(i), i % 97);
        v.updatedAt = kNow.addSecs(-qint64(i) * 3607);  // no two times alike: one order is right
        v.createdAt = kNow.addSecs(-qint64(i) * 5113 - 999);
        // Every third row has no last use, so its place in that order must come from updatedAt.
        if (i % 3)
            v.lastUsedAt = kNow.addSecs(-qint64(i) * 4001 - 7);
        if (i % 4 == 0)
            v.username = QStringLiteral("User%1@Mail.example").arg(i);
        if (i % 5 == 0)
            v.subtitle = i % 10 ? QStringLiteral("Personal") : QString::fromUtf8("工作邮箱");
        if (i % 6 == 0)
            v.primaryUrl = QStringLiteral("https://git%1.example.org").arg(i % 4);
        if (i % 7 == 0)
            v.tags = {QStringLiteral("Work"), QStringLiteral("env:prod")};
        v.favorite = i % 8 == 0;
        v.aiReadable = i % 9 == 0;
        v.flags.expiring = i % 11 == 0;
        // 22 is a multiple of 11, so a row marked expired is also marked expiring.
        v.flags.expired = i % 22 == 0;
        if (i % 13 == 0)
            v.archivedAt = kNow.addDays(-1);
        if (i % 17 == 0)
            v.deletedAt = kNow.addDays(-2);
        v.kind = i % 19 == 0 ? ItemKind::secureNote : ItemKind::login;
        f.items << v;
        // Odd rows get no statistics and tie at score 0, so the ranking has to order them by last
        // use.
        if (i % 2 == 0)
            stored += QStringLiteral("\"i%1\":{\"t\":%2,\"s\":%3},")
                          .arg(i)
                          .arg(kNow.addSecs(-qint64(i) * 6007).toMSecsSinceEpoch())
                          .arg(1 + i % 5);
    }
    // The loop leaves a comma after the last entry, which JSON does not allow before the closing
    // brace.
    stored.chop(1);
    usage.readStored(stored + QStringLiteral("}"));

    // The reference answer: it goes from the rows to the ids in the plainest way and keeps nothing
    // between queries, so it cannot share a mistake that comes from kept state. The steps must
    // stay in this order, because each later one rearranges what the one before produced.
    const auto fresh = [&](const ItemRows& items, const ListQuery& q) {
        // Stays empty for the other sections, where the filter alone decides. These two also ask
        // the service about each row.
        std::function<bool(const VaultItem&)> check;
        if (q.selection.section == SidebarSection::aiReadable)
            check = [&](const VaultItem& v) { return f.service.isAiReadable(v); };
        if (q.selection.section == SidebarSection::expiring)
            check = [&](const VaultItem& v) { return f.service.isExpiring(v); };
        const VaultFilter filter = q.selection.toFilter(q.deepIds, q.query);
        QList<VaultItem> kept;
        for (const VaultItem& v : items) {
            if ((!check || check(v)) && filter.matches(v))
                kept << v;
        }
        const auto lastUse = [](const VaultItem& v) {
            return (v.lastUsedAt ? *v.lastUsedAt : v.updatedAt).toMSecsSinceEpoch();
        };
        const ListSortMode mode = effectiveSortMode(q);
        std::sort(kept.begin(), kept.end(), [&](const VaultItem& a, const VaultItem& b) {
            switch (mode) {
                case ListSortMode::title: {
                    const QString la = titleFirstLetter(a.title), lb = titleFirstLetter(b.title);
                    // "#" is 0x23, below A, so comparing the letters directly would put the symbol
                    // group first. It is therefore settled before the letters are compared.
                    if ((la == "#") != (lb == "#"))
                        return lb == "#";
                    return la != lb ? la < lb : a.title < b.title;
                }
                case ListSortMode::lastUsed:
                    return lastUse(a) > lastUse(b);
                case ListSortMode::updatedAt:
                    return a.updatedAt > b.updatedAt;
                case ListSortMode::createdAt:
                    return a.createdAt > b.createdAt;
            }
            return false;
        });
        // Comes before the ranking, so a reversed query still has its most used rows on top.
        // Reversal then shows just among rows that tie on both score and last use.
        if (q.reversed)
            std::reverse(kept.begin(), kept.end());
        if (isRelevanceRanked(q)) {
            const qint64 nowMs = kNow.toMSecsSinceEpoch();
            // Stable, so rows equal in both score and last use keep the mode's order.
            std::stable_sort(kept.begin(), kept.end(), [&](const VaultItem& a, const VaultItem& b) {
                const double sa = usage.scoreOf(a.id, nowMs), sb = usage.scoreOf(b.id, nowMs);
                return sa != sb ? sa > sb : lastUse(a) > lastUse(b);
            });
        }
        // Last, so that expired rows lead even over the ranking. Being stable, it keeps the order
        // inside both halves.
        if (q.selection.section == SidebarSection::expiring && !q.sortMode)
            std::stable_partition(kept.begin(), kept.end(),
                                  [&](const VaultItem& v) { return f.service.isExpired(v); });
        QStringList out;
        for (const VaultItem& v : kept)
            out << v.id;
        return out;
    };

    // Typed, extended, cut back, replaced, with spaces and capitals, pinyin and deep ids.
    const QStringList typed = {"g",    "gi",  "git",  "git ",  " GIT h", "gith", "gi",  "m",
                               "ma",   "mai", "mail", "mail.", "ü",      "üm",   "yin", "yinh",
                               "yh",   "zs",  "bank", "ba",    "ça",     "9",    "",    "work",
                               "work", "x",   "xq",   "e",     "en",     "ent"};
    const SidebarSelection sections[] = {SidebarSelection::of(SidebarSection::all),
                                         SidebarSelection::of(SidebarSection::favorites),
                                         SidebarSelection::of(SidebarSection::archived),
                                         SidebarSelection::of(SidebarSection::trash),
                                         SidebarSelection::of(SidebarSection::aiReadable),
                                         SidebarSelection::of(SidebarSection::expiring),
                                         SidebarSelection::categoryOf(ItemKind::secureNote)};
    // One index serves all 210 steps (7 sections of 30 texts), so whatever it keeps from one query
    // is there to spoil the next. A new index per step would test nothing of that.
    ListIndex index;
    ItemRows items = f.items;
    int step = 0;
    for (const SidebarSelection& selection : sections) {
        for (const QString& text : typed) {
            ListQuery q;
            q.selection = selection;
            q.query = text;
            // Every fifth step chooses a mode, going through the values 0 to 3 in turn: step 5
            // gives 1, step 10 gives 2, step 20 gives 0 again. The other steps leave it unset and
            // so reach the section's default and the usage ranking.
            if (step % 5 == 0)
                q.sortMode = ListSortMode(step / 5 % 4);
            q.reversed = step % 7 == 0;
            if (step % 3 == 0)
                q.deepIds = {QStringLiteral("i%1").arg(step % 240), QStringLiteral("i3")};
            // Happens at steps 4, 13, 22 and so on. The renamed row keeps its id and other fields,
            // so text prepared from its old title would give a wrong match.
            if (step % 9 == 4) {
                // The list changes under the query: one row replaced, one added.
                VaultItem renamed = items.at(step % items.size());
                renamed.title = QStringLiteral("Renamed git %1").arg(step);
                items.replace(step % items.size(), renamed);
                VaultItem added =
                    item(QStringLiteral("n%1").arg(step), QStringLiteral("Mail new %1").arg(step));
                // The rows built above lie at or before kNow, and each added row gets a later
                // second of its own, so no times coincide and one order stays right.
                added.updatedAt = added.createdAt = kNow.addSecs(step);
                items.append(added);
            }
            // Called at each step, also when nothing changed, so the index has to recognise for
            // itself whether its kept orders still hold.
            index.setItems(items);
            EXPECT_EQ(ids(index.apply(q, f.service, &usage, kNow)), fresh(items, q))
                << sectionKey(selection).toStdString() << " \"" << text.toStdString() << "\"";
            // Not reset between sections. 30 is no multiple of 7, so the reversed queries fall on
            // different texts in each section.
            ++step;
        }
    }
}

// The rows the deep search names are found by their ids: an id two vaults share lists both
// rows, and a new list is looked up anew (no row of the old one is named).
TEST(ItemListLogicTest, DeepIdsNameTheRowsOfTheListHeld) {
    Fixture f;
    // The same id as the first row but in another vault, which makes it a second row in its own
    // right.
    VaultItem work = item("same", "Gamma");
    work.vaultId = QStringLiteral("work");
    f.items = {item("same", "Alpha"), item("other", "Beta"), work};
    ListIndex index;
    index.setItems(f.items);
    ListQuery q;
    // No title contains this, so what is listed comes from the deep ids alone.
    q.query = QStringLiteral("hidden word");
    q.sortMode = ListSortMode::title;
    q.deepIds = {QStringLiteral("same")};
    EXPECT_EQ(titles(index.apply(q, f.service, nullptr, kNow)), QStringList({"Alpha", "Gamma"}));
    // Both rows are there through their id and not through their text.
    EXPECT_EQ(index.lastDeepOnlyCount(), 2);
    // An id without a row in the list is passed over and adds nothing.
    q.deepIds = {QStringLiteral("other"), QStringLiteral("gone")};
    EXPECT_EQ(titles(index.apply(q, f.service, nullptr, kNow)), QStringList({"Beta"}));

    ItemRows next = {item("other", "Delta"), item("new", "Epsilon")};
    index.setItems(next);
    // "same" had two rows in the previous list and has none in this one. A lookup table left from
    // before would still lead to them.
    q.deepIds = {QStringLiteral("same"), QStringLiteral("new")};
    EXPECT_EQ(titles(index.apply(q, f.service, nullptr, kNow)), QStringList({"Epsilon"}));
}

// Grouping does not sort: it starts a header whenever the letter differs from the row before. The
// order A, B, A therefore gives three headers, and rows must arrive already sorted if each letter
// is to appear once.
TEST(ItemListLogicTest, GroupsRepeatWhenKeysComeBack) {
    VaultItem a = item("a", "A"), b = item("b", "B"), a2 = item("a2", "Again");
    const QList<const VaultItem*> order = {&a, &b, &a2};
    QStringList headers;
    for (const auto& e : buildGroupedEntries(en, order, ListSortMode::title, kNow))
        if (!e.item)
            headers << e.header;
    EXPECT_EQ(headers, QStringList({"A", "B", "A"}));
}

// A row counts as found only by the deep search when its id is named and its visible text does not
// match. "bank" is in the title and "example" in the URL, so both are ordinary matches. A blank
// query matches nothing deep.
TEST(ItemListLogicTest, DeepOnlyMatchesAndLabels) {
    VaultItem i = item("x", "Bank");
    i.urls = {"https://bank.example"};
    EXPECT_TRUE(matchedOnlyDeep(i, "secret", {"x"}));
    EXPECT_FALSE(matchedOnlyDeep(i, "bank", {"x"}));
    EXPECT_FALSE(matchedOnlyDeep(i, "example", {"x"}));
    EXPECT_FALSE(matchedOnlyDeep(i, "secret", {}));
    EXPECT_FALSE(matchedOnlyDeep(i, "  ", {"x"}));
    EXPECT_EQ(countLabel(en, 1, ListSortMode::title), "1 item · By title");
    EXPECT_EQ(countLabel(en, 3, ListSortMode::lastUsed), "3 items · Last used");
    EXPECT_EQ(countLabel(zh, 3, ListSortMode::createdAt), "3 个条目,创建时间排序");
    // What an unset mode stands for depends on the section.
    EXPECT_EQ(defaultSortMode(SidebarSection::recent), ListSortMode::lastUsed);
    EXPECT_EQ(defaultSortMode(SidebarSection::expiring), ListSortMode::updatedAt);
    EXPECT_EQ(sectionKey(SidebarSelection::categoryOf(ItemKind::creditCard)),
              "category:creditCard");
    EXPECT_EQ(sortModeFromValue("updatedAt"), ListSortMode::updatedAt);
}

TEST(ItemListPaneRulesTest, SelectionKeepingAndArrowKeys) {
    const QStringList shown = {"a", "b", "c"};
    const ItemRows rows = {item("a", "Alpha"), item("b", "Beta"), item("c", "Cobalt")};
    const QList<const VaultItem*> items = {&rows[0], &rows[1], &rows[2]};
    // The first id is kept if it is listed, then the second is tried, then the first row is taken.
    // An empty list gives no selection.
    EXPECT_EQ(autoSelectTarget(QString("b"), QString("c"), items), QString("b"));
    EXPECT_EQ(autoSelectTarget(QString("z"), QString("c"), items), QString("c"));
    EXPECT_EQ(autoSelectTarget(QString("z"), QString("y"), items), QString("a"));
    EXPECT_EQ(autoSelectTarget(QString("z"), std::nullopt, {}), std::nullopt);
    // A new selection is needed when the current one is missing or not listed, but not when there
    // is nothing to select.
    EXPECT_TRUE(needsReselect(std::nullopt, items));
    EXPECT_FALSE(needsReselect(std::nullopt, {}));
    EXPECT_TRUE(needsReselect(QString("z"), items));
    // With nothing selected, down enters at the first row and up at the last. At either end the
    // result is empty: the selection does not wrap round.
    EXPECT_EQ(moveSelectionTarget(shown, std::nullopt, 1), QString("a"));
    EXPECT_EQ(moveSelectionTarget(shown, std::nullopt, -1), QString("c"));
    EXPECT_EQ(moveSelectionTarget(shown, QString("c"), 1), std::nullopt);
    EXPECT_EQ(moveSelectionTarget(shown, QString("a"), -1), std::nullopt);
    EXPECT_EQ(moveSelectionTarget(shown, QString("a"), 1), QString("b"));
}

// Rows by id: the first lookups after a new list scan it, later ones read a table; both must
// give each item's row (headers counted) and -1 for an id not listed.
TEST(ItemListPaneRulesTest, ModelFindsEachItemsRow) {
    const ItemRows rows = {item("a", "Alpha"), item("b", "Beta"), item("c", "Cobalt")};
    ItemListModel model;
    const auto check = [&](const QList<std::pair<QString, int>>& expected) {
        // Asking for the four ids three times makes twelve lookups on one list, so that both ways
        // of finding a row are used on the same ids.
        for (int round = 0; round < 3; ++round) {
            for (const auto& [id, row] : expected)
                EXPECT_EQ(model.rowOf(id), row) << id.toStdString() << " round " << round;
        }
    };
    // An entry is either a header with a null item or an item with an empty header. The headers
    // take rows 0, 2 and 4, which puts the items at 1, 3 and 5.
    model.setEntries(rows, {{"A", nullptr},
                            {{}, &rows.at(0)},
                            {"B", nullptr},
                            {{}, &rows.at(1)},
                            {"C", nullptr},
                            {{}, &rows.at(2)}});
    check({{"a", 1}, {"b", 3}, {"c", 5}, {"x", -1}});
    // Another order without headers: the rows asked for before are found where they are now.
    model.setEntries(rows, {{{}, &rows.at(2)}, {{}, &rows.at(0)}, {{}, &rows.at(1)}});
    check({{"c", 0}, {"a", 1}, {"b", 2}, {"x", -1}});
}

TEST(ItemListPaneRulesTest, EmptyStates) {
    const auto all = SidebarSelection::of(SidebarSection::all);
    // A query decides the text before the section does. Without one, an empty vault (the flag is
    // false) gives the same invitation to add an item in any section, here even in favorites. The
    // section's own wording comes last.
    EXPECT_EQ(emptyStateFor(en, all, true, "x").title, "No matching items");
    const auto first =
        emptyStateFor(en, SidebarSelection::of(SidebarSection::favorites), false, "");
    EXPECT_EQ(first.title, "Your vault is empty");
    EXPECT_TRUE(first.addFirstItem);
    EXPECT_EQ(emptyStateFor(en, SidebarSelection::of(SidebarSection::favorites), true, "").title,
              "No favorites yet");
    EXPECT_EQ(emptyStateFor(zh, SidebarSelection::of(SidebarSection::trash), true, "").title,
              "回收站是空的");
    EXPECT_EQ(emptyStateFor(en, SidebarSelection::categoryOf(ItemKind::passport), true, "").title,
              "No items in Passport yet");
    EXPECT_EQ(emptyStateFor(zh, SidebarSelection::categoryOf(ItemKind::passport), true, "").title,
              "护照下还没有条目");
    EXPECT_EQ(emptyStateFor(en, all, true, "").message, std::nullopt);
}

TEST(ItemTileTextTest, Subtitles) {
    // Each setup starts from a fresh row with just an id, a title and dates. Rows whose setup sets
    // no kind are treated as logins.
    struct Case {
        const char* name;
        std::function<void(VaultItem&)> setup;
        QString subtitle;
    };
    // Exactly the longest note text shown whole, so one more character crosses the limit.
    const QString fifty(50, QLatin1Char('n'));
    const Case cases[] = {
        {"stored subtitle wins",
         [](VaultItem& i) {
             i.subtitle = "stored";
             i.username = "u";
         },
         "stored"},
        {"login username",
         [](VaultItem& i) {
             i.username = "bob";
             i.primaryUrl = "a.example";
         },
         "bob"},
        {"login empty username",
         [](VaultItem& i) {
             // A user name that is set but empty is not the same as none: the subtitle stays empty
             // and does not fall back to the URL.
             i.username = "";
             i.primaryUrl = "a.example";
         },
         ""},
        {"login no username", [](VaultItem& i) { i.primaryUrl = "a.example"; }, "a.example"},
        {"note 51",
         [&](VaultItem& i) {
             // The first line has 51 characters, so it is cut to 50 and given an ellipsis. The
             // second line is not used.
             i.kind = ItemKind::secureNote;
             i.notes = fifty + "x\nsecond";
         },
         fifty + "…"},
        {"note 50",
         [&](VaultItem& i) {
             i.kind = ItemKind::secureNote;
             i.notes = fifty;
         },
         fifty},
        {"card",
         [](VaultItem& i) {
             // Of a longer number just the last four digits are shown, after four dots.
             i.kind = ItemKind::creditCard;
             i.extra = {{"number", "4111111111111111"}};
         },
         "••••1111"},
        {"card short",
         [](VaultItem& i) {
             // Three digits are too few to mask and appear as they are. The holder's name goes in
             // front.
             i.kind = ItemKind::creditCard;
             i.extra = {{"cardholder", "Ann"}, {"number", "123"}};
         },
         "Ann · 123"},
        {"database host",
         [](VaultItem& i) {
             i.kind = ItemKind::database;
             i.extra = {{"host", "db"}};
         },
         "db"},
        {"database name",
         [](VaultItem& i) {
             i.kind = ItemKind::database;
             i.extra = {{"db_name", "prod"}, {"host", "db"}};
         },
         "prod @ db"},
        {"custom",
         [](VaultItem& i) {
             // A password field shows its label and four dots. The value here is one character
             // long, so the dots do not give away its length.
             i.kind = ItemKind::customItem;
             i.customFields = {{"PIN", CustomFieldType::password, "1", 0}};
         },
         "PIN: ••••"},
    };
    for (const auto& c : cases) {
        VaultItem i = item("x", "Title");
        c.setup(i);
        EXPECT_EQ(tileSubtitle(en, i, false), c.subtitle) << c.name;
    }
    VaultItem i = item("x", "Title");
    i.subtitle = "stored";
    // With the deep-match flag set, the explanation replaces even a stored subtitle, which
    // otherwise comes before all else.
    EXPECT_EQ(tileSubtitle(en, i, true), "Matched in notes or field contents");
    i.tags = {"project:web", "env:prod", "plain"};
    // Tags with a project: or env: prefix are skipped, so the third one is returned.
    EXPECT_EQ(plainTag(i), QString("plain"));
    // Four characters are the most that come back unmasked.
    EXPECT_EQ(maskTail("1234"), "1234");
}

// A row's second line: the reminder's state in its colour first (the list reads the real
// clock), then the project label after its folder icon, then the subtitle.
TEST(ItemListRowTest, TheSecondLineShowsTheReminderStateInItsColour) {
    QWidget view;
    // The delegate takes its language and colours from the view it is given, so the texts must be
    // installed there before a row is asked for.
    installAppLocalizations(&view, AppLocale::en);
    const VeltoColorScheme& c = velto(&view);
    ItemRowDelegate rows;
    const QDateTime now = QDateTime::currentDateTime();
    // The reminder falls at nine o'clock on its day, but days are counted by date: zero days reads
    // "Due today" at whatever hour the test runs. With 30 days of lead time, 1 day ahead is shown
    // and 90 is not.
    const auto due = [&](int days) {
        VaultItem i = item("r", "Passport");
        i.kind = ItemKind::passport;
        i.reminderDueAt = QDateTime(now.date().addDays(days), QTime(9, 0));
        i.reminderLeadDays = 30;
        return i;
    };
    struct Case {
        VaultItem item;
        QString text;
        QColor color;
    };
    VaultItem expired = item("e", "Card");
    expired.flags.expired = true;
    VaultItem expiring = item("s", "Card");
    expiring.flags.expiring = true;
    // A copy of the expired row, so the ignore mark is the one difference and must be what empties
    // the line.
    VaultItem ignored = expired;
    ignored.watchtowerIgnored = true;
    const QList<Case> cases = {
        {due(1), "Due in 1 days", c.warning},   {due(0), "Due today", c.warning},
        {due(-2), "2 days overdue", c.danger},  {expired, "Expired", c.danger},
        {expiring, "Expiring soon", c.warning},
    };
    for (const Case& k : cases) {
        const auto parts = rows.secondLineParts(&view, k.item);
        // Stops here if there are no parts, because first() may not be called on an empty list.
        ASSERT_FALSE(parts.isEmpty()) << k.text.toStdString();
        EXPECT_EQ(parts.first().text, k.text);
        EXPECT_EQ(parts.first().color, std::optional<QColor>(k.color)) << k.text.toStdString();
    }
    EXPECT_TRUE(rows.secondLineParts(&view, ignored).isEmpty());
    // Outside its lead time a reminder shows nothing yet.
    EXPECT_TRUE(rows.secondLineParts(&view, due(90)).isEmpty());

    VaultItem project = due(1);
    project.tags = {"project:shop"};
    project.subtitle = "E1234";
    const auto parts = rows.secondLineParts(&view, project);
    // The size is asserted because the lines below index all three parts.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_FALSE(parts[0].folder);
    EXPECT_TRUE(parts[1].folder);
    EXPECT_EQ(parts[1].text, "shop");
    // Without a colour of its own, a part is left to the row's normal text colour. Here the
    // reminder is the part that brings one.
    EXPECT_FALSE(parts[1].color.has_value());
    EXPECT_EQ(parts[2].text, "E1234");
    EXPECT_EQ(rows.secondLine(&view, project), "Due in 1 days · shop · E1234");
    // Installing again on the same view switches the language, and the same delegate must follow,
    // so it may not keep texts from earlier calls.
    installAppLocalizations(&view, AppLocale::zh);
    EXPECT_EQ(rows.secondLineParts(&view, due(1)).first().text, QString::fromUtf8("1 天后到期"));
}
