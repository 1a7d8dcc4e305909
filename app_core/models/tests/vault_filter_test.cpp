/*
 * Runs vault filters over small fixed item lists and compares the ids that pass, in list order.
 * The switches first choose a section (live, archive or trash) and narrow it, then the query has
 * to match the item's text, its pinyin or a deep-search id. Most tests go through matching(),
 * which also requires the prepared matcher and the direct matches() call to agree on each item.
 */
#include <gtest/gtest.h>

#include "app_core/models/tests/local_zone.h"
#include "app_core/models/vault_filter.h"

using namespace tessaro;
using tessaro::tests::local;

namespace {

// The id doubles as the expected output. The title is the same neutral word for all, so in the
// switch tests no item stands out by its text.
VaultItem item(QString id, ItemKind kind = ItemKind::login) {
    VaultItem i{.id = std::move(id), .kind = kind, .title = "Title"};
    i.createdAt = i.updatedAt = local(2024, 1, 1);
    return i;
}

// Each member differs from a plain login in just what one or two switches look at, so a wrong id
// in a result points at the switch that failed.
struct Items {
    VaultItem live = item("live");
    VaultItem archived = [] {
        auto i = item("archived");
        i.archivedAt = local(2024, 2, 1);
        return i;
    }();
    VaultItem trashed = [] {
        auto i = item("trashed");
        i.deletedAt = local(2024, 2, 1);
        return i;
    }();
    // Carries both times: it has to appear in the trash and stay out of the archive, which shows
    // that deletion outranks archiving.
    VaultItem archivedTrashed = [] {
        auto i = item("archivedTrashed");
        i.archivedAt = local(2024, 2, 1);
        i.deletedAt = local(2024, 2, 2);
        return i;
    }();
    VaultItem passkey = [] {
        auto i = item("passkey", ItemKind::customItem);
        i.tags = {"passkey"};
        return i;
    }();
    VaultItem archivedNote = [] {
        auto i = item("archivedNote", ItemKind::secureNote);
        i.archivedAt = local(2024, 2, 1);
        return i;
    }();
    VaultItem favoriteTotp = [] {
        auto i = item("favoriteTotp");
        i.favorite = true;
        i.totp = "JBSWY3DPEHPK3PXP";
        return i;
    }();
    // A present but empty secret. The item passes favoritesOnly and must fail hasTotp, so testing
    // the optional for a value is not enough.
    VaultItem emptyTotp = [] {
        auto i = item("emptyTotp");
        i.favorite = true;
        i.totp = "";
        return i;
    }();

