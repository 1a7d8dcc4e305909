// Reads of one item by id or exact title while its vault is not in memory are
// answered from the few rows its title tag names. They must agree with the
// opened vault in every case, open nothing else, survive tags that are
// missing (an older store, a re-key) or moved to other rows, and the tags
// must follow every write and be set again by the next opening.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "vault_core/items/item_index.h"
#include "vault_core/items/tests/items_fixture.h"
#include "vault_core/store/database.h"
#include "vault_core/store/schema.h"

namespace core::items::testing {
namespace {

using store::Database;

// The rows whose stored tag is not that of their title in memory (every
// vault opened first), and those without one.
struct TagCheck {
    size_t wrong = 0;
    size_t missing = 0;
};

class TitleLookupTest : public ItemsTest {
protected:
    TagCheck checkTags() {
        std::map<std::string, std::pair<std::string, std::string>> titles;  // id: vault, title
        items().reads().forEachItem(VaultScope::all(), [&](const ItemView& v) {
            titles[v.summary.id] = {*v.summary.vaultId, v.summary.title};
        });
        TagCheck check;
        a().withSession([&](const Session& s) {
            a().store().read([&](Database& db) {
                auto rows = db.query("SELECT id, vault_id, title_tag FROM items");
                while (rows.step()) {
                    const auto tag = rows.optionalInt64(2);
                    const auto it = titles.find(rows.text(0));
                    if (it == titles.end())
                        continue;  // a row that does not open has no title to check
                    if (!tag) {
                        ++check.missing;
                    } else if (it->second.first != rows.text(1) ||
                               *tag != titleTagOf(s, it->second.first, it->second.second)) {
                        ++check.wrong;
                    }
                }
            });
        });
        return check;
    }

    // Waits (a bounded while) until the opening threads have set every tag.
    TagCheck settledTags() {
        TagCheck check = checkTags();
        for (int i = 0; i < 500 && (check.missing || check.wrong); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            check = checkTags();
        }
        return check;
    }

