// The items layer against a real store in a temporary folder, with a clock
// the tests move.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/item_index.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/tests/items_fixture.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/store/database.h"
#include "vault_core/watchtower/expiry_date.h"

namespace core::items::testing {
namespace {

using core::testing::errorOf;
using core::testing::kindOf;
using Kind = CoreError::Kind;
using store::Database;

// The clock counts in the same unit, so times in these tests are written as the clock plus or
// minus multiples of this. One tick past a multiple is therefore the smallest step beyond a whole
// number of days.
constexpr int64_t kDay = reminders::kDayMs;

// Reads in binary so that sealed bytes arrive unchanged. A file that cannot be opened gives an
// empty string instead of an error, so a caller looking for the absence of something has to check
// that it read any bytes at all.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The ids of every item in the order a list gives them, worked out here: by folded title, then
// by id.
std::vector<std::string> idsInListOrder(Items& items) {
    // Pairs compare by title first and fall back to the id when titles are equal. String
    // comparison goes byte by byte as unsigned values and over the full length, so "abcdefgh"
    // comes before "abcdefgh" followed by a zero byte, and that comes before "abcdefgh" followed
    // by a space.
    std::vector<std::pair<std::string, std::string>> keys;
    // The order in which listItems returns its summaries has no influence here, because the keys
    // are sorted afresh below. That keeps this result independent of the order forEachListed works
    // out.
    for (const auto& s : items.reads().listItems(VaultScope::all()))
        keys.emplace_back(folded(s.title), s.id);
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> ids;
    ids.reserve(keys.size());
    for (const auto& [title, id] : keys)
        ids.push_back(id);
    return ids;
}

TEST_F(ItemsTest, ANewItemIsListedWithItsDerivedFacts) {
    auto in = loginInput("GitHub", "pw", "https://github.com/login");
    // Tags are trimmed, empty ones dropped and repeats kept once, in order of first appearance: "
    // work " becomes "work", the empty one goes, the second "work" is a repeat, and "code" stays,
    // which leaves the two tags expected below.
    in.tags = {" work ", "", "work", "code"};
    // Passing no vault means the "default" one, as the vault id checked below shows. The same
    // holds for the other calls that take an optional vault.
    const auto created = items().writes().createItem(in, std::nullopt);
    EXPECT_EQ(created.version, 1u);
    EXPECT_EQ(created.kind, "login");
    EXPECT_EQ(created.host, "github.com");
    EXPECT_TRUE(created.supportsTwoFactor);
    EXPECT_EQ(created.vaultId, "default");
    EXPECT_EQ(created.createdAt, clock);
    EXPECT_EQ(created.updatedAt, clock);
    EXPECT_EQ(created.tags, (std::vector<std::string>{"work", "code"}));

    const auto list = items().reads().listItems(VaultScope::active());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], created);
    const auto detail = items().reads().getItem(created.id, std::nullopt);
    EXPECT_EQ(detail.summary, created);
    EXPECT_EQ(loginOf(detail).password, "pw");
    // An item nobody set security options on has the default values of that struct, not an absent
    // value.
    EXPECT_EQ(detail.security, SecurityDto{});

    // Another process sees the same.
    restartAndUnlock();
    // Compares the whole summary, so the derived host, the two-factor flag and both times must
    // come back from the store exactly as createItem returned them. Naming "default" here reaches
    // the same item as passing no vault did above.
    EXPECT_EQ(items().reads().getItem(created.id, "default").summary, created);
}

TEST_F(ItemsTest, TheCommandLinesListComesByFoldedTitleThenId) {
    // Titles alike in their first bytes or in all of them once folded, one the
    // start of another, one with a zero byte where another ends, one beyond
    // ASCII, and the same title twice (told apart by id).
    const std::vector<std::string> titles = {
        "b",
        "B",
        "abcdefghijklmnopq",
        "abcdefghijklmnop",
        "ABCDEFGHIJKLMNOPR",
        "abcdefgh",
        std::string("abcdefgh\0x", 10),
        "abcdefgh ",
        "Zebra",
        "\u00c9cole",
        "ecole",
        "a",
        "b",
    };
    for (const std::string& title : titles)
        items().writes().createItem(loginInput(title), std::nullopt);
    // A second vault shows that the order runs across vaults: its "abcdefgh" has the same title as
    // one in the default vault, so the two sort next to each other by id and are not grouped by
    // vault.
    a().createNamedVault("work", "Work", "");
    items().writes().createItem(loginInput("abcdefgh"), "work");
    items().writes().createItem(loginInput("c"), "work");

    // Computed anew on each call, since the items change further down and an order captured once
    // would go stale.
    const auto expectedNow = [&] { return idsInListOrder(items()); };
    const auto expected = expectedNow();
    // The two extra items are the ones in the "work" vault. The check also rules out two equally
    // short lists passing the comparisons that follow.
    ASSERT_EQ(expected.size(), titles.size() + 2);
    const auto listed = [&] {
        std::vector<std::string> ids;
        items().reads().forEachListed(VaultScope::all(),
                                      [&](const ItemView& v) { ids.push_back(v.summary.id); });
        return ids;
    };
    EXPECT_EQ(listed(), expected);
    // The same from the opening after an unlock.
    restartAndUnlock();
    // Asked twice because the two calls may get their order differently: the first after an unlock
    // works from what the opening read, the next from the order that was kept.
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(listed(), expected);

    // A list after each change is in the order of the items as they are now
    // (a list keeps its order for the next one until the items change).
    const auto all = items().reads().listItems(VaultScope::all());
    // The iterator points into the copy held by all, so it stays valid while the changes below
    // alter the stored items. It supplies both the id and the version that updateItem is given.
    const auto first = std::find_if(all.begin(), all.end(),
                                    [](const ItemSummary& s) { return s.title == "Zebra"; });
    ASSERT_NE(first, all.end());
    // The steps run in this order and build on each other: the item trashed in the third is
    // removed for good in the fourth, and the vault made in the fifth receives the item of the
    // sixth. Trashing keeps an item in the list over all vaults, and creating an empty vault adds
    // none, so those two steps must leave the order of ids as it was.
    const std::function<void()> changes[] = {
        [&] {
            items().writes().updateItem(first->id, first->version, loginInput("0 first"),
                                        "default");
        },
        [&] { items().writes().createItem(loginInput("aardvark"), "work"); },
        [&] { items().writes().deleteItem(expected.front(), std::nullopt); },
        [&] { items().writes().permanentlyDeleteItem(expected.front(), std::nullopt); },
        [&] { a().createNamedVault("more", "More", ""); },
        [&] { items().writes().createItem(loginInput("é in more"), "more"); },
    };
    for (const auto& change : changes) {
        change();
        const auto now = expectedNow();
        EXPECT_EQ(listed(), now);
        // The repeat checks the kept order, where the call before it had to notice the change. A
        // change that failed to discard the kept order would show up in the first of the two.
        EXPECT_EQ(listed(), now);
    }
    restartAndUnlock();
    EXPECT_EQ(listed(), expectedNow());
}

