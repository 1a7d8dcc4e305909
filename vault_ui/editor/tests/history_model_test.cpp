// The history model: timeline order and bases, the fields of a version, diffs, field runs and
// putting one old field back.

#include <gtest/gtest.h>

#include "vault_ui/editor/history_model.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The model functions are called directly on small items built by hand, without a window or a
// vault. Versions are sorted into a timeline, each finds the version it is compared with, and the
// differences between two items become a list of changes. The same field keys, such as "password",
// "extra:expiry_month" and "custom:PIN", then serve to collect one field's history and to copy one
// old value into the current item.
const auto kEn = lookupAppLocalizations(AppLocale::en);

// The minute must be from 0 to 59, otherwise QTime is invalid.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 1, 1), QTime(10, minute));
}

// Nodes differ only in version, time and flags, so a test sees just the field differences it sets
// itself.
HistoryNode node(int version, int minute, std::optional<QString> alt = {}, bool current = false) {
    VaultItem item;
    item.id = "i";
    item.title = "T";
    item.version = version;
    return {version, at(minute), item, current, alt};
}

}  // namespace

TEST(HistoryModel, TimelineOrderAndBases) {
    // The list is shuffled on purpose. Among the entries numbered 3 the main one comes first,
    // although it was passed last, then a from 10:02 and b from 10:01.
    QList<HistoryNode> t = {node(3, 1, "b"), node(2, 0), node(3, 2, "a"), node(4, 5, {}, true),
                            node(3, 3)};
    sortHistoryTimeline(t);
    QStringList order;
    for (const auto& n : t)
        order << QString::number(n.version) + n.alt.value_or("");
    EXPECT_EQ(order, (QStringList{"4", "3", "3a", "3b", "2"}));
    // Version 3 occurs three times here, and the base of version 4 has to be the main one, not an
    // alternative.
    EXPECT_EQ(historyBaseOf(t, t[0])->version, 3);
    EXPECT_EQ(historyBaseOf(t, t[2])->version, 2);  // an alternative: its version minus one
    // Version 2 is the oldest entry, and version 1 isn't in the list, so it has no base.
    EXPECT_FALSE(historyBaseOf(t, t[4]).has_value());
    QList<HistoryNode> lone = {node(5, 0, "x")};
    EXPECT_FALSE(historyBaseOf(lone, lone[0]).has_value());
}

TEST(HistoryModel, DiffCountsWhiteSpaceButNotBlankVersusMissing) {
    VaultItem a;
    a.kind = ItemKind::creditCard;
    a.title = "Card";
    // Two blanks here and no username at all in b count as the same, so no change is listed, while
    // the single blank added to the title does count.
    a.username = "  ";
    a.extra = {{"expiry_year", "2028"}, {"passkey_rp", "x"}};
    VaultItem b = a;
    b.title = "Card ";
    b.username.reset();
    // Month and year are shown as one field under the month's key, so adding the month turns
    // "2028" into "3/2028" and gives one change, not two. The different passkey_rp isn't listed at
    // all, which is why the count stays at 3.
    b.extra = {{"expiry_month", "3"}, {"expiry_year", "2028"}, {"passkey_rp", "y"}};
    b.password = "pw";
    const auto changes = diffHistory(*kEn, a, b);
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0].key, "title");
    EXPECT_EQ(changes[0].kind, HistoryChangeKind::changed);
    EXPECT_EQ(changes[1].key, "password");
    EXPECT_EQ(changes[1].kind, HistoryChangeKind::added);
    EXPECT_TRUE(changes[1].secret);
    EXPECT_EQ(changes[2].key, "extra:expiry_month");
    EXPECT_EQ(changes[2].before, "2028");
    EXPECT_EQ(changes[2].after, "3/2028");
    EXPECT_EQ(historyFields(*kEn, a).last().value, "2028");  // the year alone
}