    // Takes the store back to before title tags, as an older build left it.
    void dropTitleTags() {
        a().store().write([](Database& db) {
            db.exec("DROP INDEX items_by_title_tag");
            db.exec("ALTER TABLE items DROP COLUMN title_tag");
            db.exec("DROP TABLE sync_lineages");  // a later table than title tags
            db.exec("PRAGMA user_version = 5");
        });
    }
};

// Logins titled "<prefix>N" with password "pw N", N from 0.
std::vector<ItemInput> logins(const std::string& prefix, int n) {
    std::vector<ItemInput> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(loginInput(prefix + std::to_string(i), "pw " + std::to_string(i)));
    return out;
}

void expectSame(const Selection& got, const Selection& want, const std::string& selector) {
    EXPECT_EQ(got.outcome, want.outcome) << selector;
    EXPECT_EQ(got.item, want.item) << selector;
    EXPECT_EQ(got.candidates, want.candidates) << selector;
}

TEST_F(TitleLookupTest, ReadsAnsweredFromTheRowsAgreeWithTheOpenedVault) {
    a().createNamedVault("work", "Work", "");
    const auto created = items().writes().createItems(logins("Entry ", 300), std::nullopt);
    const std::string withFile = created[7].id;
    const std::vector<uint8_t> bytes{1, 2, 3};
    items().attachments().addAttachment(withFile, "key.pem", "text/plain", bytes, std::nullopt);
    const auto trashed =
        items().writes().createItem(loginInput("Entry 12", "old"), std::nullopt).id;
    items().writes().deleteItem(trashed, std::nullopt);
    items().writes().createItem(loginInput("twin", "a"), std::nullopt);
    items().writes().createItem(loginInput("twin", "b"), "work");
    const auto onlyTrashed = items().writes().createItem(loginInput("gone"), std::nullopt).id;
    items().writes().deleteItem(onlyTrashed, std::nullopt);
    const auto elsewhere = items().writes().createItem(loginInput("in work", "w"), "work").id;
    // A row whose head no longer opens.
    a().store().write([&](Database& db) {
        db.run("UPDATE items SET head = (SELECT head FROM items WHERE id = ?) WHERE id = ?",
               created[21].id, created[20].id);
    });
    items().housekeeping().invalidate();

    // What the opened vault answers: first the selectors a read by id or whole
    // title answers, then those that need every title (no whole title or id
    // names an item that counts).
    const std::vector<std::string> fromRows = {"Entry 7",  "entry 7", "  ENTRY 7 ", withFile,
                                               "Entry 12", "twin",    "in work",    elsewhere,
                                               "Entry 21", "Entry 30"};
    const std::vector<std::string> fromAll = {"gone", "Entry 20", "Entry 31", trashed, "ntry 29"};
    const auto onlyWork = [](const ItemView& v) { return v.summary.vaultId == "work"; };
    // Five more items, the damaged one left out.
    ASSERT_EQ(items().reads().listItems(VaultScope::all()).size(), created.size() + 4);
    std::map<std::string, Selection> want;
    for (const auto& sel : fromRows)
        want[sel] = items().reads().selectItem(sel, VaultScope::all());
    for (const auto& sel : fromAll)
        want[sel] = items().reads().selectItem(sel, VaultScope::all());
    const auto wantInWork = items().reads().selectItem("twin", VaultScope::all(), onlyWork);
    const auto wantById = items().reads().findItem(elsewhere);
    ASSERT_EQ(want["Entry 7"].item->attachments.size(), 1u);
    ASSERT_EQ(want["twin"].outcome, Selection::Outcome::ambiguous);
    ASSERT_EQ(want["Entry 12"].item->summary.id, created[12].id);
    ASSERT_EQ(want["gone"].outcome, Selection::Outcome::notFound);
    ASSERT_EQ(wantInWork.outcome, Selection::Outcome::found);
    EXPECT_EQ(settledTags().wrong, 0u);

    // Row 31 given row 30's tag: it becomes a candidate for row 30's title
    // (its head says otherwise) and is missed by its own.
    a().store().write([&](Database& db) {
        db.run(
            "UPDATE items SET title_tag = (SELECT title_tag FROM items WHERE id = ?) WHERE id = ?",
            created[30].id, created[31].id);
    });
    items().housekeeping().invalidate();
    for (const auto& sel : fromRows)
        expectSame(items().reads().selectItem(sel, VaultScope::all()), want[sel], sel);
    expectSame(items().reads().selectItem("twin", VaultScope::all(), onlyWork), wantInWork,
               "twin in work");
    EXPECT_EQ(items().reads().findItem(elsewhere), wantById);
    EXPECT_FALSE(items().reads().findItem("no-such-id"));
    EXPECT_EQ(items().housekeeping().itemsInMemory(), 0u)
        << "a read by id or whole title opened the vault";

    for (const auto& sel : fromAll)
        expectSame(items().reads().selectItem(sel, VaultScope::all()), want[sel], sel);
    EXPECT_GT(items().housekeeping().itemsInMemory(), 0u);
    // That opening set row 31's tag right again.
    EXPECT_EQ(settledTags().wrong, 0u);
}

TEST_F(TitleLookupTest, TagsFollowEveryWrite) {
    a().createNamedVault("work", "Work", "");
    const auto first = items().writes().createItem(loginInput("first"), std::nullopt);
    const auto second = items().writes().createItem(loginInput("second"), std::nullopt);
    items().writes().createItems({loginInput("third"), loginInput("fourth")}, std::nullopt);
    items().writes().updateItem(first.id, first.version, loginInput("renamed"), std::nullopt);
    items().writes().moveItem(second.id, std::nullopt, "work");
    const auto third = items().reads().selectItem("third", VaultScope::all()).item->summary;
    items().writes().setFavorite(third.id, true, third.version, std::nullopt);
    items().versions().restoreItemVersion(first.id, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(checkTags().wrong, 0u);
    EXPECT_EQ(checkTags().missing, 0u);

    items().housekeeping().invalidate();
    EXPECT_EQ(items().reads().selectItem("first", VaultScope::all()).item->summary.id, first.id);
    const auto moved = items().reads().selectItem("second", VaultScope::all());
    ASSERT_TRUE(moved.item);
    EXPECT_EQ(moved.item->summary.vaultId, "work");
    EXPECT_EQ(items().housekeeping().itemsInMemory(), 0u);
    EXPECT_EQ(items().reads().selectItem("renamed", VaultScope::all()).outcome,
              Selection::Outcome::notFound);
}

TEST_F(TitleLookupTest, AStoreFromBeforeTitleTagsIsMigratedAndTaggedByItsFirstOpening) {
    items().writes().createItems(logins("old ", 700), std::nullopt);
    items().writes().createItem(loginInput("twin"), std::nullopt);
    items().writes().createItem(loginInput("twin"), std::nullopt);
    const auto before = items().reads().listItems(VaultScope::all());
    dropTitleTags();
    restartAndUnlock();

    // Every row is there; reads by title are right before any row has a tag.
    EXPECT_EQ(a().store().schemaVersion(), store::kSchemaVersion);
    const auto twins = items().reads().selectItem("twin", VaultScope::all());
    EXPECT_EQ(twins.outcome, Selection::Outcome::ambiguous);
    auto after = items().reads().listItems(VaultScope::all());
    EXPECT_EQ(after.size(), before.size());
    for (const auto& row : before) {
        EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row.title;
    }
    const TagCheck tagged = settledTags();
    EXPECT_EQ(tagged.missing, 0u);
    EXPECT_EQ(tagged.wrong, 0u);

    items().housekeeping().invalidate();
    EXPECT_EQ(items().reads().selectItem("old 345", VaultScope::all()).item->summary.title,
              "old 345");
    EXPECT_EQ(items().reads().selectItem("twin", VaultScope::all()).outcome,
              Selection::Outcome::ambiguous);
    EXPECT_EQ(items().housekeeping().itemsInMemory(), 0u);
}

TEST_F(TitleLookupTest, AKeyRotationForgetsTheTagsAndTheNextOpeningSetsThemAnew) {
    items().writes().createItems(logins("entry ", 300), std::nullopt);
    items().writes().createItem(loginInput("twin"), std::nullopt);
    items().writes().createItem(loginInput("twin"), std::nullopt);
    a().changeMasterPasswordAndRotateKeys("pw", "pw2");
    a().unlock("pw2");
    // Tags made under the old keys would name no row: a read by title must
    // not take their absence for a miss.
    EXPECT_EQ(items().reads().selectItem("twin", VaultScope::all()).outcome,
              Selection::Outcome::ambiguous);
    EXPECT_EQ(items().reads().selectItem("entry 42", VaultScope::all()).item->summary.title,
              "entry 42");
    const TagCheck tagged = settledTags();
    EXPECT_EQ(tagged.missing, 0u);
    EXPECT_EQ(tagged.wrong, 0u);
    items().housekeeping().invalidate();
    EXPECT_EQ(items().reads().selectItem("entry 43", VaultScope::all()).item->summary.title,
              "entry 43");
    EXPECT_EQ(items().housekeeping().itemsInMemory(), 0u);
}

// Writes racing the opening of an older store, which sets the tags of the
// rows it read: a row written meanwhile keeps the tag of its new title.
TEST_F(TitleLookupTest, WritesDuringTheTaggingOfAnOlderStoreKeepTheirTags) {
    const auto created = items().writes().createItems(logins("note ", 3000), std::nullopt);
    for (int round = 0; round < 3; ++round) {
        dropTitleTags();
        restartAndUnlock();
        for (size_t i = 0; i < created.size(); i += 97) {
            const auto now = items().reads().getItem(created[i].id, std::nullopt).summary;
            items().writes().updateItem(now.id, now.version,
                                        loginInput("round " + std::to_string(round) + " " + now.id),
                                        std::nullopt);
        }
        const TagCheck tagged = settledTags();
        EXPECT_EQ(tagged.missing, 0u) << "round " << round;
        EXPECT_EQ(tagged.wrong, 0u) << "round " << round;
    }
}

}  // namespace
}  // namespace core::items::testing