// The order the first list after an unlock merged from the ranges of the
// opening is the one the lists after it keep, until the items change; each
// is the order of the items as they are.
TEST_F(ItemsTest, TheFirstListsOrderIsKeptForTheListsAfterIt) {
    std::vector<ItemInput> inputs;
    // Every third item shares one title, 234 in all, and is ordered among its like by id alone.
    // The others get scattered numbers: 7919 leaves 219 when divided by 700, so item 1 is "Title
    // 219", item 2 "Title 438" and item 4 "Title 176". As 219 and 700 have no common factor, no
    // number comes up twice.
    for (size_t i = 0; i < 700; ++i) {  // three ranges, titles shared and out of row order
        inputs.push_back(
            loginInput(i % 3 == 0 ? "Same title" : "Title " + std::to_string(i * 7919 % 700)));
    }
    // Stored in one call and not one by one. The restart below then makes the first list depend on
    // what the opening reads, not on anything kept from this write.
    items().writes().createItems(inputs, std::nullopt);
    const auto expectedNow = [&] { return idsInListOrder(items()); };
    const auto listed = [&] {
        std::vector<std::string> ids;
        items().reads().forEachListed(VaultScope::all(),
                                      [&](const ItemView& v) { ids.push_back(v.summary.id); });
        return ids;
    };
    restartAndUnlock();
    const auto first = listed();  // from the ranges of the opening
    ASSERT_EQ(first.size(), inputs.size());
    EXPECT_EQ(first, expectedNow());
    items().reads().forEachItem(VaultScope::all(), [](const ItemView&) {});  // the index published
    EXPECT_EQ(listed(), first);
    // Taking the last item and giving it a title that starts with a digit moves it from one end of
    // the order to the other, as digits sort before the letters the other titles start with. A
    // list still using the kept order would leave it at the back.
    const auto changed = items().reads().listItems(VaultScope::all()).back();
    items().writes().updateItem(changed.id, changed.version, loginInput("0 first"), std::nullopt);
    const auto after = listed();
    EXPECT_EQ(after, expectedNow());
    EXPECT_EQ(after.front(), changed.id);
}

TEST_F(ItemsTest, InputThatIsRefusedStoresNothing) {
    auto blank = loginInput("  ");
    // The three inputs fail for different reasons: a title of nothing but spaces, a title of 1001
    // characters, and a note whose content alone is as long as kMaxItemBytes, which leaves no room
    // for the rest of the item.
    auto longTitle = loginInput(std::string(1001, 'x'));
    auto huge = noteInput("big", std::string(kMaxItemBytes, 'n'));
    // Loops over pointers so that the very large note is not copied into the list.
    for (const auto* in : {&blank, &longTitle, &huge}) {
        EXPECT_EQ(kindOf([&] { items().writes().createItem(*in, std::nullopt); }),
                  Kind::invalidInput);
    }
    // The input itself is fine here. An unknown vault is reported as notFound, which lets a caller
    // tell it from input that was refused.
    EXPECT_EQ(kindOf([&] { items().writes().createItem(loginInput("x"), "nope"); }),
              Kind::notFound);
    EXPECT_TRUE(items().reads().listItems(VaultScope::active()).empty());
}

TEST_F(ItemsTest, ReplacementsKeepTheLastTenVersions) {
    const auto first = items().writes().createItem(loginInput("Mail", "pw-1"), std::nullopt);
    // Carried from one update to the next, because updateItem is handed the version the caller
    // last saw and returns the new one.
    uint32_t version = first.version;
    for (int i = 2; i <= 13; ++i) {
        // Moves the clock before each update so that every version has its own time. Without this
        // the comparison of updatedAt with changedAt further down would hold for any entry.
        clock += 1000;
        version = items()
                      .writes()
                      .updateItem(first.id, version, loginInput("Mail", "pw-" + std::to_string(i)),
                                  std::nullopt)
                      .version;
    }
    EXPECT_EQ(version, 13u);
    const auto history = items().versions().listItemHistory(first.id, std::nullopt);
    // Twelve updates replaced versions 1 to 12, and the ten latest of these remain: 12 down to 3,
    // newest first. The current version 13 is not part of the history.
    ASSERT_EQ(history.size(), kMaxHistory);
    for (size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].version, 12 - i);
        EXPECT_FALSE(history[i].alt);
    }
    // Each entry is the item as it was at that version.
    const auto v5 = items().versions().getItemHistory(first.id, 5, std::nullopt, std::nullopt);
    EXPECT_EQ(loginOf(v5).password, "pw-5");
    EXPECT_EQ(v5.summary.version, 5u);
    // Entry 7 is version 12 - 7 = 5. Its changedAt is the moment version 5 came into being, not
    // the later moment when version 6 replaced it.
    EXPECT_EQ(v5.summary.updatedAt, history[7].changedAt);
    // Version 2 did exist but has been pushed out, and it is reported just like a version that
    // never was.
    EXPECT_EQ(
        kindOf([&] { items().versions().getItemHistory(first.id, 2, std::nullopt, std::nullopt); }),
        Kind::notFound);

    // Saving the same content again is a new version but no new entry.
    const auto same =
        items().writes().updateItem(first.id, 13, loginInput("Mail", "pw-13"), std::nullopt);
    // The version still goes up, so anyone holding 13 has an outdated number, while the newest
    // history entry stays at 12 because the content did not change.
    EXPECT_EQ(same.version, 14u);
    EXPECT_EQ(items().versions().listItemHistory(first.id, std::nullopt).front().version, 12u);
}

