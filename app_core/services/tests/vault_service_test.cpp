/*
 * Tests the in-memory VaultService: editing, trash, archive, reminders, watchtower flags, counters
 * and listing, as well as the calls it refuses because they need a store. The fixture gives each
 * test a service on a fixed clock and a listener that counts notifications. Items go in through
 * add, a change goes through the service, and the result is read back with get or state. Tests
 * that check notifications set the counter to zero after their setup, so that only the change
 * under test is counted. Snapshots of the row list show which rows a change has replaced.
 */
#include <gtest/gtest.h>

#include "app_core/services/service_errors.h"
#include "app_core/services/vault_service.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;

namespace {

class VaultServiceTest : public ::testing::Test {
protected:
    // Declared before the service, whose initializer uses it; members are initialized in the order
    // of declaration.
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
    VaultService service{clock};
    int changes = 0;

    void SetUp() override {
        // The listener captures the fixture. The service is a member of it, so the two end
        // together.
        service.addListener([this](const ItemRows&, const ItemRows&) { ++changes; });
    }

    // Adds a login titled "t-" plus its id and returns the item as the service stored it.
    VaultItem add(QString id, std::function<void(VaultItem&)> tweak = {}) {
        VaultItem i{.id = id, .kind = ItemKind::login, .title = "t-" + id};
        // Set before the tweak runs, so that a tweak can still replace the dates. The date lies
        // before the clock's, so a fresh update time can be told from the original one.
        i.createdAt = i.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        if (tweak)
            tweak(i);
        return service.create(i);
    }
};

TEST_F(VaultServiceTest, UpdateStoresTheNextVersionAndTheCurrentTime) {
    add("a", [](VaultItem& i) { i.version = 7; });
    VaultItem edited = *service.get("a");
    edited.title = "renamed";
    // The caller's version is out of date on purpose. The service counts on from its own stored 7,
    // so the result is 8 and not 4.
    edited.version = 3;
    changes = 0;
    const VaultItem stored = service.update(edited);
    EXPECT_EQ(stored.version, 8);
    EXPECT_EQ(stored.updatedAt, clock->now());
    EXPECT_EQ(service.get("a")->title, "renamed");
    EXPECT_EQ(changes, 1);
    // The edited copy still says 3, yet the stored 8 becomes 9: the waiting variant counts in the
    // same way.
    EXPECT_EQ(awaitTask(service.updateAndWait(edited)).version, 9);
}

TEST_F(VaultServiceTest, UpdateOfAnUnknownItemFails) {
    add("a");
    // A copy of the list from before, to show that both failed updates leave it equal.
    const auto before = service.state();
    EXPECT_THROW(service.update(VaultItem{.id = "nope", .title = "x"}), StateError);
    EXPECT_THROW(awaitTask(service.updateAndWait(VaultItem{.id = "nope", .title = "x"})),
                 StateError);
    EXPECT_EQ(service.state(), before);
}

TEST_F(VaultServiceTest, TrashAndRestoreKeepVersionAndUpdateTime) {
    const VaultItem original = add("a");
    // Moves the clock away from the time of creation, so that the deletion time has a value of its
    // own.
    clock->advance(std::chrono::hours(1));
    service.deleteItem("a");
    EXPECT_EQ(service.get("a")->deletedAt, clock->now());
    service.restore("a");
    // The whole item is compared: restoring clears the deletion time and leaves version and update
    // time as they were before the trash.
    EXPECT_EQ(*service.get("a"), original);
    service.permanentlyDelete("a");
    EXPECT_FALSE(service.get("a"));
}

// These calls ignore an unknown id in silence, whereas update throws for one.
TEST_F(VaultServiceTest, AnUnknownIdChangesNothingAndNotifiesNobody) {
    add("a");
    changes = 0;
    service.deleteItem("x");
    service.toggleFavorite("x");
    service.setArchived("x", true);
    service.setAiAccess("x", AiAccess::read);
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultServiceTest, ArchiveFavouriteAiAccessAndUse) {
    add("a");
    service.setArchived("a", true);
    // An archived item leaves the total and is counted only as archived, until it is taken out
    // again.
    EXPECT_EQ(service.total(), 0);
    EXPECT_EQ(service.archivedCount(), 1);
    service.setArchived("a", false);
    EXPECT_FALSE(service.get("a")->archivedAt);
    EXPECT_EQ(service.total(), 1);
    service.toggleFavorite("a");
    EXPECT_TRUE(service.get("a")->favorite);
    // The level "use" sets both flags, so aiReadable alone does not tell it from other levels.
    // Setting "none" has to clear both.
    service.setAiAccess("a", AiAccess::use);
    EXPECT_TRUE(service.get("a")->aiReadable);
    EXPECT_TRUE(service.get("a")->aiUseOnly);
    service.setAiAccess("a", AiAccess::none);
    EXPECT_FALSE(service.get("a")->aiReadable);
    EXPECT_FALSE(service.get("a")->aiUseOnly);
    // Moves the clock on, so that the time of use differs from the fixture's starting time.
    clock->advance(std::chrono::minutes(5));
    awaitTask(service.recordUse("a"));
    EXPECT_EQ(service.get("a")->lastUsedAt, clock->now());
    service.setWatchtowerIgnored("a", true);
    EXPECT_TRUE(service.get("a")->watchtowerIgnored);
}

TEST_F(VaultServiceTest, SetReminder) {
    const QDateTime old(QDate(2024, 3, 1), QTime(9, 0));
    // The item starts with a due time and a lead but no rule, which the first setReminder must
    // replace.
    add("a", [&](VaultItem& i) {
        i.reminderDueAt = old;
        i.reminderLeadDays = 2;
    });
    const ItemReminder expiry{.kind = ReminderKind::expiry,
                              .dueAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
                              .leadDays = 30};
    // A rule with a due date of its own copies that date and its lead onto the item, beside the
    // rule itself.
    service.setReminder("a", expiry);
    EXPECT_EQ(service.get("a")->reminderDueAt, expiry.dueAt);
    EXPECT_EQ(service.get("a")->reminderLeadDays, 30);
    EXPECT_EQ(service.get("a")->reminder, expiry);

    // A recurring rule never done yet has no next due time: the item keeps its due time.
    const ItemReminder weekly{.kind = ReminderKind::recurring, .intervalDays = 7, .leadDays = 30};
    service.setReminder("a", weekly);
    EXPECT_EQ(service.get("a")->reminderDueAt, expiry.dueAt);
    // The rule asks for 30 days of lead on a 7-day interval, and the item gets 3. The stored rule
    // keeps its 30, as the next check shows.
    EXPECT_EQ(service.get("a")->reminderLeadDays, 3);
    EXPECT_EQ(service.get("a")->reminder, weekly);

    // Clearing takes away the rule together with the due time and the lead, including the due time
    // that the recurring rule had left in place.
    service.setReminder("a", std::nullopt);
    EXPECT_FALSE(service.get("a")->reminderDueAt);
    EXPECT_FALSE(service.get("a")->reminderLeadDays);
    EXPECT_FALSE(service.get("a")->reminder);
}

TEST_F(VaultServiceTest, WatchtowerFlagsAreRebuiltFromTheSets) {
    // Weak before the call and in no weak set below, so the flag must be gone afterwards: the sets
    // replace the flags and do not add to them.
    add("a", [](VaultItem& i) { i.flags.weak = true; });
    add("b");
    // "a" is in the pwned set alone and "b" in both, so "b" ends with two flags.
    service.setWatchtowerFlags({.expired = {"b"}, .pwned = {"a", "b"}});
    EXPECT_EQ(service.get("a")->flags, (SecurityFlags{.pwned = true}));
    EXPECT_EQ(service.get("b")->flags, (SecurityFlags{.pwned = true, .expired = true}));
    // Empty sets clear the flags of the whole list.
    service.setWatchtowerFlags({});
    EXPECT_EQ(service.get("a")->flags, SecurityFlags{});
    EXPECT_EQ(service.get("b")->flags, SecurityFlags{});
}

// A change replaces the row it touches and shares every other one with the list before it; the
// list before it still holds the item as it was.
TEST_F(VaultServiceTest, AChangeReplacesOnlyItsRowAndLeavesTheOldListAsItWas) {
    add("a");
    add("b");
    add("c");
    const ItemRows before = service.state();
    // Each case changes "b" through the service, and its predicate then looks for the effect in
    // the new row.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const VaultItem&)> changed;
    };
    // The cases run one after another on the same service without a reset, so "b" is already a
    // favourite when it is trashed and already in the trash when it is renamed.
    const std::vector<Case> cases = {
        {"favourite", [&] { service.toggleFavorite("b"); },
         [](const VaultItem& i) { return i.favorite; }},
        {"trash", [&] { service.deleteItem("b"); },
         [](const VaultItem& i) { return i.isInTrash(); }},
        {"update",
         [&] {
             // An edited copy: the stored row must change only through update.
             VaultItem e = *service.get("b");
             e.title = "renamed";
             service.update(e);
         },
         [](const VaultItem& i) { return i.title == "renamed"; }},
        {"flags", [&] { service.setWatchtowerFlags({.weak = {"b"}}); },
         [](const VaultItem& i) { return i.flags.weak; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by value, so it keeps the rows from before this change while the service moves on.
        const ItemRows previous = service.state();
        changes = 0;
        c.change();
        const ItemRows& next = service.state();
        EXPECT_EQ(changes, 1);
        // Asserted, because the row lookups below need all three rows.
        ASSERT_EQ(next.size(), 3);
        // Compares the row handles and not the values: the untouched neighbours must be the very
        // same rows, while the middle one must be another.
        EXPECT_EQ(next.row(0), previous.row(0));
        EXPECT_EQ(next.row(2), previous.row(2));
        EXPECT_NE(next.row(1), previous.row(1));
        EXPECT_TRUE(c.changed(next.at(1)));
        EXPECT_FALSE(next == previous);
    }
    // The first list was never written through.
    EXPECT_EQ(before.at(1).title, "t-b");
    // Covers the favourite, trash and flag changes together; the title above covers the update.
    EXPECT_FALSE(before.at(1).favorite || before.at(1).isInTrash() || before.at(1).flags.weak);
}

// Rows made anew with equal values are equal: a rebuilt list that changed nothing is no change.
TEST_F(VaultServiceTest, EqualRowsMadeAnewAreNoChange) {
    add("a");
    add("b", [](VaultItem& i) { i.flags.weak = true; });
    // Going through a plain list and back makes new rows with the same values, so the handles
    // differ while the lists compare equal.
    const ItemRows copy(service.state().toList());
    EXPECT_NE(copy.row(0), service.state().row(0));
    EXPECT_TRUE(copy == service.state());
    changes = 0;
    // The flags come out as they already were, so the rebuilt list equals the current one and the
    // listener is not called.
    service.setWatchtowerFlags({.weak = {"b"}});
    EXPECT_EQ(changes, 0);
    service.toggleFavorite("nope");
    EXPECT_EQ(changes, 0);
}

// Each case starts from a bare item, applies its tweak and lists the expected answers in the order
// of the fields below.
TEST_F(VaultServiceTest, Predicates) {
    const QDateTime t(QDate(2024, 2, 1), QTime(0, 0));
    struct Case {
        const char* what;
        std::function<void(VaultItem&)> tweak;
        bool weak, pwned, expired, expiring, noTwoFactor, aiReadable;
    } cases[] = {
        {"short password", [](VaultItem& i) { i.password = "abcde"; }, true, false, false, false,
         false, false},
        {"12 characters", [](VaultItem& i) { i.password = "abcdefghijkl"; }, false, false, false,
         false, false, false},
        {"short but ignored",
         [](VaultItem& i) {
             // Same password as in the first case: ignoring the item for the watchtower is what
             // switches the weakness off.
             i.password = "abcde";
             i.watchtowerIgnored = true;
         },
         false, false, false, false, false, false},
        {"no password, weak flag", [](VaultItem& i) { i.flags.weak = true; }, true, false, false,
         false, false, false},
        {"empty password", [](VaultItem& i) { i.password = ""; }, false, false, false, false, false,
         false},
        {"flags",
         [](VaultItem& i) { i.flags = {.pwned = true, .expiring = true, .expired = true}; }, false,
         true, true, true, false, false},
        {"trashed with every flag",
         [t](VaultItem& i) {
             i.password = "abc";
             // Sets all five flags by position, so each check below would have a reason to answer
             // true if the item were not in the trash.
             i.flags = {true, true, true, true, true};
             i.twoFactorSupported = true;
             i.aiReadable = true;
             i.deletedAt = t;
         },
         false, false, false, false, false, false},
        {"2FA-capable login without TOTP",
         [](VaultItem& i) {
             i.twoFactorSupported = true;
             // An empty TOTP counts as none, so the login is still reported.
             i.totp = "";
         },
         false, false, false, false, true, false},
        {"2FA-capable login with TOTP",
         [](VaultItem& i) {
             i.twoFactorSupported = true;
             i.totp = "X";
         },
         false, false, false, false, false, false},
        {"2FA-capable server",
         [](VaultItem& i) {
             i.twoFactorSupported = true;
             // Supporting a second factor is not enough: for a server the missing one is not
             // reported.
             i.kind = ItemKind::server;
         },
         false, false, false, false, false, false},
        {"2FA-capable e-mail, ignored",
         [](VaultItem& i) {
             i.twoFactorSupported = true;
             i.kind = ItemKind::emailAccount;
             i.watchtowerIgnored = true;
         },
         false, false, false, false, false, false},
        {"AI readable, archived and ignored",
         [t](VaultItem& i) {
             // Neither the archive nor the ignore mark hides an item from this check; only the
             // trash does, as the earlier case shows.
             i.aiReadable = true;
             i.archivedAt = t;
             i.watchtowerIgnored = true;
         },
         false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        VaultItem i{.id = "x", .title = "x"};
        // The item is never added to the service, so these checks must judge what they are given
        // and not look it up.
        c.tweak(i);
        EXPECT_EQ(service.isWeak(i), c.weak) << c.what;
        EXPECT_EQ(service.isPwned(i), c.pwned) << c.what;
        EXPECT_EQ(service.isExpired(i), c.expired) << c.what;
        EXPECT_EQ(service.isExpiring(i), c.expiring) << c.what;
        EXPECT_EQ(service.hasNoTwoFactor(i), c.noTwoFactor) << c.what;
        EXPECT_EQ(service.isAiReadable(i), c.aiReadable) << c.what;
        // The predicate looked up by name must agree with the direct method.
        EXPECT_EQ(service.predicate(ItemCheck::weak)(i), c.weak) << c.what;
    }
}

// Reuse depends on the other items, so it is worked out over the list and must be renewed when the
// list changes.
TEST_F(VaultServiceTest, ReusedPasswordsFollowTheList) {
    add("a", [](VaultItem& i) { i.password = "same-password-123"; });
    add("b", [](VaultItem& i) {
        i.password = "same-password-123";
        i.archivedAt = QDateTime(QDate(2024, 1, 2), QTime(0, 0));  // archived items count
    });
    add("c", [](VaultItem& i) { i.password = "unique-password-1"; });
    add("d", [](VaultItem& i) { i.password = ""; });
    add("e", [](VaultItem& i) { i.password = ""; });
    EXPECT_TRUE(service.isReused(*service.get("a")));
    EXPECT_TRUE(service.isReused(*service.get("b")));
    EXPECT_FALSE(service.isReused(*service.get("c")));
    EXPECT_FALSE(service.isReused(*service.get("d")));  // empty passwords are never shared
    // Counts the items that share a password, "a" and "b", and not the number of shared passwords.
    EXPECT_EQ(service.reusedCount(), 2);
    // Unlike the archive, the trash takes an item out of the comparison, so "a" is left as the
    // only holder of its password.
    service.deleteItem("b");
    EXPECT_FALSE(service.isReused(*service.get("a")));  // recomputed for the new list
    EXPECT_EQ(service.reusedCount(), 0);
}

// Each item differs in kind, mark or state, so that a counter which looks at the wrong state gives
// a wrong number.
TEST_F(VaultServiceTest, CountersAndKindCounts) {
    const QDateTime t(QDate(2024, 2, 1), QTime(0, 0));
    add("live");
    add("fav", [](VaultItem& i) { i.favorite = true; });
    add("favArchived", [t](VaultItem& i) {
        i.favorite = true;
        i.archivedAt = t;
    });
    add("trashed", [t](VaultItem& i) { i.deletedAt = t; });
    add("archivedTrashed", [t](VaultItem& i) {
        i.archivedAt = t;
        i.deletedAt = t;
    });
    add("passkeyArchived", [t](VaultItem& i) {
        i.kind = ItemKind::customItem;
        i.tags = {"passkey"};
        i.archivedAt = t;
    });
    add("passkeyTrashed", [t](VaultItem& i) {
        i.kind = ItemKind::customItem;
        i.tags = {"passkey"};
        i.deletedAt = t;
    });
    add("note", [](VaultItem& i) {
        i.kind = ItemKind::secureNote;
        i.aiReadable = true;
    });
    // Counts "live", "fav" and "note"; whatever is archived or in the trash is left out.
    EXPECT_EQ(service.total(), 3);
    EXPECT_EQ(service.favoriteCount(), 1);
    // Counts "favArchived" and "passkeyArchived". An item both archived and trashed counts as
    // trash only, which brings the trash to 3.
    EXPECT_EQ(service.archivedCount(), 2);
    EXPECT_EQ(service.trashCount(), 3);
    // An archived passkey still counts, a trashed one does not.
    EXPECT_EQ(service.passkeyCount(), 1);
    EXPECT_EQ(service.aiReadableCount(), 1);
    // Only visible items are counted, and a kind without one has no entry: the two custom items
    // are hidden, so their kind is absent and not listed with 0.
    EXPECT_EQ(service.kindCounts(),
              (QMap<ItemKind, int>{{ItemKind::login, 2}, {ItemKind::secureNote, 1}}));

    // A separate service whose items are all hidden gives an empty map.
    VaultService onlyHidden{clock};
    VaultItem a{.id = "a", .title = "a"};
    a.deletedAt = t;
    VaultItem b{.id = "b", .title = "b"};
    b.archivedAt = t;
    onlyHidden.create(a);
    onlyHidden.create(b);
    EXPECT_TRUE(onlyHidden.kindCounts().isEmpty());
}

TEST_F(VaultServiceTest, ListFiltersAndPutsTheNewestFirst) {
    // The three are added out of order, so neither the order of creation nor its reverse can pass
    // for the sorting by update time.
    add("old", [](VaultItem& i) { i.updatedAt = QDateTime(QDate(2024, 1, 1), QTime(0, 0)); });
    add("new", [](VaultItem& i) { i.updatedAt = QDateTime(QDate(2024, 5, 1), QTime(0, 0)); });
    add("mid", [](VaultItem& i) { i.updatedAt = QDateTime(QDate(2024, 3, 1), QTime(0, 0)); });
    QStringList ids;
    for (const auto& i : service.list({}))
        ids << i.id;
    EXPECT_EQ(ids, (QStringList{"new", "mid", "old"}));
    EXPECT_TRUE(service.list({.query = "nothing like it"}).isEmpty());
    // Matches the title, which add builds as "t-" plus the id.
    EXPECT_EQ(service.list({.query = "t-mid"}).size(), 1);
}

TEST_F(VaultServiceTest, TheInMemoryBaseRefusesWhatNeedsTheStore) {
    add("a");
    // Generic because the calls return tasks of different types. The expected message starts with
    // the name of the method, so a refusal from the wrong one is noticed.
    auto expectRefused = [](auto task, const char* op) {
        try {
            // The task is moved on, as a QCoro task cannot be copied.
            awaitTask(std::move(task));
            // Reached only if the task ended without throwing.
            ADD_FAILURE() << op << " must fail";
        } catch (const UnsupportedOperation& e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QString(op) +
                    " is part of the FFI-only contract on VaultService. Subclass FfiVaultService "
                    "(apps/tessaro/lib/src/services/) provides the real implementation; the mock "
                    "backend deliberately does not.");
        }
    };
    expectRefused(service.getHistoryDetail("a", 1, std::nullopt), "getHistoryDetail");
    expectRefused(service.restoreVersion("a", 1), "restoreVersion");
    expectRefused(service.addAttachment("a", "x", "f", "text/plain"), "addAttachment");
    expectRefused(service.removeAttachment("a", "att"), "removeAttachment");
    expectRefused(service.readAttachment("a", "att"), "readAttachment");
    expectRefused(service.exportEncryptedBundle("pw"), "exportEncryptedBundle");
    expectRefused(service.importEncryptedBundle("b", "pw"), "importEncryptedBundle");
    // The import handed out as a function must end in the same refusal, under the method's name.
    expectRefused(service.importEncryptedBundleFn()("b", "pw"), "importEncryptedBundle");
    const auto before = service.state();
    EXPECT_EQ(service.state(), before);
}

// These reads need no store: what is in the list is found, and the rest is an empty result and not
// a refusal.
TEST_F(VaultServiceTest, TheOtherReadsAnswerFromMemory) {
    add("a");
    EXPECT_EQ(awaitTask(service.fetchDetail("a"))->id, "a");
    EXPECT_FALSE(awaitTask(service.fetchDetail("zz")).has_value());
    EXPECT_TRUE(awaitTask(service.listHistory("a")).isEmpty());
    EXPECT_TRUE(awaitTask(service.searchDeepIds("x")).isEmpty());
    EXPECT_FALSE(awaitTask(service.resolveProjectStage("a", "dev")).has_value());
    EXPECT_TRUE(awaitTask(service.aiAccessLog()).isEmpty());
    // Gives back the id, where create gives back the stored item.
    EXPECT_EQ(awaitTask(service.createAndWait(VaultItem{.id = "b", .title = "b"})), "b");

    // The second argument starts the service in the scope of all vaults, and setListScope without
    // an argument leaves it.
    VaultService panel{clock, true};
    EXPECT_TRUE(panel.allVaultsScope());
    awaitTask(panel.setListScope());
    EXPECT_FALSE(panel.allVaultsScope());
}

}  // namespace
