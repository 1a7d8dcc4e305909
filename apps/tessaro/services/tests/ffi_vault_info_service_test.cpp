// The vault-info service against the real core: the vaults of the account, deleted vaults, the
// hint, and the recovery key whose replacement keeps the old key valid until it is committed.

#include "apps/tessaro/services/ffi_vault_info_service.h"

#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "testing/real_core/core_fixture.h"

namespace {

using namespace tessaro;
using bridge::FfiError;
using services_test::awaitTask;
using services_test::ffiErrorOf;
using services_test::kMasterPassword;
using Variant = FfiError::Variant;

// gtest makes a new fixture object for each test, so no test inherits another's service. The
// member is initialised after the CoreTest base, whose bridge() it needs.
class VaultInfoCore : public services_test::CoreTest {
protected:
    FfiVaultInfoService info{bridge()};
};

TEST_F(VaultInfoCore, VaultsAreCreatedRenamedMovedDeletedAndRestored) {
    const VaultInfo current = awaitTask(info.get());
    EXPECT_EQ(current.id, "default");
    EXPECT_GE(current.schemaVersion, 1);
    EXPECT_EQ(awaitTask(info.currentVaultId()), "default");
    EXPECT_TRUE(awaitTask(info.accountFingerprint()).has_value());

    // The id is asked for first and passed in, so the caller already knows it when
    // createNamedVault answers with the same id.
    const QString id = awaitTask(info.newVaultId());
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(awaitTask(info.createNamedVault("Work", id, "")), (VaultListEntry{id, "Work"}));
    awaitTask(info.renameVault(id, "Office"));
    EXPECT_EQ(awaitTask(info.listVaults()).last(), (VaultListEntry{id, "Office"}));

    // The item goes in through the bridge with the vault named, because that vault is not the
    // active one yet.
    awaitTask(vault::createItem(
        {.title = "Note", .body = bridge::ItemBodyDto::secureNote({"text"})}, id));
    EXPECT_EQ(awaitTask(info.vaultItemCount(id)), 1);
    EXPECT_EQ(awaitTask(info.moveAllItems(id, "default")), 1);
    EXPECT_EQ(awaitTask(info.vaultItemCount("default")), 1);

    // The active vault is switched back to "default" before the delete, so the vault being deleted
    // is not the one in use.
    awaitTask(info.setActiveVault(id));
    EXPECT_EQ(awaitTask(info.get()).name, "Office");
    awaitTask(info.setActiveVault("default"));
    awaitTask(info.deleteVault(id));
    const auto deleted = awaitTask(info.listDeletedVaults());
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].id, id);
    EXPECT_EQ(deleted[0].name, "Office");
    // Zero because moveAllItems took the only item to "default" before the vault was deleted.
    EXPECT_EQ(deleted[0].itemCount, 0);
    EXPECT_EQ(awaitTask(info.restoreDeletedVault(id)), id);
    EXPECT_EQ(awaitTask(info.listVaults()).size(), 2);
    // The restore took the vault off the deleted list, so it is deleted again to give the purge
    // something to remove.
    awaitTask(info.deleteVault(id));
    awaitTask(info.purgeDeletedVault(id));
    EXPECT_TRUE(awaitTask(info.listDeletedVaults()).isEmpty());

    EXPECT_EQ(ffiErrorOf(info.setActiveVault("no-such-vault")).variant(), Variant::notFound);
    EXPECT_EQ(ffiErrorOf(info.deleteVault("default")).variant(), Variant::invalidInput);
}

TEST_F(VaultInfoCore, TheHintIsSetReadAndCleared) {
    awaitTask(info.setMasterPasswordHint(QStringLiteral("the staple")));
    EXPECT_EQ(awaitTask(info.masterPasswordHint()), "the staple");
    awaitTask(info.setMasterPasswordHint(std::nullopt));
    EXPECT_FALSE(awaitTask(info.masterPasswordHint()).has_value());
}

TEST_F(VaultInfoCore, ANewRecoveryKeyReplacesTheOldOneOnlyWhenCommitted) {
    // This key is in force without a commit, as the reset with it below shows; only keys from
    // prepareRecoveryKey wait for one.
    const QString first = awaitTask(info.setupRecoveryKey());
    // Prepared, never committed (the kit was not saved): the first key still resets.
    const QString unsaved = awaitTask(info.prepareRecoveryKey());
    EXPECT_NE(unsaved, first);
    account().lockVault();
    // The reset runs while the vault is locked, and the unlock after it proves that the new
    // password took.
    awaitTask(info.resetMasterPasswordWithRecoveryKey(first, "after first reset"));
    account().unlock("after first reset");
    // A lock dropped the prepared key.
    EXPECT_EQ(ffiErrorOf(info.commitRecoveryKey(unsaved)).variant(), Variant::invalidInput);

    const QString second = awaitTask(info.prepareRecoveryKey());
    // With a key pending, committing a different one is invalidCredentials; above, with nothing
    // pending, it was invalidInput. The wrong try leaves the pending key in place, so the next
    // line can still commit it.
    EXPECT_EQ(ffiErrorOf(info.commitRecoveryKey(first)).variant(), Variant::invalidCredentials);
    awaitTask(info.commitRecoveryKey(second));
    account().lockVault();
    EXPECT_EQ(ffiErrorOf(info.resetMasterPasswordWithRecoveryKey(first, "x")).variant(),
              Variant::invalidCredentials);
    awaitTask(info.resetMasterPasswordWithRecoveryKey(second, "after second reset"));
    account().unlock("after second reset");
}

TEST_F(VaultInfoCore, ALockedVaultRefusesWhatNeedsItsKeys) {
    account().lockVault();
    EXPECT_EQ(ffiErrorOf(info.get()).variant(), Variant::notUnlocked);
    EXPECT_EQ(ffiErrorOf(info.prepareRecoveryKey()).variant(), Variant::notUnlocked);
    EXPECT_EQ(ffiErrorOf(info.createNamedVault("Work", "w", "")).variant(), Variant::notUnlocked);
    // What the lock screen asks still answers.
    EXPECT_FALSE(awaitTask(info.newVaultId()).isEmpty());
    // The password the fixture started with still opens the vault after the refused calls.
    account().unlock(kMasterPassword);
}

}  // namespace