TEST_F(ItemsTest, RestoringAVersionMakesANewOneAndKeepsFlagsAndReminder) {
    const auto item = items().writes().createItem(loginInput("Bank", "old"), std::nullopt);
    clock += kDay;
    auto v2 =
        items().writes().updateItem(item.id, 1, loginInput("Bank (new)", "new"), std::nullopt);
    // Each of these calls returns the new version, and the next one needs it. Reusing an older
    // number here would hand in a version that is no longer current.
    v2 = items().writes().setFavorite(item.id, true, v2.version, std::nullopt);
    ReminderDto reminder;
    reminder.dueAt = clock + 100 * kDay;
    reminder.leadDays = 10;
    v2 = items().writes().setReminder(item.id, reminder, v2.version, std::nullopt);
    clock += kDay;
    // The restore writes the old content as the newest version and does not wind the version
    // number back. The flag and the reminder set after version 1 are taken from the current item,
    // not from the entry restored.
    const auto restored =
        items().versions().restoreItemVersion(item.id, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(restored.version, v2.version + 1);
    EXPECT_EQ(restored.title, "Bank");
    EXPECT_EQ(restored.updatedAt, clock);
    EXPECT_TRUE(restored.favorite);
    EXPECT_EQ(restored.reminderDueAt, reminder.dueAt);
    EXPECT_EQ(loginOf(items().reads().getItem(item.id, std::nullopt)).password, "old");
    // The content it replaced is an earlier version now: undo is one more restore.
    const auto history = items().versions().listItemHistory(item.id, std::nullopt);
    // One entry is version 1, replaced by the edit, and the other is the content the restore
    // replaced. Setting the favourite flag and the reminder raised the version but added no
    // entries of their own.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].version, v2.version);
    EXPECT_EQ(items()
                  .versions()
                  .getItemHistory(item.id, v2.version, std::nullopt, std::nullopt)
                  .summary.title,
              "Bank (new)");
    EXPECT_EQ(kindOf([&] {
                  items().versions().restoreItemVersion(item.id, 99, std::nullopt, std::nullopt);
              }),
              Kind::notFound);
}

TEST_F(ItemsTest, AlternativesLieBesideTheMainLine) {
    const auto item = items().writes().createItem(loginInput("Wifi", "a"), std::nullopt);
    items().writes().updateItem(item.id, 1, loginInput("Wifi", "b"), std::nullopt);
    // The caller supplies the version number and the time of an alternative, and gets back an id.
    // That id is what tells it apart from the main-line entry with the same number: here both are
    // version 1, with password "a" on the main line and "c" in the alternative.
    const std::string alt = items().versions().recordAlternativeVersion(
        item.id, std::nullopt, 1, loginInput("Wifi", "c"), clock - 5);
    EXPECT_FALSE(alt.empty());
    const auto history = items().versions().listItemHistory(item.id, std::nullopt);
    ASSERT_EQ(history.size(), 2u);
    // For equal version numbers the main-line entry is listed first, and it is the one that has no
    // alternative id.
    EXPECT_EQ(history[0].version, 1u);
    EXPECT_FALSE(history[0].alt);
    EXPECT_EQ(history[1].version, 1u);
    EXPECT_EQ(history[1].alt, alt);
    EXPECT_EQ(history[1].changedAt, clock - 5);
    EXPECT_EQ(loginOf(items().versions().getItemHistory(item.id, 1, alt, std::nullopt)).password,
              "c");
    EXPECT_EQ(
        loginOf(items().versions().getItemHistory(item.id, 1, std::nullopt, std::nullopt)).password,
        "a");
    // An unknown alternative id is an error even though version 1 exists on the main line. It does
    // not fall back to that entry.
    EXPECT_EQ(
        kindOf([&] { items().versions().getItemHistory(item.id, 1, "alt-unknown", std::nullopt); }),
        Kind::notFound);
    const auto restored = items().versions().restoreItemVersion(item.id, 1, alt, std::nullopt);
    // The item stood at version 2, so restoring an alternative numbered 1 gives 3: new versions
    // count on from the current one, whatever number the restored entry carries.
    EXPECT_EQ(restored.version, 3u);
    EXPECT_EQ(loginOf(items().reads().getItem(item.id, std::nullopt)).password, "c");
    for (int i = 0; i < 12; ++i)
        items().versions().recordAlternativeVersion(item.id, std::nullopt, 2,
                                                    loginInput("Wifi", "x"), clock + i);
    size_t alternatives = 0;
    for (const auto& h : items().versions().listItemHistory(item.id, std::nullopt))
        alternatives += h.alt ? 1 : 0;
    // Together with the first one, 13 alternatives were recorded, and the limit applies to them
    // alone. Main-line entries are left out of the count by the check on the alternative id.
    EXPECT_EQ(alternatives, kMaxAlternatives);
}

TEST_F(ItemsTest, TrashIsPurgedAfterThirtyDaysWithEverythingOfTheItem) {
    const auto old = items().writes().createItem(loginInput("Old"), std::nullopt);
    const auto kept = items().writes().createItem(loginInput("Kept"), std::nullopt);
    // Gives the item a history row. With the attachment added next, both tables queried at the end
    // have something the purge must remove.
    items().writes().updateItem(old.id, 1, loginInput("Old", "pw2"), std::nullopt);
    const std::vector<uint8_t> file{1, 2, 3};
    items().attachments().addAttachment(old.id, "a.bin", "", file, std::nullopt);
    items().writes().deleteItem(old.id, std::nullopt);
    const int64_t trashedAt = clock;
    EXPECT_EQ(items().reads().getItem(old.id, std::nullopt).summary.deletedAt, trashedAt);
    // Deleting again keeps the first trash time.
    clock += 1000;
    items().writes().deleteItem(old.id, std::nullopt);
    EXPECT_EQ(items().reads().getItem(old.id, std::nullopt).summary.deletedAt, trashedAt);

    // Set from the first trash time, not from the second delete a second later. Had that delete
    // moved the time, the purge one tick after the thirty days would find nothing.
    clock = trashedAt + 30 * kDay;
    EXPECT_EQ(items().housekeeping().purgeExpiredTrash(30), 0u);  // not longer than 30 days yet
    // The limit is strict: at exactly 30 days the item stays, and one tick more lets it go.
    clock += 1;
    EXPECT_EQ(items().housekeeping().purgeExpiredTrash(30), 1u);
    EXPECT_EQ(items().housekeeping().purgeExpiredTrash(30), 0u);
    EXPECT_EQ(kindOf([&] { items().reads().getItem(old.id, std::nullopt); }), Kind::notFound);
    EXPECT_EQ(items().reads().listItems(VaultScope::active()).size(), 1u);
    EXPECT_NO_THROW(items().reads().getItem(kept.id, std::nullopt));
    // Queries the tables directly, because once the item is gone the item calls answer notFound
    // whether or not rows were left behind.
    a().store().read([&](Database& db) {
        for (const char* table : {"item_history", "attachments"}) {
            auto q = db.query(std::string("SELECT count(*) FROM ") + table + " WHERE item_id = ?",
                              old.id);
            q.step();
            EXPECT_EQ(q.int64(0), 0) << table;
        }
        return 0;
    });
}

TEST_F(ItemsTest, NothingOfTheContentIsOnDiskInTheClear) {
    auto in =
        loginInput("TitleMarker-7f3a", "PasswordMarker-91bc", "https://urlmarker-55e1.example");
    // Every kind of text gets its own marker, so a failure names the one that was written in the
    // clear. The search further down uses the part before the dash and thus also finds a marker
    // that was stored cut short.
    in.tags = {"TagMarker-02dd"};
    in.customFields = {{"FieldMarker-6a0f", "ValueMarker-c4e2", "text", 1}};
    const auto item = items().writes().createItem(in, std::nullopt);
    // Replacing the login with a note moves the first content into the history, so the file search
    // covers history rows as well as the current item.
    items().writes().updateItem(item.id, 1, noteInput("Second", "NoteMarker-38b7"), std::nullopt);
    const std::string content = "AttachmentMarker-1d9e";
    items().attachments().addAttachment(
        item.id, "NameMarker-e0c1.txt", "text/plain",
        std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), std::nullopt);
    AiAccessLog(a()).record({0, "ClientMarker-44aa", item.id, "cli_get", "password", std::nullopt});
    const auto dir = a().store().dataDir();
    // The store keeps recent writes in the write-ahead log until they are moved into the main
    // file, so searching vault.db alone could miss exactly the rows written above.
    const std::string bytes = fileBytes(dir / "vault.db") + fileBytes(dir / "vault.db-wal");
    ASSERT_FALSE(bytes.empty());
    for (const char* marker :
         {"TitleMarker", "PasswordMarker", "urlmarker", "TagMarker", "FieldMarker", "ValueMarker",
          "NoteMarker", "AttachmentMarker", "NameMarker", "ClientMarker"}) {
        EXPECT_EQ(bytes.find(marker), std::string::npos) << marker;
    }
}

