// The editor's draft: the dirty rule, trimming and removed values, extra fields without a cell,
// custom-field positions and moves, tags, the rebase after a conflict, and the reminder that
// follows the item's expiry date.

#include <gtest/gtest.h>

#include "vault_ui/editor/editor_draft.h"
#include "vault_ui/items/item_field_spec.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// Fixed clock for the tests: drafts and reminder kinds are built from this date instead of the
// real time, so results don't shift from day to day.
const QDateTime kNow(QDate(2026, 3, 9), QTime(10, 0));

// A complete login as the store would return it. It carries two urls while the draft edits a
// single website, and a masked custom field. Version 4 is the starting point that the rebase test
// raises to 5.
VaultItem storedLogin() {
    VaultItem i;
    i.id = "item-1";
    i.kind = ItemKind::login;
    i.title = "GitHub";
    i.username = "ann";
    i.password = "pw";
    i.urls = {"https://github.com", "https://gist.github.com"};
    i.notes = "n";
    i.tags = {"work"};
    i.version = 4;
    i.customFields = {CustomField{"PIN", CustomFieldType::password, "1234", 0}};
    return i;
}

// Opens a draft in two steps: first from a summary without user name, password, notes, urls and
// custom fields, then from the full item through takeDetail. A draft returned from here holds the
// stored values and must count as unedited. Tags, totp and extra stay in the summary copy, so they
// are present from the first step.
EditorDraft loaded(const VaultItem& item) {
    VaultItem summary = item;
    summary.username.reset();
    summary.password.reset();
    summary.notes.reset();
    summary.urls.clear();
    summary.customFields.clear();
    EditorDraft d = EditorDraft::forExisting(summary);
    d.takeDetail(item);
    return d;
}

}  // namespace

TEST(EditorDraft, StorageKeysFollowTheKindsCells) {
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::creditCard),
              (QStringList{"cardholder", "number", "brand", "issuer", "expiry_month", "expiry_year",
                           "cvv", "pin"}));
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::wifi), QStringList{"ssid"});
    // A login keeps its values in the item's own members, so it has no keys in the extra map.
    EXPECT_TRUE(itemFieldStorageKeys(ItemKind::login).isEmpty());
    EXPECT_EQ(itemFieldStorageKeys(ItemKind::bankAccount).size(), 9);
}

// Each row makes one edit on a freshly loaded draft and states whether that counts as unsaved
// work. Rows that would be stored unchanged, such as a label that differs just by outer spaces,
// and pure display state, such as revealing a value, must stay clean. The reminder is not part of
// this rule; ReminderDraft compares itself through differsFromStored.
TEST(EditorDraft, DirtyRuleSeesEveryEditAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(EditorDraft&)> edit;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"untouched", [](EditorDraft&) {}, false},
        {"title space", [](EditorDraft& d) { d.title += " "; }, true},
        {"user", [](EditorDraft& d) { d.username = "bob"; }, true},
        {"password", [](EditorDraft& d) { d.password.clear(); }, true},
        {"second url ignored, first changed", [](EditorDraft& d) { d.website = "https://x"; },
         true},
        {"tag order",
         [](EditorDraft& d) {
             // The stored list holds work alone, so this one differs by the added x.
             d.tags = {"work", "x"};
         },
         true},
        {"custom value", [](EditorDraft& d) { d.customFields[0].value = "12345"; }, true},
        {"custom label spaces only", [](EditorDraft& d) { d.customFields[0].label = " PIN "; },
         false},
        {"empty row added", [](EditorDraft& d) { d.addCustomField(); }, true},
        {"revealed row", [](EditorDraft& d) { d.customFields[0].obscured = false; }, false},
        {"reminder only",
         [](EditorDraft& d) { d.reminder.chooseKind(ReminderKind::recurring, kNow.date()); },
         false},
    };
    for (const Case& c : cases) {
        // Reloaded for each row so that one edit can't make the next row dirty.
        EditorDraft d = loaded(storedLogin());
        c.edit(d);
        EXPECT_EQ(d.isDirty(), c.dirty) << c.name;
    }
    EditorDraft fresh = EditorDraft::forNew(ItemKind::login, kNow);
    fresh.title = "a";
    EXPECT_TRUE(fresh.isDirty());
    // Dirty is a comparison with the starting state, not a flag that sticks: typing a title and
    // deleting it again leaves a new draft clean.
    fresh.title.clear();
    EXPECT_FALSE(fresh.isDirty());
}

