/*
 * Pins the behaviour of vault items and the value types around them: name tables, defaults,
 * partial updates, passkey detection, reminder dates, access levels, history order and equality.
 * Updates go through copyWith, where a field can be left out, set or cleared, and comparing whole
 * items shows that nothing else moved. Reminder checks receive "now" as an argument, and their
 * expected values assume a zone that enters summer time on 31 March 2024.
 */
#include <gtest/gtest.h>

#include "app_core/models/tests/local_zone.h"
#include "app_core/models/vault_item.h"

using namespace tessaro;
using tessaro::tests::local;

namespace {

// Each kind has two spellings, one with underscores and one in the style of the enumerator, such
// as secure_note and secureNote. Each spelling has its own pair of functions and both have to lead
// back to the same kind.
TEST(ItemKindTest, NamesBothWays) {
    const std::pair<ItemKind, const char*> table[] = {
        {ItemKind::login, "login"},
        {ItemKind::password, "password"},
        {ItemKind::secureNote, "secure_note"},
        {ItemKind::creditCard, "credit_card"},
        {ItemKind::identity, "identity"},
        {ItemKind::wifi, "wifi"},
        {ItemKind::apiToken, "api_token"},
        {ItemKind::database, "database"},
        {ItemKind::server, "server"},
        {ItemKind::sshKey, "ssh_key"},
        {ItemKind::softwareLicense, "software_license"},
        {ItemKind::bankAccount, "bank_account"},
        {ItemKind::passport, "passport"},
        {ItemKind::driverLicense, "driver_license"},
        {ItemKind::emailAccount, "email_account"},
        {ItemKind::membership, "membership"},
        {ItemKind::rewardProgram, "reward_program"},
        {ItemKind::customItem, "custom_item"},
        {ItemKind::project, "project"},
    };
    // ASSERT rather than EXPECT, because the loop indexes kAllItemKinds by the table's size and
    // must not run past its end. It also fails when a kind is added without a row here.
    ASSERT_EQ(std::size(table), kAllItemKinds.size());
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(kAllItemKinds[i], table[i].first) << "declaration order";
        EXPECT_EQ(itemKindName(table[i].first), table[i].second);
        EXPECT_EQ(itemKindFromName(table[i].second), table[i].first);
        EXPECT_EQ(itemKindFromValueName(itemKindValueName(table[i].first)), table[i].first);
    }
    EXPECT_EQ(itemKindValueName(ItemKind::secureNote), "secureNote");
}

// Stored names must match exactly; capitals, a leading space or the enumerator spelling all end as
// customItem, so reading an unfamiliar name still produces a usable kind.
TEST(ItemKindTest, UnknownNamesReadAsCustomItem) {
    for (const char* name : {"", "Login", "secureNote", "note", "custom", " login"}) {
        EXPECT_EQ(itemKindFromName(name), ItemKind::customItem) << name;
    }
    // The enumerator-style reader reports failure with an empty optional, so its callers can tell
    // an unknown name from a real customItem.
    EXPECT_FALSE(itemKindFromValueName("secure_note").has_value());
}