TEST_F(ItemsTest, AValueMovedToAnotherRowNoLongerOpens) {
    const auto a1 = items().writes().createItem(loginInput("One"), std::nullopt);
    const auto b1 = items().writes().createItem(loginInput("Two"), std::nullopt);
    const std::vector<uint8_t> file{9, 9};
    const auto att =
        items().attachments().addAttachment(a1.id, "one.txt", "text/plain", file, std::nullopt);
    // Written past the items layer: the second row gets the sealed head of the first, and the
    // attachment row is put under the second item. The sealed bytes are intact, but they were
    // sealed for another place.
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET head = (SELECT head FROM items WHERE id = ?) WHERE id = ?", a1.id,
               b1.id);
        db.run("UPDATE attachments SET item_id = ? WHERE id = ?", b1.id, att.id);
    });
    // The items layer was not told of the rows changed by hand, so what it holds in memory has to
    // be dropped before it reads them again.
    items().housekeeping().invalidate();
    // The damaged row is left out of lists and fails on its own.
    const auto list = items().reads().listItems(VaultScope::active());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, a1.id);
    EXPECT_EQ(kindOf([&] { items().reads().getItem(b1.id, std::nullopt); }), Kind::corrupted);
    // The file moved under another item belongs to neither.
    EXPECT_TRUE(items().reads().getItem(a1.id, std::nullopt).attachments.empty());
    // The two errors differ because the row is looked up by item first. Under the second item it
    // is found but does not open, hence corrupted; under the first there is no such row any more,
    // hence notFound.
    EXPECT_EQ(kindOf([&] { items().attachments().readAttachment(b1.id, att.id, std::nullopt); }),
              Kind::corrupted);
    EXPECT_EQ(kindOf([&] { items().attachments().readAttachment(a1.id, att.id, std::nullopt); }),
              Kind::notFound);
    // A damaged item can still be removed.
    items().writes().permanentlyDeleteItem(b1.id, std::nullopt);
    EXPECT_EQ(kindOf([&] { items().reads().getItem(b1.id, std::nullopt); }), Kind::notFound);

    // An earlier version moved under another item does not open there either.
    const auto c1 = items().writes().createItem(loginInput("Three"), std::nullopt);
    // The edit is needed to create a history row to move. Version 1 is still the right one to
    // pass, because the change made by hand above did not touch the version of this item.
    items().writes().updateItem(a1.id, 1, loginInput("One, edited"), std::nullopt);
    a().store().write([&](Database& db) {
        db.run("UPDATE item_history SET item_id = ? WHERE item_id = ?", c1.id, a1.id);
    });
    const CoreError moved =
        errorOf([&] { items().versions().getItemHistory(c1.id, 1, std::nullopt, std::nullopt); });
    EXPECT_EQ(moved.kind(), Kind::corrupted);
    // Checks the wording too, since corrupted alone would not show that the mismatch of the item
    // was what was noticed.
    EXPECT_NE(moved.message().find("belongs to another item"), std::string::npos);
}

TEST_F(ItemsTest, ALockForgetsTheItemsAndAnUnlockReadsThemAgain) {
    const auto item = items().writes().createItem(loginInput("Kept"), std::nullopt);
    a().lockVault();
    // A mix of reading, searching, writing and housekeeping. Each has to refuse on its own while
    // locked, even though the same Items object had the item in use a moment ago.
    for (const auto& call : std::initializer_list<std::function<void()>>{
             [&] { items().reads().listItems(VaultScope::active()); },
             [&] { items().reads().getItem(item.id, std::nullopt); },
             [&] { items().reads().searchItemsDeep("kept", VaultScope::all()); },
             [&] { items().writes().createItem(loginInput("x"), std::nullopt); },
             [&] { items().housekeeping().purgeExpiredTrash(30); },
         }) {
        EXPECT_EQ(kindOf(call), Kind::notUnlocked);
    }
    a().unlock("pw");
    // The same Items object goes on working after the unlock, with no need to build a new one as
    // restartAndUnlock does.
    EXPECT_EQ(items().reads().getItem(item.id, std::nullopt).summary, item);

    // A key rotation locks too; afterwards every item opens under the new keys.
    const auto rotated = a().changeMasterPasswordAndRotateKeys("pw", "new pw");
    EXPECT_EQ(rotated.rotatedItems, 1u);
    EXPECT_EQ(kindOf([&] { items().reads().listItems(VaultScope::active()); }), Kind::notUnlocked);
    a().unlock("new pw");
    EXPECT_EQ(items().reads().getItem(item.id, std::nullopt).summary, item);
}

TEST_F(ItemsTest, ItemsFollowTheirVaultThroughDeleteRestoreAndPurge) {
    a().createNamedVault("work", "Work", "");
    const auto w = items().writes().createItem(loginInput("Work item"), "work");
    const auto d = items().writes().createItem(loginInput("Home item"), std::nullopt);
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), 2u);
    EXPECT_EQ(items().reads().listItems(VaultScope::of("work")).front().vaultId, "work");
    // An item is found only in the vault asked for. No vault means "default" and not a search
    // through all of them.
    EXPECT_EQ(kindOf([&] { items().reads().getItem(w.id, std::nullopt); }), Kind::notFound);

    // Deleting a vault can be undone: its items vanish from lists and lookups but come back
    // unchanged with restoreDeletedVault.
    a().deleteVault("work");
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).size(), 1u);
    EXPECT_EQ(kindOf([&] { items().reads().getItem(w.id, "work"); }), Kind::notFound);
    a().restoreDeletedVault("work");
    EXPECT_EQ(items().reads().getItem(w.id, "work").summary, w);
    a().deleteVault("work");
    a().purgeDeletedVault("work");
    // The new vault takes the same id as the purged one. If the purge had left rows behind, they
    // would turn up here under the new name.
    a().createNamedVault("work", "Work again", "");
    EXPECT_TRUE(items().reads().listItems(VaultScope::of("work")).empty());
    EXPECT_EQ(items().reads().listItems(VaultScope::all()).front().id, d.id);
}

