/*
 * Tests the life of a vault through the Account calls: creation, renaming, deletion, restore and
 * purge, and how the active vault follows along. Errors are checked by kind, and sometimes by
 * their full text. The fixture's clock is moved by hand, so timestamps can be compared exactly.
 * Some tests write to the database directly to reach states that the calls themselves do not
 * produce, such as a vault without its key.
 */
#include <set>

#include "testing/real_core/account_fixture.h"
#include "vault_core/store/database.h"

namespace core::testing {
namespace {

using Kind = CoreError::Kind;

// Counts raw rows by SQL, without a session and without asking whether the vault still exists, so
// it can also look at a purged vault.
int64_t itemRows(Account& a, const std::string& vaultId) {
    return a.store().read([&](store::Database& db) {
        auto s = db.query("SELECT count(*) FROM items WHERE vault_id = ?", vaultId);
        s.step();
        return s.int64(0);
    });
}

TEST_F(AccountTest, TheFirstVaultIsDefaultAndActive) {
    a().createVault("pw");
    EXPECT_EQ(a().listVaults(), (std::vector<VaultRef>{{"default", "默认保险库", clock, true}}));
    EXPECT_EQ(a().currentVaultId(), "default");
    EXPECT_TRUE(a().listDeletedVaults().empty());
}

TEST_F(AccountTest, VaultsAreCreatedRenamedDeletedRestoredAndPurged) {
    a().createVault("pw");
    const std::string id = a().newVaultId();
    EXPECT_EQ(id.rfind("v_", 0), 0u);
    // Ids are random, so two calls in a row must differ even though neither id has been used yet.
    EXPECT_NE(id, a().newVaultId());

    // Moving the clock by 10 gives the new vault another creation time than the default one, which
    // shows as clock - 10 further down.
    clock += 10;
    // Surrounding spaces are trimmed from the name, and creating a vault does not make it the
    // active one.
    EXPECT_EQ(a().createNamedVault(id, "  Work ", ""), (VaultRef{id, "Work", clock, false}));
    EXPECT_EQ(kindOf([&] { a().createNamedVault(id, "Again", ""); }), Kind::alreadyExists);
    const auto items = insertItems(a(), id, 2, "work item");
    insertHistory(a(), items[0], id, 1, "older");
    insertAttachment(a(), items[1], id, "f.txt", "file");

    a().setActiveVault(id);
    EXPECT_EQ(a().currentVaultId(), id);
    EXPECT_EQ(a().listVaults(), (std::vector<VaultRef>{{"default", "默认保险库", clock - 10, false},
                                                       {id, "Work", clock, true}}));
    EXPECT_EQ(a().getVaultInfo().name, "Work");

    a().renameVault(id, "Job");
    EXPECT_EQ(a().listVaults()[1].name, "Job");
    EXPECT_EQ(kindOf([&] { a().renameVault("nope", "x"); }), Kind::notFound);
    EXPECT_EQ(a().vaultItemCount(id), 2u);

    // The default vault is refused even though a second vault exists at this point.
    const CoreError refused = errorOf([&] { a().deleteVault("default"); });
    EXPECT_EQ(describe(refused), "FfiError.invalidInput(field0: default vault cannot be deleted)");

    clock += 10;
    a().deleteVault(id);
    EXPECT_EQ(a().currentVaultId(), "default");  // the active vault fell back
    EXPECT_EQ(a().listVaults().size(), 1u);
    // The entry carries the last name, the time of deletion and the 2 items still stored.
    EXPECT_EQ(a().listDeletedVaults(), (std::vector<DeletedVault>{{id, "Job", clock, 2}}));
    // To the ordinary calls a deleted vault looks the same as one that was never there.
    EXPECT_EQ(kindOf([&] { a().vaultItemCount(id); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { a().setActiveVault(id); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { a().deleteVault(id); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { insertItem(a(), id, "x", "y"); }), Kind::notFound);

    // Deletion is kept across a restart and undone by a restore.
    a().lockVault();
    restart();
    a().unlock("pw");
    EXPECT_EQ(a().listDeletedVaults().size(), 1u);
    EXPECT_EQ(a().restoreDeletedVault(id), id);
    EXPECT_TRUE(a().listDeletedVaults().empty());
    EXPECT_EQ(a().listVaults().size(), 2u);
    // The rows open again, which shows that the restore brought back the vault's key as well as
    // its listing.
    const auto rows = openAllRows(a());
    EXPECT_EQ(rows.items.at(items[0]).head, "work item 0");
    EXPECT_EQ(rows.history, std::vector<std::string>{"older"});
    EXPECT_EQ(rows.attachments, std::vector<std::string>{"f.txt:file"});

    a().deleteVault(id);
    // The default vault is live, and a purge looks for deleted vaults alone, so the answer is
    // notFound rather than invalidInput.
    EXPECT_EQ(kindOf([&] { a().purgeDeletedVault("default"); }), Kind::notFound);
    a().purgeDeletedVault(id);
    EXPECT_TRUE(a().listDeletedVaults().empty());
    // Looks in the table itself, because the account calls would report notFound whether or not
    // rows were left behind.
    EXPECT_EQ(itemRows(a(), id), 0);
    EXPECT_EQ(openAllRows(a()).attachments.size(), 0u);
    EXPECT_EQ(kindOf([&] { a().restoreDeletedVault(id); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { a().purgeDeletedVault(id); }), Kind::notFound);
    // The id is free again.
    a().createNamedVault(id, "Reborn", "");
}

TEST_F(AccountTest, ADeletedVaultWhoseKeyIsGoneCannotBeRestored) {
    a().createVault("pw");
    a().createNamedVault("old", "Old", "");
    a().deleteVault("old");
    // Removes the wrapped key, without which the vault's contents cannot be opened. The restore
    // must refuse instead of bringing back an unreadable vault.
    a().store().write(
        [](store::Database& db) { db.run("UPDATE vaults SET key_wrap = NULL WHERE id = 'old'"); });
    EXPECT_EQ(describe(errorOf([&] { a().restoreDeletedVault("old"); })),
              "FfiError.invalidInput(field0: deleted vault cannot be restored)");
    EXPECT_EQ(a().listDeletedVaults().size(), 1u);  // still listed, can be purged
    a().purgeDeletedVault("old");
}

TEST_F(AccountTest, VaultIdsAndNamesAreChecked) {
    a().createVault("pw");
    // The last id is 65 characters, one over the limit; the 64 accepted below mark the other side
    // of it.
    for (const std::string& id :
         std::vector<std::string>{"", "a/b", "../up", "with space", "ünï", std::string(65, 'a')}) {
        EXPECT_EQ(kindOf([&] { a().createNamedVault(id, "Name", ""); }), Kind::invalidInput)
            << "id '" << id << "'";
    }
    // The 101 letters are one too many, and the lone byte c3 starts a UTF-8 sequence that never
    // ends.
    for (const std::string& name :
         std::vector<std::string>{"", "   ", std::string(101, 'n'), std::string("\xc3")}) {
        EXPECT_EQ(kindOf([&] { a().createNamedVault("ok", name, ""); }), Kind::invalidInput)
            << "name '" << name << "'";
        EXPECT_EQ(kindOf([&] { a().renameVault("default", name); }), Kind::invalidInput);
    }
    // 100 characters of 3 bytes each make 300 bytes, so accepting this name shows that the limit
    // counts characters and not bytes.
    std::string longCjk;
    for (int i = 0; i < 100; ++i)
        longCjk += "库";
    EXPECT_EQ(a().createNamedVault(std::string(64, 'a'), longCjk, "").name, longCjk);
    EXPECT_EQ(a().createNamedVault("A-b_9", "x", "ignored third value").id, "A-b_9");
}

TEST_F(AccountTest, VaultCallsNeedTheUnlockedStateExceptTheStartUpOnes) {
    a().createVault("pw");
    a().createNamedVault("work", "Work", "");
    a().deleteVault("work");
    a().lockVault();
    // Some of these would fail for another reason when unlocked, such as deleting a vault that is
    // already deleted. The lock is reported first.
    const std::function<void()> locked[] = {
        [&] { a().listVaults(); },
        [&] { a().listDeletedVaults(); },
        [&] { a().createNamedVault("x", "X", ""); },
        [&] { a().renameVault("default", "X"); },
        [&] { a().deleteVault("work"); },
        [&] { a().restoreDeletedVault("work"); },
        [&] { a().purgeDeletedVault("work"); },
        [&] { a().getVaultInfo(); },
    };
    for (const auto& call : locked)
        EXPECT_EQ(kindOf(call), Kind::notUnlocked);

    // Start-up selects the active vault before any unlock.
    EXPECT_EQ(kindOf([&] { a().setActiveVault("work"); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { a().setActiveVault("missing"); }), Kind::notFound);
    a().setActiveVault("default");
    EXPECT_EQ(a().currentVaultId(), "default");
    EXPECT_TRUE(a().accountFingerprint());
    EXPECT_FALSE(a().newVaultId().empty());
}

TEST_F(AccountTest, TheActiveVaultIsRememberedAcrossRestarts) {
    a().createVault("pw");
    a().createNamedVault("work", "Work", "");
    a().setActiveVault("work");
    restart();
    EXPECT_EQ(a().currentVaultId(), "work");
    a().unlock("pw");
    // Without an id the active vault is used; a given id wins over it, but must name a live vault.
    EXPECT_EQ(a().resolveVaultId(std::nullopt), "work");
    EXPECT_EQ(a().resolveVaultId("default"), "default");
    EXPECT_EQ(kindOf([&] { a().resolveVaultId("gone"); }), Kind::notFound);
    EXPECT_TRUE(a().listVaults()[1].active);
}

TEST_F(AccountTest, TheOnlyVaultLeftCannotBeDeleted) {
    // An account whose default vault was never on this device (joined from elsewhere).
    a().createVault("pw");
    a().createNamedVault("only", "Only", "");
    // Made active first, so that the account does not point at the row removed next.
    a().setActiveVault("only");
    a().store().write(
        [](store::Database& db) { db.run("DELETE FROM vaults WHERE id = 'default'"); });
    // This vault is not the default one, so the refusal comes from the rule that one live vault
    // must remain.
    EXPECT_EQ(kindOf([&] { a().deleteVault("only"); }), Kind::invalidInput);
    EXPECT_EQ(a().listVaults().size(), 1u);
}

TEST_F(AccountTest, VaultKeysAreDistinctAndRowsCannotMoveBetweenVaults) {
    a().createVault("pw");
    a().createNamedVault("work", "Work", "");
    const auto id = insertItem(a(), "default", "title", "body");
    // Copy the sealed body into an item row of the other vault.
    a().store().write([&](store::Database& db) {
        // The copy gets another id and another vault while the sealed bytes stay the same. Both
        // are part of what a body is bound to, and the other vault has its own key, so opening
        // must fail.
        db.run(
            "INSERT INTO items (id, vault_id, version, created_at, updated_at, head, body) "
            "SELECT 'copy', 'work', version, created_at, updated_at, head, body FROM items "
            "WHERE id = ?",
            id);
    });
    EXPECT_EQ(kindOf([&] { openAllRows(a()); }), Kind::corrupted);
    a().withSession([](const Session& s) {
        EXPECT_FALSE(
            crypto::constantTimeEqual(s.vaultKey("default").span(), s.vaultKey("work").span()));
    });
}

}  // namespace
}  // namespace core::testing