// Covers a user who types before the full item arrives. takeDetail may fill a cell that is still
// empty, here the password, but must not overwrite typed text, or input would vanish when the load
// finishes.
TEST(EditorDraft, DetailFillsOnlyEmptyCellsAndNeverTheTitle) {
    VaultItem summary = storedLogin();
    summary.username.reset();
    summary.password.reset();
    summary.customFields.clear();
    EditorDraft d = EditorDraft::forExisting(summary);
    d.title = "Typed title";
    d.username = "typed-user";
    // Has the stored field's label but another value and type, which shows that rows are matched
    // by label when the detail is merged.
    d.customFields.push_back({"PIN", "typed", CustomFieldType::text, false});
    VaultItem full = storedLogin();
    full.title = "Other";
    d.takeDetail(full);
    EXPECT_EQ(d.title, "Typed title");
    EXPECT_EQ(d.username, "typed-user");
    EXPECT_EQ(d.password, "pw");
    EXPECT_EQ(d.website, "https://github.com");
    ASSERT_EQ(d.customFields.size(), 1);  // same label: not appended again
    EXPECT_EQ(d.customFields[0].value, "typed");
}

// The draft starts as a login because the real kind isn't known yet, and the detail then turns out
// to be a card. takeDetail has to switch the kind and set up the card's cells, and since the user
// did nothing, the result must not count as an edit.
TEST(EditorDraft, DetailOfAnotherKindGetsCellsForThatKind) {
    VaultItem fallback = newItemTemplate(ItemKind::login, kNow);
    fallback.id = "missing";
    EditorDraft d = EditorDraft::forExisting(fallback);
    VaultItem card = fallback;
    card.kind = ItemKind::creditCard;
    card.extra = {{"number", "4111"}, {"expiry_month", "2"}};
    d.takeDetail(card);
    EXPECT_EQ(d.extra("number"), "4111");
    // An empty string means the card has this cell but no value. A key without a cell gives no
    // value at all, as ssid does for a login in the smart paste test.
    EXPECT_EQ(d.extra("cvv"), "");
    EXPECT_EQ(d.kind(), ItemKind::creditCard);
    EXPECT_FALSE(d.isDirty());
}

// buildUpdate starts from what is stored and applies the cells. Text that is blank after trimming
// removes the value instead of storing an empty string, and extra keys the user didn't touch must
// come through, or a save would lose them.
TEST(EditorDraft, UpdateTrimsRemovesAndKeepsWhatHasNoCell) {
    VaultItem ssh;
    ssh.id = "k";
    ssh.kind = ItemKind::sshKey;
    ssh.title = "Deploy";
    ssh.username = "git";
    ssh.notes = "old notes";
    ssh.totp = "JBSWY3DPEHPK3PXP";
    ssh.extra = {{"private_key", "-----BEGIN"},
                 {"public_key", "ssh-ed25519 AAAA"},
                 {"fingerprint", "SHA256:x"}};
    EditorDraft d = loaded(ssh);
    d.title = "  Deploy key  ";
    d.username = "   ";
    d.notes.clear();
    d.totp = " ";
    // The password is the exception to trimming: spaces can be part of it, so it is stored exactly
    // as typed.
    d.password = "  spaced  ";
    d.setExtra("passphrase", "  secret ");
    // Blank input for an extra key drops the key from the map, while the passphrase above, which
    // wasn't stored before, is added trimmed.
    d.setExtra("private_key", "  ");
    const VaultItem out = d.buildUpdate();
    EXPECT_EQ(out.title, "Deploy key");
    EXPECT_FALSE(out.username.has_value());
    EXPECT_FALSE(out.notes.has_value());
    EXPECT_FALSE(out.totp.has_value());
    EXPECT_EQ(out.password, "  spaced  ");
    EXPECT_EQ(out.extra.value("passphrase"), "secret");
    EXPECT_FALSE(out.extra.contains("private_key"));
    EXPECT_EQ(out.extra.value("public_key"), "ssh-ed25519 AAAA");
    EXPECT_EQ(out.extra.value("fingerprint"), "SHA256:x");
    EXPECT_EQ(out.version, ssh.version);  // the service stamps the next one
}