TEST_F(ItemsTest, MovesTakeHistoryAndAttachmentsAlong) {
    a().createNamedVault("work", "Work", "");
    const auto item = items().writes().createItem(loginInput("Moving", "v1"), std::nullopt);
    items().writes().updateItem(item.id, 1, loginInput("Moving", "v2"), std::nullopt);
    const std::vector<uint8_t> file{'d', 'a', 't', 'a'};
    const auto att =
        items().attachments().addAttachment(item.id, "f.txt", "text/plain", file, std::nullopt);
    items().writes().createItem(loginInput("Other"), std::nullopt);

    // The id stays the same through a move, so references to the item remain good as long as the
    // vault is updated. The version checked below stays at 2, as a move is not an edit.
    EXPECT_EQ(items().writes().moveItem(item.id, std::nullopt, "work"), item.id);
    EXPECT_EQ(kindOf([&] { items().reads().getItem(item.id, "default"); }), Kind::notFound);
    const auto moved = items().reads().getItem(item.id, "work");
    EXPECT_EQ(moved.summary.vaultId, "work");
    EXPECT_EQ(moved.summary.version, 2u);
    EXPECT_EQ(moved.attachments.size(), 1u);
    // Reads the content back and does not stop at the attachment being listed: what was stored
    // under the old vault has to open under the new one, and likewise the history entry below.
    EXPECT_EQ(items().attachments().readAttachment(item.id, att.id, "work"), file);
    EXPECT_EQ(loginOf(items().versions().getItemHistory(item.id, 1, std::nullopt, "work")).password,
              "v1");
    EXPECT_EQ(kindOf([&] { items().writes().moveItem(item.id, "work", "nowhere"); }),
              Kind::notFound);

    // Everything left goes in one call; an empty vault moves nothing.
    EXPECT_EQ(items().writes().moveAllItems("default", "work"), 1u);
    EXPECT_EQ(items().writes().moveAllItems("default", "work"), 0u);
    EXPECT_EQ(items().reads().listItems(VaultScope::of("work")).size(), 2u);
    // A new process has nothing in memory, so the last read shows that the move reached the store
    // in full.
    restartAndUnlock();
    EXPECT_EQ(items().attachments().readAttachment(item.id, att.id, "work"), file);
}

// Rows as an older version of the app left them: no stored host, no
// creation time, the AI access as tags.
void writeLegacyRow(Account& account, const std::string& id, const std::vector<std::string>& tags,
                    int64_t updatedAt) {
    // Sealing needs the keys of an unlocked account, which the session gives. Rows are written
    // with plain SQL because createItem would fill in the very facts that are meant to be missing.
    account.withSession([&](const Session& s) {
        // Holds the same id, vault, version and times as the INSERT below. The row is passed to
        // the sealing functions, and a value sealed for one row does not open in another, so the
        // two have to be changed together.
        ItemRow row{id, "default", 1, 0, updatedAt};
        StoredHead head{"Legacy " + id, std::nullopt, tags, std::nullopt};
        StoredBody body;
        body.body = ItemBodyDto::login(
            {.username = "u", .password = "p", .urls = {{"https://legacy.example/x", {}}}});
        account.store().write([&](Database& db) {
            db.run(
                "INSERT INTO items (id, vault_id, version, created_at, updated_at, head, body) "
                "VALUES (?, 'default', 1, 0, ?, ?, ?)",
                id, updatedAt, sealHead(s, row, head), sealBody(s, row, body));
        });
    });
}

TEST_F(ItemsTest, HousekeepingFillsInWhatOlderRowsLackAndThenFindsNothing) {
    // The three rows cover different gaps: an AI tag beside an ordinary one, an AI tag in mixed
    // case, and a row with no tags and no update time either.
    writeLegacyRow(a(), "legacy-1", {"ai-readable", "keep"}, clock - 5000);
    writeLegacyRow(a(), "legacy-2", {"AI-Use-Only"}, clock - 9000);
    writeLegacyRow(a(), "legacy-3", {}, 0);
    const auto modern = items().writes().createItem(noteInput("Note", "no site"), std::nullopt);
    // The rows went in behind the items layer, which would otherwise go on working from what it
    // had before.
    items().housekeeping().invalidate();

    // The note created just above has no address to take a host from and is not counted. It must
    // not be counted again on later runs either, which the loop below checks.
    EXPECT_EQ(items().housekeeping().backfillItemHosts(), 3u);
    EXPECT_EQ(items().housekeeping().migrateAiReadableTags(), 2u);
    EXPECT_EQ(items().housekeeping().backfillItemCreatedAt(), 3u);
    EXPECT_EQ(items().housekeeping().purgeExpiredTrash(30), 0u);
    // Runs each pass a second time through pointers to its method. A result of 0 shows that a pass
    // recognises its own work, so it can be repeated without rewriting rows.
    for (auto run : {&ItemHousekeeping::backfillItemHosts, &ItemHousekeeping::migrateAiReadableTags,
                     &ItemHousekeeping::backfillItemCreatedAt}) {
        EXPECT_EQ((items().housekeeping().*run)(), 0u);
    }

    const auto one = items().reads().getItem("legacy-1", std::nullopt).summary;
    EXPECT_EQ(one.host, "legacy.example");
    EXPECT_EQ(one.tags, (std::vector<std::string>{"keep"}));
    EXPECT_TRUE(one.aiReadable);
    EXPECT_FALSE(one.aiUseOnly);
    // The creation time is filled in from the last update. The third row has 0 there as well, so
    // it gets the current clock instead, as checked further down.
    EXPECT_EQ(one.createdAt, clock - 5000);
    EXPECT_EQ(one.version, 1u);  // housekeeping leaves versions alone
    const auto two = items().reads().getItem("legacy-2", std::nullopt).summary;
    // The use-only tag turns on both flags, while the readable tag of the first row turned on just
    // one. Either way the tag itself is removed and other tags stay.
    EXPECT_TRUE(two.aiReadable && two.aiUseOnly);
    EXPECT_TRUE(two.tags.empty());
    EXPECT_EQ(items().reads().getItem("legacy-3", std::nullopt).summary.createdAt, clock);
    EXPECT_FALSE(items().reads().getItem(modern.id, std::nullopt).summary.host);
    // What was written is what a new process reads.
    restartAndUnlock();
    EXPECT_EQ(items().reads().getItem("legacy-1", std::nullopt).summary, one);
}