TEST(VaultItemTest, ANewItemHasTheDocumentedDefaults) {
    const VaultItem item{.id = "a", .kind = ItemKind::login, .title = "GitHub"};
    EXPECT_EQ(item.version, 1);
    EXPECT_EQ(item.flags, SecurityFlags{});
    EXPECT_TRUE(item.urls.isEmpty());
    EXPECT_TRUE(item.isLive());
    EXPECT_FALSE(item.isArchived());
    // Both times must come from one reading of the clock; two separate readings could differ by a
    // millisecond.
    EXPECT_EQ(item.createdAt, item.updatedAt);
    // This depends on the real clock, so a minute of slack keeps a slow run from failing.
    EXPECT_LE(qAbs(item.createdAt.msecsTo(QDateTime::currentDateTime())), 60'000);
}

// Fills the optional fields that the copyWith tests try to keep or clear, since clearing an empty
// field would prove nothing. It is both archived and deleted for the same reason. The update time
// lies in 2023, so a copy that stamped the current time would show up.
VaultItem sample() {
    VaultItem i;
    i.id = "item-1";
    i.kind = ItemKind::login;
    i.title = "GitHub";
    i.subtitle = "alice";
    i.username = "alice";
    i.password = "hunter22";
    i.notes = "old notes";
    i.primaryUrl = "github.com";
    i.reminderDueAt = local(2024, 5, 1, 9);
    i.reminderLeadDays = 7;
    i.reminder =
        ItemReminder{.kind = ReminderKind::expiry, .dueAt = local(2024, 5, 1, 9), .leadDays = 7};
    i.archivedAt = local(2024, 1, 2);
    i.deletedAt = local(2024, 1, 3);
    i.createdAt = local(2023, 1, 1);
    i.updatedAt = local(2023, 6, 1);
    i.version = 7;
    i.vaultId = "v1";
    i.attachments = {AttachmentMeta{"att", "a.txt", "text/plain", 3}};
    return i;
}

TEST(VaultItemCopyWithTest, NamedFieldsChangeAndEverythingElseStays) {
    const VaultItem old = sample();
    const VaultItem n = old.copyWith({.title = "GitHub Work", .username = "bob", .favorite = true});
    EXPECT_EQ(n.title, "GitHub Work");
    EXPECT_EQ(n.username, "bob");
    EXPECT_TRUE(n.favorite);
    // Starts from the old item and repeats the three named changes; comparing whole items then
    // catches any other field that copyWith touched, including an automatic rise of version.
    VaultItem expected = old;
    expected.title = n.title;
    expected.username = n.username;
    expected.favorite = true;
    EXPECT_EQ(n, expected);  // updatedAt, version, id, subtitle, ... untouched
}

// A change has three forms: an empty optional means not mentioned and keeps the old value, a value
// replaces it, and kClear removes it. Confusing the first with the last would wipe data whenever a
// caller passes on an optional that happens to be empty.
TEST(VaultItemCopyWithTest, AbsentKeepsAndClearRemoves) {
    const VaultItem old = sample();
    struct Case {
        const char* what;
        VaultItemChanges changes;
        // Each row brings its own check on the copied item, as the rows look at different fields.
        std::function<bool(const VaultItem&)> holds;
    } cases[] = {
        {"absent archive time keeps it",
         {.archivedAt = std::optional<QDateTime>()},
         [](const VaultItem& i) { return i.archivedAt == local(2024, 1, 2); }},
        {"absent password keeps it",
         {.password = std::optional<QString>()},
         [](const VaultItem& i) { return i.password == "hunter22"; }},
        {"clear removes notes", {.notes = kClear}, [](const VaultItem& i) { return !i.notes; }},
        {"clear removes the archive time",
         {.archivedAt = kClear},
         [](const VaultItem& i) { return !i.archivedAt; }},
        {"clear takes the item out of the trash",
         {.deletedAt = kClear},
         [](const VaultItem& i) { return i.isLive() && i.isArchived(); }},
        {"clearReminder wins over a new due time",
         {.reminderDueAt = local(2025, 1, 1), .reminderLeadDays = 3, .clearReminder = true},
         [](const VaultItem& i) { return !i.reminderDueAt && !i.reminderLeadDays && !i.reminder; }},
        {"a reminder due time alone keeps the reminder rule",
         {.reminderDueAt = local(2025, 1, 1)},
         [](const VaultItem& i) {
             // The due time and the reminder rule are separate fields: moving the first leaves the
             // second in place. clearReminder, in contrast, removes the due time, the lead days
             // and the rule together, even when new values come with it.
             return i.reminderDueAt == local(2025, 1, 1) && i.reminder.has_value();
         }},
        {"version and update time only when named",
         {.updatedAt = local(2024, 2, 2), .version = 9},
         [](const VaultItem& i) { return i.version == 9 && i.updatedAt == local(2024, 2, 2); }},
        {"project can be cleared",
         {.project = kClear},
         [](const VaultItem& i) { return !i.project; }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(old.copyWith(c.changes))) << c.what;
}

// A passkey needs both the customItem kind and the exact lower-case tag. The extra field alone
// makes nothing a passkey, and a passkey without that field is still one.
TEST(VaultItemTest, Passkeys) {
    struct Case {
        ItemKind kind;
        QStringList tags;
        ExtraFields extra;
        bool passkey;
        std::optional<QString> rpId;
    } cases[] = {
        {ItemKind::customItem,
         {"work", "passkey"},
         {{"passkey_rp_id", "github.com"}},
         true,
         "github.com"},
        {ItemKind::customItem, {"passkey"}, {}, true, std::nullopt},
        {ItemKind::customItem, {"Passkey"}, {{"passkey_rp_id", "x"}}, false, std::nullopt},
        {ItemKind::login, {"passkey"}, {{"passkey_rp_id", "github.com"}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        VaultItem i{.id = "p", .kind = c.kind, .title = "t"};
        i.tags = c.tags;
        i.extra = c.extra;
        EXPECT_EQ(i.isPasskey(), c.passkey) << c.tags.join(',').toStdString();
        // The id is given out for real passkeys only: the login row holds "github.com" in its
        // extra fields and still has to answer std::nullopt.
        EXPECT_EQ(i.passkeyRpId(), c.rpId);
    }
}

// An item is due from local midnight of the day reached by stepping back lead times 24 hours from
// the due time. For 1 March 12:00 with a lead of 2, that is 28 February 12:00 in the leap year
// 2024, so 00:01 on that day is already due. Overdue ignores the lead and begins at the due
// instant itself.
TEST(VaultItemTest, ReminderDueAndOverdue) {
    struct Case {
        const char* what;
        std::optional<QDateTime> dueAt;
        // An empty lead means the default of 30 days, which is not the same as 0, the due day
        // itself.
        std::optional<int> lead;
        QDateTime now;
        bool due;
        bool overdue;
    } cases[] = {
        {"no due time", std::nullopt, 3, local(2024, 3, 1), false, false},
        // 30 x 24 h before 31 March 08:00 (summer time) is 1 March 07:00: due from 1 March.
        {"default lead, day before", local(2024, 3, 31, 8), std::nullopt,
         local(2024, 2, 29, 23, 59), false, false},
        {"default lead, first day", local(2024, 3, 31, 8), std::nullopt, local(2024, 3, 1, 0, 0),
         true, false},
        {"lead 0 before midnight", local(2024, 6, 10, 15), 0, local(2024, 6, 9, 23, 59), false,
         false},
        {"lead 0 from midnight", local(2024, 6, 10, 15), 0, local(2024, 6, 10, 0, 0), true, false},
        {"overdue from the instant", local(2024, 6, 10, 15), 0, local(2024, 6, 10, 15), true, true},
        {"one millisecond before", local(2024, 6, 10, 15), 0, local(2024, 6, 10, 14, 59, 59, 999),
         true, false},
        // 24 h before 1 April 00:30 (summer time) is 30 March 23:30 (winter time): whole
        // 24-hour steps, not calendar days.
        {"across the change to summer time", local(2024, 4, 1, 0, 30), 1,
         local(2024, 3, 30, 23, 45), true, false},
        {"across a month end", local(2024, 3, 1, 12), 2, local(2024, 2, 28, 0, 1), true, false},
    };
    for (const auto& c : cases) {
        VaultItem i{.id = "r", .title = "t"};
        i.reminderDueAt = c.dueAt;
        i.reminderLeadDays = c.lead;
        // Being overdue does not end being due: at the exact due instant both answers are true.
        EXPECT_EQ(i.reminderDue(c.now), c.due) << c.what;
        EXPECT_EQ(i.reminderOverdue(c.now), c.overdue) << c.what;
    }
}

TEST(AiAccessTest, LevelFromTheTwoFlags) {
    EXPECT_EQ(aiAccessOf(false, false), AiAccess::none);
    // Without the readable flag the use-only flag has no effect, so this pair is none as well.
    EXPECT_EQ(aiAccessOf(false, true), AiAccess::none);
    EXPECT_EQ(aiAccessOf(true, true), AiAccess::use);
    EXPECT_EQ(aiAccessOf(true, false), AiAccess::read);
    // The round trip starts from the level, not from the flags: four flag pairs map onto three
    // levels, so not each pair could be recovered.
    for (AiAccess a : {AiAccess::none, AiAccess::use, AiAccess::read}) {
        EXPECT_EQ(aiAccessOf(aiReadableFor(a), aiUseOnlyFor(a)), a);
    }
}

TEST(CustomFieldTest, ValueEqualityHashAndReorder) {
    const CustomField a{"PIN", CustomFieldType::concealed, "1234", 0};
    const CustomField b{"PIN", CustomFieldType::concealed, "1234", 0};
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(a), qHash(b));
    const CustomField moved = a.copyWith(3);
    EXPECT_EQ(moved.order, 3);
    EXPECT_EQ(moved.value, "1234");
    // The order takes part in equality, so a field that was merely moved counts as changed.
    EXPECT_NE(moved, a);
    EXPECT_EQ(customFieldTypeName(CustomFieldType::multiline), "multiline");
    EXPECT_EQ(customFieldTypeFromName("otp"), CustomFieldType::otp);
    // Type names are case-sensitive, and an unknown one gives an empty optional instead of a
    // default type.
    EXPECT_FALSE(customFieldTypeFromName("OTP").has_value());
}

TEST(ItemHistoryTest, AnAlternativeComesAfterTheMainLineEntryOfItsVersion) {
    // The alternative of version 2 is placed before the main-line entry, with the same time, so
    // neither the input order nor the date can produce the wanted result. Only the comparison of
    // alt is left to separate the two.
    QList<ItemHistoryEntry> list = {{3, local(2024, 1, 3), std::nullopt},
                                    {2, local(2024, 1, 2), QString("alt-1")},
                                    {2, local(2024, 1, 2), std::nullopt},
                                    {1, local(2024, 1, 1), std::nullopt}};
    // Oldest version first; within version 2 the entry without an alt precedes "alt-1".
    std::sort(list.begin(), list.end(), historyOrderLess);
    EXPECT_EQ(list[0].version, 1);
    EXPECT_EQ(list[1].version, 2);
    EXPECT_FALSE(list[1].alt.has_value());
    EXPECT_EQ(list[2].alt, "alt-1");
    EXPECT_EQ(list[3].version, 3);
}

TEST(ProjectModelTest, ValueEqualityAndHash) {
    // Called twice to get two separately built objects, so equality has to compare nested contents
    // instead of passing because data is shared.
    auto build = [] {
        ProjectData p;
        p.repo = "git@example.com:app.git";
        p.environments = {{"dev", "http://localhost", {{"item-1", "test account"}}, false},
                          {"prod", std::nullopt, {}, true}};
        p.variables = {{"API_KEY",
                        true,
                        std::nullopt,
                        {{std::nullopt, "shared", std::nullopt, std::nullopt},
                         {"prod", std::nullopt, "item-2", "password"}}}};
        return p;
    };
    const ProjectData a = build();
    ProjectData b = build();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.variables[0].values.size(), 2);
    // The first value holds the literal text "shared"; the second has no text but names an item
    // and a field of it, which makes it a reference.
    EXPECT_FALSE(a.variables[0].values[0].isReference());
    EXPECT_TRUE(a.variables[0].values[1].isReference());
    // Swapping dev and prod keeps the same contents, yet the projects must differ: the order of
    // environments is part of the value.
    std::swap(b.environments[0], b.environments[1]);
    EXPECT_NE(a, b);
}

}  // namespace