TEST(HistoryModel, FieldRunsAndRestores) {
    HistoryNode a = node(3, 3, {}, true), b = node(2, 2), c = node(1, 1);
    a.item.password = "x";
    b.item.password = "x";
    c.item.password = "y";
    // Neighbouring versions with an equal value form one run. Versions 3 and 2 both hold "x": the
    // run's time is that of version 2, where the value first appeared, while its item is the
    // newest, version 3.
    const auto runs = fieldHistory(*kEn, {a, b, c}, "password");
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].value, "x");
    EXPECT_EQ(runs[0].since, b.time);
    EXPECT_EQ(runs[0].item.version, 3);
    EXPECT_TRUE(runs[0].isCurrent);
    EXPECT_EQ(runs[1].value, "y");

    VaultItem current;
    current.kind = ItemKind::creditCard;
    current.urls = {"https://a"};
    current.extra = {{"expiry_year", "2030"}, {"cvv", "1"}};
    // Custom fields are found by name, and "PIN" occurs twice so that the test covers duplicates.
    current.customFields = {{"PIN", CustomFieldType::text, "1", 1},
                            {"Note", CustomFieldType::text, "n", 2},
                            {"PIN", CustomFieldType::text, "2", 3}};
    VaultItem source;
    source.urls = {"https://old", "https://old2"};
    source.extra = {{"expiry_month", "2"}, {"expiry_year", "2028"}};
    source.customFields = {{"PIN", CustomFieldType::password, "0", 5}};
    EXPECT_EQ(applyHistoryField(current, source, "url").urls, source.urls);
    // The expiry is restored as a pair, so the year goes from 2030 back to 2028 along with the
    // month. Other extra fields such as cvv stay.
    const VaultItem card = applyHistoryField(current, source, "extra:expiry_month");
    EXPECT_EQ(card.extra.value("expiry_month"), "2");
    EXPECT_EQ(card.extra.value("expiry_year"), "2028");
    EXPECT_EQ(card.extra.value("cvv"), "1");
    // An empty source has no expiry, and restoring that means removing it, year included.
    const VaultItem cleared = applyHistoryField(current, VaultItem{}, "extra:expiry_month");
    EXPECT_FALSE(cleared.extra.contains("expiry_year"));
    // Both current PIN fields give way to the one from the source, which leaves Note and the
    // restored PIN. The PIN takes order 1 and not the 5 it had in the source.
    const VaultItem pin = applyHistoryField(current, source, "custom:PIN");
    ASSERT_EQ(pin.customFields.size(), 2);
    EXPECT_EQ(pin.customFields[1].value, "0");
    EXPECT_EQ(pin.customFields[1].order, 1);
    // An unknown key leaves the item as it was.
    EXPECT_EQ(applyHistoryField(current, source, "nonsense"), current);
    EXPECT_EQ(applyHistoryField(current, source, "password").password, "");
}

// Extra fields outside the kind's own are named as the detail names them, in the UI language,
// and kept secret where the detail masks them.
TEST(HistoryModel, OtherExtraFieldsAreNamedAndMaskedAsTheDetailDoes) {
    const auto zh = lookupAppLocalizations(AppLocale::zh);
    VaultItem item;
    item.kind = ItemKind::sshKey;
    item.title = "Deploy";
    item.extra.insert("public_key", "ssh-ed25519 AAAA");
    item.extra.insert("fingerprint", "SHA256:abc");
    item.extra.insert("db_type", "postgres");
    // A bank field on an SSH key item shows that masking follows the field's key and not the
    // item's kind.
    item.extra.insert("routing_number", "021000021");
    struct Want {
        const char* key;
        const char* en;
        const char* zh;
        bool monospace;
        bool secret;
    };
    const Want wants[] = {{"extra:public_key", "Public key", "公钥", true, false},
                          {"extra:fingerprint", "Fingerprint", "指纹", true, false},
                          {"extra:db_type", "Type", "类型", false, false},
                          {"extra:routing_number", "Routing number", "路由号", true, true}};
    const auto en = historyFields(*kEn, item);
    const auto cn = historyFields(*zh, item);
    for (const Want& w : wants) {
        // The pointer returned points into the list passed in, so en and cn have to stay alive,
        // unchanged, for the whole loop.
        const auto find = [&](const QList<HistoryField>& fields) -> const HistoryField* {
            for (const HistoryField& f : fields)
                if (f.key == QLatin1String(w.key))
                    return &f;
            return nullptr;
        };
        const HistoryField* e = find(en);
        const HistoryField* c = find(cn);
        // ASSERT is needed here, since the pointers are dereferenced just below.
        ASSERT_NE(e, nullptr) << w.key;
        ASSERT_NE(c, nullptr) << w.key;
        EXPECT_EQ(e->label, QString::fromUtf8(w.en)) << w.key;
        EXPECT_EQ(c->label, QString::fromUtf8(w.zh)) << w.key;
        EXPECT_EQ(e->monospace, w.monospace) << w.key;
        EXPECT_EQ(e->secret, w.secret) << w.key;
    }
}