TEST_F(ItemsTest, SelectingAnItemByIdOrTitle) {
    const auto gh = items().writes().createItem(loginInput("GitHub"), std::nullopt);
    const auto ghWork = items().writes().createItem(loginInput("GitHub (work)"), std::nullopt);
    const auto mail = items().writes().createItem(loginInput("Mail"), std::nullopt);
    const auto trashed = items().writes().createItem(loginInput("Mailbox old"), std::nullopt);
    items().writes().deleteItem(trashed.id, std::nullopt);
    using O = Selection::Outcome;
    // Without a filter the function object is empty, and selectItem then takes any item into
    // account.
    auto pick = [&](std::string_view s, std::function<bool(const ItemView&)> admit = {}) {
        return items().reads().selectItem(s, VaultScope::all(), admit);
    };
    EXPECT_EQ(pick(gh.id).item->summary.id, gh.id);
    std::string upper = ghWork.id;
    // Ids are matched regardless of case. The cast to unsigned char is needed because std::toupper
    // is undefined for negative values, which a plain char can hold.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(pick(upper).item->summary.id, ghWork.id);
    EXPECT_EQ(pick("github").item->summary.id, gh.id);  // the exact title wins
    // "git" is no full title but is part of both "GitHub" and "GitHub (work)", so neither wins and
    // both come back as candidates.
    const auto both = pick("git");
    EXPECT_EQ(both.outcome, O::ambiguous);
    EXPECT_EQ(both.candidates.size(), 2u);
    EXPECT_EQ(pick(" mail ").item->summary.id, mail.id);  // the trashed one does not count
    EXPECT_EQ(pick("nothing").outcome, O::notFound);
    // An empty text is contained in every title, so without a rule of its own it would be
    // ambiguous. It selects nothing instead.
    EXPECT_EQ(pick("").outcome, O::notFound);
    auto onlyWork = [&](const ItemView& v) { return v.summary.id == ghWork.id; };
    // The filter applies before matches are counted: the same "git" that was ambiguous above now
    // has one admitted match and is found.
    EXPECT_EQ(pick("git", onlyWork).item->summary.id, ghWork.id);

    size_t seen = 0;
    items().reads().forEachItem(VaultScope::all(), [&](const ItemView&) { ++seen; });
    // The trashed item is included here, unlike in selectItem, so a caller of forEachItem has to
    // check deletedAt if it wants live items.
    EXPECT_EQ(seen, 4u);
    EXPECT_EQ(items().reads().findItem(mail.id)->summary.title, "Mail");
    EXPECT_FALSE(items().reads().findItem("missing"));
}

// Random texts made of pieces that fold alike, overlap and repeat.
class PieceTexts {
public:
    // A fixed seed gives the same texts on each run with the same standard library, so a failing
    // text can be produced again.
    explicit PieceTexts(unsigned seed) : _random(seed) {}
    // Returns an index from 0 to n - 1. n must be at least 1: with 0 the subtraction wraps round
    // to the largest size and the index would fit no list.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(_random); }
    std::string text(size_t maxPieces) {
        static const std::vector<std::string> pieces = {"ab", "AB", "c", "é", "É", "猫", "-", "x"};
        std::string out;
        // Uses one to maxPieces pieces, so the text is never empty. text(3) may give "ab", "ABc"
        // or "éÉ-", for example, and upper and lower case pieces become equal once folded.
        for (size_t n = 1 + pick(maxPieces); n > 0; --n)
            out += pieces[pick(pieces.size())];
        return out;
    }

private:
    std::mt19937 _random;
};

// The title index against a plain pass over the listed items: titles made
// of pieces that fold alike, overlap and repeat, so that selectors hit one
// title, several (ambiguous) or none, before and after renames, trashing,
// deletions, an invalidation and a restart.
TEST_F(ItemsTest, TitleLookupsAgreeWithAPassOverEveryTitle) {
    PieceTexts random(19);
    auto pickOf = [&](size_t n) { return random.pick(n); };
    auto text = [&](size_t maxPieces) { return random.text(maxPieces); };
    std::vector<ItemInput> inputs;
    inputs.reserve(300);
    for (int i = 0; i < 300; ++i)
        inputs.push_back(loginInput(text(4)));
    std::vector<std::string> ids;
    for (const auto& s : items().writes().createItems(inputs, std::nullopt))
        ids.push_back(s.id);

    using O = Selection::Outcome;
    // Run after each stage with a label that names it in failures. It relies on nothing changing
    // while it runs, as the list of live items is read once and used for all 150 selectors.
    auto check = [&](const std::string& when) {
        std::vector<ItemSummary> live;
        for (auto& s : items().reads().listItems(VaultScope::all())) {
            if (!s.deletedAt)
                live.push_back(std::move(s));
        }
        for (int round = 0; round < 150; ++round) {
            const std::string selector = text(3);
            const std::string wanted = folded(selector);
            std::set<std::string> exact, partial;
            for (const auto& s : live) {
                const std::string title = folded(s.title);
                if (title == wanted)
                    exact.insert(s.id);
                // A title equal to the selector is contained in itself and so lands in both sets.
                // That does no harm, as the exact set is used whenever it has anything in it.
                if (title.find(wanted) != std::string::npos)
                    partial.insert(s.id);
            }
            // An exact title beats any number of partial ones: for "ab", a title "AB" is chosen
            // although "cab" contains it too. Two titles "ab" and "AB" are both exact and make the
            // selector ambiguous.
            const auto& expected = exact.empty() ? partial : exact;
            const Selection got = items().reads().selectItem(selector, VaultScope::all());
            std::string trace = when;
            trace.append(": selector \"").append(selector).append("\"");
            SCOPED_TRACE(trace);
            std::set<std::string> gotIds;
            // A found item comes in item and ambiguous ones in candidates, so gathering both into
            // one set lets a single comparison cover all three outcomes.
            if (got.item)
                gotIds.insert(got.item->summary.id);
            for (const auto& c : got.candidates)
                gotIds.insert(c.id);
            EXPECT_EQ(got.outcome, expected.empty()       ? O::notFound
                                   : expected.size() == 1 ? O::found
                                                          : O::ambiguous);
            EXPECT_EQ(gotIds, expected);
        }
    };
    check("as created");
    for (size_t i = 0; i < 60; ++i) {
        const auto& id = ids[pickOf(ids.size())];
        const auto d = items().reads().getItem(id, std::nullopt);
        // An item trashed in an earlier round may be drawn again. It is skipped, so fewer than 60
        // changes may take place.
        if (d.summary.deletedAt)
            continue;
        switch (i % 3) {
            case 0:
                items().writes().updateItem(id, d.summary.version, loginInput(text(4)),
                                            std::nullopt);
                break;
            case 1:
                items().writes().deleteItem(id, std::nullopt);
                break;
            default:
                items().writes().permanentlyDeleteItem(id, std::nullopt);
                // id refers to an element of this very vector, so it must not be used after the
                // erase. Removing it also keeps later rounds from asking for an item that is gone.
                ids.erase(std::find(ids.begin(), ids.end(), id));
        }
    }
    items().writes().createItem(loginInput(text(4)), std::nullopt);
    check("after changes");
    items().housekeeping().invalidate();
    check("after an invalidation");
    restartAndUnlock();
    check("after a restart");
}