// The last number of a stored field is the row's place in the editor, counted from 1. The second
// row has neither label nor value and is left out, but its place is not reused, so the others get
// 1, 3 and 4. A label or a value alone is enough to keep a row. Labels are trimmed; values keep
// their spaces, as " v " shows.
TEST(EditorDraft, CustomFieldsKeepTheirPositionsAndSkipBlankRows) {
    EditorDraft d = EditorDraft::forNew(ItemKind::customItem, kNow);
    d.customFields = {{" A ", "1", CustomFieldType::text, false},
                      {"  ", " ", CustomFieldType::text, false},
                      {"C", "", CustomFieldType::password, true},
                      {"", " v ", CustomFieldType::multiline, false}};
    const QList<CustomField> out = d.collectCustomFields();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], (CustomField{"A", CustomFieldType::text, "1", 1}));
    EXPECT_EQ(out[1], (CustomField{"C", CustomFieldType::password, "", 3}));
    EXPECT_EQ(out[2], (CustomField{"", CustomFieldType::multiline, " v ", 4}));
}

// The target is a gap in the list as it was before the row is taken out. Moving 0 to 2 in ABC puts
// A in front of C and gives BAC, not BCA. The target may equal the row count, so 1 to 3 moves B to
// the end: ACB.
TEST(EditorDraft, MovingAndRemovingRows) {
    struct Case {
        qsizetype from, to;
        QString order;
    };
    for (const Case& c :
         {Case{0, 2, "BAC"}, Case{2, 0, "CAB"}, Case{1, 3, "ACB"}, Case{0, 0, "ABC"}}) {
        EditorDraft d = EditorDraft::forNew(ItemKind::login, kNow);
        for (const char* l : {"A", "B", "C"})
            d.customFields.push_back({l, QString(l) + "v", CustomFieldType::text, false});
        d.moveCustomField(c.from, c.to);
        QString got;
        for (const auto& r : d.customFields) {
            got += r.label;
            // The value has to travel with its label; a move that swapped labels alone would pass
            // the order check.
            EXPECT_EQ(r.value, r.label + "v");
        }
        EXPECT_EQ(got, c.order) << c.from << "->" << c.to;
    }
    EditorDraft d = EditorDraft::forNew(ItemKind::login, kNow);
    for (const char* l : {"A", "B", "C"})
        d.customFields.push_back({l, "", CustomFieldType::text, false});
    d.removeCustomField(1);
    EXPECT_EQ(d.customFields[0].label, "A");
    EXPECT_EQ(d.customFields[1].label, "C");
}

// Tags are trimmed before they are compared, so "work" repeats " work ". The comparison is
// case-sensitive, which lets "Work" in as a separate tag. The return value tells whether the tag
// was added.
TEST(EditorDraft, TagsRefuseBlankAndDuplicates) {
    EditorDraft d = EditorDraft::forNew(ItemKind::login, kNow);
    EXPECT_TRUE(d.addTag(" work "));
    EXPECT_FALSE(d.addTag("work"));
    EXPECT_FALSE(d.addTag("   "));
    EXPECT_TRUE(d.addTag("Work"));
    EXPECT_EQ(d.tags, (QStringList{"work", "Work"}));
}

// A three-way merge per field. The password was changed on both sides and the user's text wins;
// notes and tags were changed in the store alone and are taken over. The stored item becomes the
// new original, so the draft stays dirty because "mine" differs from "theirs", and the next update
// carries version 5 instead of the outdated 4.
TEST(EditorDraft, RebaseKeepsTheUsersEditsAndTakesTheOtherChanges) {
    EditorDraft d = loaded(storedLogin());
    d.password = "mine";
    VaultItem stored = storedLogin();
    stored.version = 5;
    stored.password = "theirs";
    stored.notes = "their notes";
    stored.tags = {"work", "cli"};
    d.rebaseOn(stored);
    EXPECT_EQ(d.password, "mine");
    EXPECT_EQ(d.notes, "their notes");
    EXPECT_EQ(d.tags, (QStringList{"work", "cli"}));
    EXPECT_EQ(d.original().version, 5);
    EXPECT_TRUE(d.isDirty());
    EXPECT_EQ(d.buildUpdate().version, 5);
}