    // Results keep this order, and the expected lists rely on it; moving an entry here means
    // reordering them as well.
    QList<VaultItem> all() const {
        return {live,    archived,     trashed,      archivedTrashed,
                passkey, archivedNote, favoriteTotp, emptyTotp};
    }
};

QStringList matching(const VaultFilter& f, const QList<VaultItem>& items) {
    QStringList ids;
    const auto m = f.matcher();
    for (const auto& i : items) {
        // The matcher is built once from the filter and reused for the whole list, so it could
        // drift from matches(); this catches a rule changed in one of them.
        EXPECT_EQ(m(i), f.matches(i)) << "matcher and matches agree";
        if (m(i))
            ids << i.id;
    }
    return ids;
}

// Trash and archive take precedence over passkeysOnly, which is ignored there. A kind does narrow
// the archive: secureNote leaves archivedNote out of the two archived items. A query of spaces
// behaves like no query.
TEST(VaultFilterTest, Sections) {
    const Items s;
    struct Case {
        const char* what;
        VaultFilter f;
        QStringList want;
    } cases[] = {
        {"defaults: live and not archived", {}, {"live", "passkey", "favoriteTotp", "emptyTotp"}},
        {"trash, archived ones too", {.trash = true}, {"trashed", "archivedTrashed"}},
        {"trash ignores the passkey switch",
         {.trash = true, .passkeysOnly = true},
         {"trashed", "archivedTrashed"}},
        {"archive", {.archived = true}, {"archived", "archivedNote"}},
        {"archive ignores the passkey switch",
         {.archived = true, .passkeysOnly = true},
         {"archived", "archivedNote"}},
        {"passkeys", {.passkeysOnly = true}, {"passkey"}},
        {"favourites", {.favoritesOnly = true}, {"favoriteTotp", "emptyTotp"}},
        {"a non-empty TOTP secret", {.hasTotp = true}, {"favoriteTotp"}},
        {"one kind in the archive",
         {.archived = true, .kind = ItemKind::secureNote},
         {"archivedNote"}},
        {"a query of spaces", {.query = "   "}, {"live", "passkey", "favoriteTotp", "emptyTotp"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.f, s.all()), c.want) << c.what;
}

// The query is trimmed, lower-cased and sought as one substring of the item's parts joined by
// single spaces. "hub work" matches because the title and subtitle give "github work account", and
// "dev open" spans two tags. Spaces inside the query are not collapsed, so two of them find
// nothing.
TEST(VaultFilterTest, QueryText) {
    VaultItem a = item("a");
    a.title = "GitHub";
    a.subtitle = "work account";
    a.username = "alice@example.com";
    a.primaryUrl = "github.com";
    a.tags = {"dev", "Open-Source"};
    struct Case {
        QString query;
        bool match;
    } cases[] = {
        {"github", true},
        {"  GITHUB  ", true},
        {"work acc", true},
        {"ALICE@", true},
        {"github.com", true},
        {"SOURCE", true},
        {"n-sou", true},
        {"hub work", true},  // across parts
        {"alice@example.com github", true},
        {"github  work", false},  // two spaces
        {"gitlab", false},
        {"dev open", true},
    };
    for (const auto& c : cases) {
        VaultFilter f{.query = c.query};
        EXPECT_EQ(f.matches(a), c.match) << c.query.toStdString();
    }
}

TEST(VaultFilterTest, NonAsciiTextIsLowerCasedToo) {
    VaultItem a = item("a");
    a.title = "Ärger mit der BAHN";
    a.username = "İlkay";
    // Case folding must go beyond ASCII: "ÄRGER MIT" has to meet "Ärger mit". Lower-casing İ
    // yields an i plus a combining dot, so the last query carries that dot as well.
    for (const char* q : {"ärger", "ÄRGER MIT", "bahn", "i̇lkay"})
        EXPECT_TRUE((VaultFilter{.query = q}).matches(a)) << q;
    // Accents are kept, so a plain "a" does not stand for "ä".
    EXPECT_FALSE((VaultFilter{.query = "arger"}).matches(a));
}

// Chinese titles and subtitles can be found by initials or by full syllables. For the bank, the
// initials of both parts join as "zsyx xyk", so a query may run from the title into the subtitle.
TEST(VaultFilterTest, PinyinOfChineseTitles) {
    VaultItem bank = item("bank");
    bank.title = "招商银行";
    bank.subtitle = "信用卡";
    VaultItem wechat = item("wechat");
    wechat.title = "微信";
    VaultItem latin = item("latin");
    latin.title = "Zhao Shang";  // no Chinese: no pinyin text
    latin.subtitle = std::nullopt;
    const QList<VaultItem> items = {bank, wechat, latin};
    struct Case {
        QString query;
        QStringList want;
    } cases[] = {
        {"zsyx", {"bank"}},            // initials of the title
        {"zsyx xyk", {"bank"}},        // the subtitle follows after its space
        {"zhao shang yin", {"bank"}},  // full pinyin with the converter's spaces
        {"xin yong ka", {"bank"}},
        {"wx", {"wechat"}},
        {"WEI XIN", {"wechat"}},
        {"zhaoshang", {}},                  // without the spaces it is not the converter's text
        {"zhao shang", {"bank", "latin"}},  // the text match finds the Latin title
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(VaultFilter{.query = c.query}, items), c.want) << c.query.toStdString();
}

TEST(VaultFilterTest, DeepSearchIdsRescueOnlyWhatPassedTheSwitches) {
    const Items s;
    // No item contains this text, so a hit further down can come from the deep-search ids alone.
    VaultFilter f{.query = "no such text"};
    EXPECT_TRUE(matching(f, s.all()).isEmpty());
    // Three ids are supplied, but the archived and the trashed item are already out by the default
    // switches; an id replaces the text match, not the section.
    const VaultFilter deep = f.copyWith({"live", "archived", "trashed"});
    EXPECT_EQ(matching(deep, s.all()), QStringList{"live"});
}

TEST(VaultFilterTest, CopyWithReplacesOnlyTheDeepSearchIds) {
    const VaultFilter f{.favoritesOnly = true,
                        .hasTotp = true,
                        .kind = ItemKind::server,
                        .query = "db",
                        .deepMatchIds = {"x"}};
    const VaultFilter c = f.copyWith({"y", "z"});
    EXPECT_TRUE(c.favoritesOnly);
    EXPECT_TRUE(c.hasTotp);
    EXPECT_EQ(c.kind, ItemKind::server);
    EXPECT_EQ(c.query, "db");
    // The new set replaces the old one: "x" is gone rather than merged with "y" and "z".
    EXPECT_EQ(c.deepMatchIds, (QSet<QString>{"y", "z"}));
}

}  // namespace