// Items that share a title (as folded) leave and change one by one, the
// first indexed first: the others stay found by it, and so does a newcomer.
TEST_F(ItemsTest, ItemsSharingATitleStayFoundAsEachOneChanges) {
    std::vector<std::string> ids;
    for (const char* title : {"Same", "same", "SAME", "SaMe"})
        ids.push_back(items().writes().createItem(loginInput(title), std::nullopt).id);
    ASSERT_EQ(items().reads().listItems(VaultScope::all()).size(), 4u);  // opened: titles indexed
    const auto sharing = [&] { return items().reads().selectItem("same", VaultScope::all()); };
    // With several exact matches the outcome is ambiguous and all of them are candidates. The
    // counts 4, 3 and 2 that follow each drop by the one item that left.
    EXPECT_EQ(sharing().candidates.size(), 4u);
    const auto v0 = items().reads().getItem(ids[0], std::nullopt).summary.version;
    items().writes().updateItem(ids[0], v0, loginInput("other"), std::nullopt);
    EXPECT_EQ(sharing().candidates.size(), 3u);
    items().writes().permanentlyDeleteItem(ids[1], std::nullopt);
    EXPECT_EQ(sharing().candidates.size(), 2u);
    items().writes().deleteItem(ids[2], std::nullopt);  // trashed: no longer counts
    const auto last = sharing();
    // With a single item left the result switches from a list of candidates to a found item, so
    // from here the id is read from item.
    ASSERT_EQ(last.outcome, Selection::Outcome::found);
    EXPECT_EQ(last.item->summary.id, ids[3]);
    // Coming back from the trash and being created are two different ways to join the title again,
    // and both have to end up beside the item that never changed.
    items().writes().restoreItem(ids[2], std::nullopt);
    const auto back = items().writes().createItem(loginInput("same"), std::nullopt).id;
    std::set<std::string> found;
    for (const auto& c : sharing().candidates)
        found.insert(c.id);
    EXPECT_EQ(found, (std::set<std::string>{ids[2], ids[3], back}));
    EXPECT_EQ(items().reads().selectItem("other", VaultScope::all()).item->summary.id, ids[0]);
}

// Searches against a plain pass over every item's search text: one to three
// terms made of pieces that fold alike and overlap, found in list fields and
// in the fields a list does not show (notes, custom fields), before and after
// many changes (enough to repack the texts kept side by side), trashing,
// deletions and a restart.
TEST_F(ItemsTest, SearchesAgreeWithAPassOverEveryText) {
    PieceTexts random(23);
    auto pickOf = [&](size_t n) { return random.pick(n); };
    auto text = [&](size_t maxPieces) { return random.text(maxPieces); };
    // Builds an item whose searchable words lie in different places: title, address and subtitle,
    // and also notes and custom fields, which a search can match although a list does not show
    // them.
    auto input = [&] {
        ItemInput in = loginInput(text(4), "secret" + text(2), "https://" + text(3) + ".example");
        in.subtitle = text(3);
        // Edited as a copy and then put back as a whole, so the rest of the login stays as
        // loginInput made it.
        auto login = *in.body.as<ItemBodyDto_Login>();
        login.notes = text(4) + " " + text(4);
        in.body = login;
        in.customFields = {{text(2), text(3), "text", 1}, {text(2), text(3), "concealed", 2}};
        return in;
    };
    std::vector<ItemInput> inputs;
    inputs.reserve(200);
    for (int i = 0; i < 200; ++i)
        inputs.push_back(input());
    std::vector<std::string> ids;
    for (const auto& s : items().writes().createItems(inputs, std::nullopt))
        ids.push_back(s.id);

    auto check = [&](const std::string& when) {
        std::map<std::string, std::string> texts;
        // The expected result comes from the same searchText and matchesAllTerms the layer offers,
        // applied to each item in turn. What is under test is thus how searches find items, not
        // which fields count as text. Trashed items are among them, as the scope covers all.
        items().reads().forEachItem(VaultScope::all(), [&](const ItemView& v) {
            texts[v.summary.id] = searchText(v.summary, v.body, v.customFields, v.attachments);
        });
        for (int round = 0; round < 120; ++round) {
            std::string query = text(3);
            // The remainder of the round gives zero, one or two further terms: round 0 searches
            // for one, round 1 for two and round 2 for three. An item matches when its text has
            // all of them, in any place.
            for (int more = round % 3; more > 0; --more)
                query += " " + text(2);
            std::set<std::string> expected;
            for (const auto& [id, t] : texts) {
                if (matchesAllTerms(t, folded(query)))
                    expected.insert(id);
            }
            std::string trace = when;
            trace.append(": query \"").append(query).append("\"");
            SCOPED_TRACE(trace);
            std::set<std::string> deep, listed;
            for (const auto& s : items().reads().searchItemsDeep(query, VaultScope::all()))
                deep.insert(s.id);
            ItemFilter filter;
            filter.query = query;
            // A list filtered by a query and a deep search are two ways to the same answer, so
            // both are held against the one expected set.
            for (const auto& s : items().reads().listItems(VaultScope::all(), filter))
                listed.insert(s.id);
            EXPECT_EQ(deep, expected);
            EXPECT_EQ(listed, expected);
        }
    };
    check("as created");
    for (size_t i = 0; i < 600; ++i) {
        // The first 300 rounds stay with the first eight ids, so the same texts are replaced over
        // and over, and the later ones spread over all items. When one of the eight is removed for
        // good, the next id moves up into its place.
        const auto& id = ids[pickOf(i < 300 ? 8 : ids.size())];  // first the same few
        const auto d = items().reads().getItem(id, std::nullopt);
        // Rounds 19, 39, 59 and so on trash an item, and rounds 36, 73, 110 and so on remove one
        // for good, 16 in total. The two never meet below 600. The remaining rounds replace the
        // content, also of items already in the trash, as does a trashing round that draws a
        // trashed item.
        if (i % 20 == 19 && !d.summary.deletedAt) {
            items().writes().deleteItem(id, std::nullopt);
        } else if (i % 37 == 36) {
            items().writes().permanentlyDeleteItem(id, std::nullopt);
            ids.erase(std::find(ids.begin(), ids.end(), id));
        } else {
            items().writes().updateItem(id, d.summary.version, input(), std::nullopt);
        }
    }
    check("after changes");
    restartAndUnlock();
    check("after a restart");
}

TEST_F(ItemsTest, ScanFactsComeFromTheContent) {
    auto in = loginInput("Shop", "weak", "http://shop.example");
    // The body is read through a const pointer, so the login is copied, given its one-time code
    // secret and assigned back.
    ItemBodyDto_Login login = *in.body.as<ItemBodyDto_Login>();
    login.totp = "JBSWY3DPEHPK3PXP";
    in.body = login;
    const auto item = items().writes().createItem(in, std::nullopt);
    const int64_t created = clock;
    clock += kDay;
    // A change that keeps the password keeps its change time.
    auto renamed = in;
    renamed.title = "Shop (renamed)";
    items().writes().updateItem(item.id, 1, renamed, std::nullopt);
    // loginInput supplies just the title and tags here, as its login body is replaced by a card.
    auto card = loginInput("Card");
    card.body = ItemBodyDto::creditCard({.number = "4111", .expiryMonth = 2, .expiryYear = 2030});
    items().writes().createItem(card, std::nullopt);

    const auto scan = items().reads().scanItems(VaultScope::active());
    ASSERT_EQ(scan.size(), 2u);
    // Picks the two results by id, since nothing here depends on the order scanItems returns them
    // in.
    const auto& shop = scan[0].id == item.id ? scan[0] : scan[1];
    const auto& cardScan = scan[0].id == item.id ? scan[1] : scan[0];
    EXPECT_EQ(shop.passwords, (std::vector<std::string>{"weak"}));
    EXPECT_EQ(shop.urls, (std::vector<std::string>{"http://shop.example"}));
    EXPECT_TRUE(shop.hasTotp);
    EXPECT_EQ(shop.passwordChangedAt, created);
    EXPECT_EQ(shop.updatedAt, clock);
    EXPECT_EQ(cardScan.expiresOnDay, watchtower::expiryDayFromCard(2, 2030));
    clock += kDay;
    items().writes().updateItem(item.id, 2, loginInput("Shop", "stronger password"), std::nullopt);
    for (const auto& s : items().reads().scanItems(VaultScope::active())) {
        if (s.id == item.id) {
            // A new password does move the change time, which completes the rule that the rename
            // above showed from the other side.
            EXPECT_EQ(s.passwordChangedAt, clock);
        }
    }
}