// 1000 ms are 1,000,000 microseconds, which is lfls in base 36, so the id is draft-lfls.
TEST(EditorDraft, ProvisionalIdIsBase36Microseconds) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1000);
    EXPECT_EQ(provisionalItemId(t), "draft-" + QString::number(1000000, 36));
}

// ---- reminders ----

TEST(ReminderDraft, CardExpiryCreatesAReminderOnTheMonthsLastDayUnlessTurnedOff) {
    // The month is typed without a leading zero and 2028 is a leap year, so the due date must come
    // out as 2028-02-29.
    EditorDraft d = EditorDraft::forNew(ItemKind::creditCard, kNow);
    d.setExtra("expiry_month", "2");
    d.setExtra("expiry_year", "2028");
    d.syncReminderWithExpiry();
    ASSERT_TRUE(d.reminder.reminder.has_value());
    EXPECT_EQ(d.reminder.dueText, "2028-02-29");
    EXPECT_EQ(d.reminder.reminder->leadDays, 30);
    const auto built = d.reminder.build(0);
    ASSERT_TRUE(built && built->dueAt);
    EXPECT_EQ(built->dueAt->date(), QDate(2028, 2, 29));

    EditorDraft off = EditorDraft::forNew(ItemKind::creditCard, kNow);
    // Choosing no kind is remembered as the user's decision, so a later expiry date doesn't bring
    // the reminder back by itself.
    off.reminder.chooseKind(std::nullopt, kNow.date());
    off.setExtra("expiry_month", "2");
    off.setExtra("expiry_year", "2028");
    off.syncReminderWithExpiry();
    EXPECT_FALSE(off.reminder.reminder.has_value());
    // Passing true overrides that decision and creates the reminder anyway.
    off.syncReminderWithExpiry(true);
    EXPECT_TRUE(off.reminder.reminder.has_value());
}

// While the due date comes from the expiry date, each sync moves it along. pickDue ends that link:
// the sync after it must leave 2031-01-01 alone although the expiry date is now 2032-01-01.
TEST(ReminderDraft, DueFollowsExpiryUntilTheUserPicksADate) {
    EditorDraft d = EditorDraft::forNew(ItemKind::passport, kNow);
    d.setExtra("expires_at", "2030-05-01");
    d.syncReminderWithExpiry();
    d.setExtra("expires_at", "2031-06-02");
    d.syncReminderWithExpiry();
    EXPECT_EQ(d.reminder.dueText, "2031-06-02");
    d.reminder.pickDue(QDate(2031, 1, 1));
    d.setExtra("expires_at", "2032-01-01");
    d.syncReminderWithExpiry();
    EXPECT_EQ(d.reminder.dueText, "2031-01-01");
    // Text that can't be read as a date gives no expiry date rather than a wrong one.
    d.setExtra("expires_at", "soon");
    EXPECT_FALSE(d.expiryDate().has_value());
}

// The argument of build is the time zone offset in minutes, so 480 is UTC+8. An unchanged rule
// keeps its stored next occurrence and takes the new offset.
TEST(ReminderDraft, ChangeTestAndTheKeptNextOccurrence) {
    ReminderAnchor rule = defaultReminderAnchor(QDate(2026, 1, 5));
    rule.nextAt = QDateTime(QDate(2026, 4, 5), QTime(0, 0));
    ItemReminder stored{
        .kind = ReminderKind::recurring, .anchor = rule, .intervalDays = 30, .leadDays = 7};
    ReminderDraft d;
    d.stored = stored;
    d.apply(stored);
    auto same = d.build(480);
    ASSERT_TRUE(same && same->anchor);
    EXPECT_EQ(same->anchor->nextAt, rule.nextAt);
    EXPECT_EQ(same->anchor->tzOffsetMinutes, 480);
    EXPECT_FALSE(d.differsFromStored(same));  // a new time zone alone is no change

    d.noteText = "use it";
    EXPECT_TRUE(d.differsFromStored(d.build(0)));
    d.noteText.clear();
    // The note is cleared first so that the completion time is the sole difference left; it isn't
    // something the user edits here, so it doesn't count as a change.
    d.reminder->lastDoneAt = kNow;
    EXPECT_FALSE(d.differsFromStored(d.build(0)));

    ReminderAnchor other = rule;
    other.day = 6;
    other.days = {6, 20};
    // A frequency is either a number of days or a calendar rule, with the other part left empty.
    // The old next occurrence belonged to the 5th, so a rule for the 6th and 20th must drop it.
    d.pickFrequency({std::nullopt, other});
    const auto changed = d.build(0);
    EXPECT_TRUE(d.differsFromStored(changed));
    EXPECT_FALSE(changed->anchor->nextAt.has_value());

    d.chooseKind(ReminderKind::expiry, kNow.date());
    EXPECT_FALSE(d.build(0).has_value());  // no due date: no reminder, the save clears it
    EXPECT_TRUE(d.differsFromStored(d.build(0)));
    d.chooseKind(ReminderKind::recurring, kNow.date());
    EXPECT_EQ(d.anchor, other);  // the stored kind is recurring: the rule is not reset
}