TEST_F(ItemsTest, RemindersGiveTheListItsDueTime) {
    const auto item = items().writes().createItem(loginInput("Rotate"), std::nullopt);
    ReminderDto every;
    every.kind = ReminderKindDto::recurring;
    every.intervalDays = 90;
    every.leadDays = 60;
    auto s = items().writes().setReminder(item.id, every, 1, std::nullopt);
    EXPECT_EQ(s.version, 2u);
    EXPECT_EQ(s.reminderDueAt, clock + 90 * kDay);
    // The 60 days asked for come back as 45, half of the 90-day interval. The value is adjusted
    // and not refused, so a caller should show what was stored, not what it sent.
    EXPECT_EQ(s.reminderLeadDays, 45u);
    clock += 10 * kDay;
    s = items().writes().markReminderDone(item.id, s.version, std::nullopt);
    // The next due time counts from the moment of completion: done on day 10, it falls on day 100,
    // and not on day 180 as it would when counted from the earlier due time.
    EXPECT_EQ(s.reminderDueAt, clock + 90 * kDay);
    EXPECT_EQ(items().reads().getItem(item.id, std::nullopt).reminder->lastDoneAt, clock);
    // Passing no reminder removes it, and with it both the due time and the lead days in the
    // summary. Marking it done afterwards is then refused as invalid input.
    s = items().writes().setReminder(item.id, std::nullopt, s.version, std::nullopt);
    EXPECT_FALSE(s.reminderDueAt);
    EXPECT_FALSE(s.reminderLeadDays);
    EXPECT_FALSE(items().reads().getItem(item.id, std::nullopt).reminder);
    EXPECT_EQ(kindOf([&] { items().writes().markReminderDone(item.id, s.version, std::nullopt); }),
              Kind::invalidInput);
}

TEST_F(ItemsTest, TheAiAccessLogKeepsEntriesSealedNewestFirst) {
    AiAccessLog log(a());
    log.record({clock - 2, "Claude Desktop", "item-1", "cli_get", "password", std::nullopt});
    log.record({clock - 1, "Cursor", "item-2", "project_get", std::nullopt, "production"});
    // A time of 0 stands for now, so this entry gets the clock and lists first. Its client name of
    // 300 characters is cut to 200 and not refused.
    log.record({0, std::string(300, 'c'), "item-3", "cli_resolve_ref", "totp", std::nullopt});
    // A limit of 0 means all entries, while list(1) below gives just one.
    const auto all = log.list(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].at, clock);
    EXPECT_EQ(all[0].client.size(), 200u);
    EXPECT_EQ(all[1], (AiAccessEntryDto{clock - 1, "Cursor", "item-2", "project_get", std::nullopt,
                                        "production"}));
    EXPECT_EQ(all[2].field, "password");
    EXPECT_EQ(log.list(1).size(), 1u);
    a().lockVault();
    EXPECT_EQ(kindOf([&] { log.list(0); }), Kind::notUnlocked);
    // Recording while locked is an error and the entry is not kept for later, which the comparison
    // with the earlier list after the unlock confirms.
    EXPECT_EQ(kindOf([&] { log.record({0, "x", "y", "z", {}, {}}); }), Kind::notUnlocked);
    a().unlock("pw");
    EXPECT_EQ(log.list(0), all);
}

TEST_F(ItemsTest, TheAiAccessLogDropsItsOldestEntriesBeyondItsLimit) {
    AiAccessLog log(a());
    const auto entry = [](int64_t at, std::string itemId) {
        return AiAccessEntryDto{at, "c", std::move(itemId), "cli_get", std::nullopt, std::nullopt};
    };
    std::vector<AiAccessEntryDto> full;
    // Fills the log exactly to its limit with entries of one moment, so each further one has to
    // push something out and the order of storing alone decides which.
    for (size_t i = 0; i < AiAccessLog::kMaxEntries; ++i)
        full.push_back(entry(clock - 100, "old-" + std::to_string(i)));
    log.recordAll(full);
    // Of entries of one moment the first stored goes first; an entry older
    // than every kept one goes at once.
    log.record(entry(clock - 100, "same-moment"));
    log.record(entry(clock - 200, "older"));
    // Two more go in and two go out. So far "same-moment" pushed out old-0 and "older" went
    // itself, so now old-1 and old-2 leave and old-3 is the last one kept.
    log.recordAll({entry(clock, "new-1"), entry(clock, "new-2")});
    const auto kept = log.list(0);
    ASSERT_EQ(kept.size(), AiAccessLog::kMaxEntries);
    // Within one moment the entry stored last is listed first, so "new-2" comes before "new-1" and
    // "same-moment" before the old ones.
    EXPECT_EQ(kept[0].itemId, "new-2");
    EXPECT_EQ(kept[1].itemId, "new-1");
    EXPECT_EQ(kept[2].itemId, "same-moment");
    EXPECT_EQ(kept[3].itemId, "old-" + std::to_string(AiAccessLog::kMaxEntries - 1));
    EXPECT_EQ(kept.back().itemId, "old-3");
}

TEST_F(ItemsTest, TheAiAccessLogStoresWhatWasRecordedSoonByItsEnd) {
    {
        // The inner block matters: the log has to be destroyed before the check after it, because
        // its end is what must write the entries still waiting.
        AiAccessLog log(a());
        log.recordSoon({0, "Cursor", "item-1", "cli_get", "password", std::nullopt});
        log.recordSoon({0, "Cursor", "item-2", "cli_get", "password", std::nullopt});
        // Seen at once by a reader, then gone with the log before its writer's moment is over.
        EXPECT_EQ(log.list(0).size(), 2u);
        // Added after the list call, so that something is still waiting when the block ends even
        // if reading had already stored the first two.
        log.recordSoon({0, "Cursor", "item-3", "cli_get", "password", std::nullopt});
    }
    // A fresh log object shares nothing with the destroyed one, so what it lists can only come
    // from the store.
    const auto stored = AiAccessLog(a()).list(0);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].itemId, "item-3");
}

}  // namespace
}  // namespace core::items::testing