// A plain interval leaves the anchor empty, so the 45 days alone set the rhythm. An interval of 0
// can't repeat, and build then returns no reminder.
TEST(ReminderDraft, IntervalWithoutRule) {
    ReminderDraft d;
    d.chooseKind(ReminderKind::recurring, kNow.date());
    d.pickFrequency({45, std::nullopt});
    const auto r = d.build(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->intervalDays, 45);
    EXPECT_FALSE(r->anchor.has_value());
    EXPECT_EQ(r->leadDays, 7);
    d.intervalText = "0";
    EXPECT_FALSE(d.build(0).has_value());
}

// The same pasted data goes to different places by kind: the network name has a cell in a Wi-Fi
// item but none in a login. Cells the kind doesn't use stay empty.
TEST(EditorDraft, SmartPasteFillsByKind) {
    const SmartPastePrefill all{"Forum", "https://forum.example", "ann", "pw", "from paste",
                                "Home"};
    EditorDraft login = EditorDraft::forNew(ItemKind::login, kNow);
    login.title = "Kept";
    login.applySmartPaste(all);
    EXPECT_EQ(login.title, "Kept");  // a title the user typed stays
    EXPECT_EQ(login.website, "https://forum.example");
    EXPECT_EQ(login.username, "ann");
    EXPECT_EQ(login.password, "pw");
    EXPECT_EQ(login.notes, "from paste");
    EXPECT_FALSE(login.noUrlHint);
    EXPECT_FALSE(login.extra("ssid").has_value());

    EditorDraft wifi = EditorDraft::forNew(ItemKind::wifi, kNow);
    wifi.applySmartPaste(all);
    EXPECT_EQ(wifi.extra("ssid"), "Home");
    EXPECT_EQ(wifi.password, "pw");
    EXPECT_EQ(wifi.title, "Forum");
    EXPECT_TRUE(wifi.username.isEmpty());  // website and user name are not for Wi-Fi
    EXPECT_FALSE(wifi.noUrlHint);

    EditorDraft noSite = EditorDraft::forNew(ItemKind::login, kNow);
    // User name and password without a website: the login is still filled and becomes dirty, and
    // noUrlHint reports that the address is missing.
    noSite.applySmartPaste({std::nullopt, std::nullopt, "bob", "pw2", std::nullopt, std::nullopt});
    EXPECT_TRUE(noSite.noUrlHint);
    EXPECT_TRUE(noSite.isDirty());
}

// Prefilled pairs become unmasked text rows in the order given. The empty title is filled, while
// notes the user already wrote win over the prefilled ones.
TEST(EditorDraft, CustomItemPrefillAddsTextRows) {
    EditorDraft d = EditorDraft::forNew(ItemKind::customItem, kNow);
    d.notes = "mine";
    d.applyCustomPrefill({"Car", {{"Plate", "B-123"}, {"Key tag", "77"}}, "ignored"});
    EXPECT_EQ(d.title, "Car");
    EXPECT_EQ(d.notes, "mine");
    ASSERT_EQ(d.customFields.size(), 2);
    EXPECT_EQ(d.customFields[1],
              (EditableCustomField{"Key tag", "77", CustomFieldType::text, false}));
    const auto stored = d.collectCustomFields();
    EXPECT_EQ(stored[0].label, "Plate");
    EXPECT_EQ(stored[0].value, "B-123");
}
