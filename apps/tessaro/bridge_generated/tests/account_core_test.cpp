// The account, lock, master-password, vaults and rekey calls through the
// bridge against the real core.

#include <QStringList>
#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

#include "apps/tessaro/bridge_generated/api/rekey.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"
#include "testing/real_core/real_core_fixture.h"
#include "vault_core/account/testing/sealed_rows.h"
#include "vault_core/ffi/test_hooks.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::ffiErrorOf;

// Drives the bridge's account and vault calls through whole user journeys and checks what each
// returns or which error it ends in. Expected failures go through ffiErrorOf and then textOf, so
// one string comparison covers both the variant and its payload. The fixture reaches past the
// bridge into the core's account to insert sealed items and open them again, which shows whether
// data outlives a password or key change. Order matters within a test: openedItems() needs the
// keys in force, so it is called between an unlock and the next lock.
QString textOf(const FfiError& e) {
    return e.toString();
}

// The helpers work on the core's account directly, not through the bridge. Comparing openedItems()
// from before and after an operation shows that the same rows still open, which an item count
// alone would not.
class AccountThroughBridge : public bridge_test::RealCoreTest {
protected:
    // Items sealed as the item code seals them, with known contents.
    std::vector<std::string> putItems(const std::string& vaultId, size_t count) {
        return core::testing::insertItems(coreAccount(), vaultId, count, "marker " + vaultId);
    }
    // Every item of the live vaults, opened with the keys now in force (the
    // core must be unlocked): "vault/head" per item.
    QStringList openedItems() {
        // The row id is left out of an entry, so two items with the same vault and head give equal
        // strings. They stay separate entries, and the size of the list is still the number of
        // items.
        QStringList out;
        for (const auto& [id, item] : core::testing::openAllRows(coreAccount()).items)
            out << QString::fromStdString(item.vaultId + "/" + item.head);
        // Sorting makes two lists comparable whatever order the rows were visited in.
        out.sort();
        return out;
    }
};

TEST_F(AccountThroughBridge, CreateLockWrongPasswordUnlock) {
    // With no account yet, the three queries answer false instead of failing, so a caller can use
    // them to decide whether to offer creation.
    EXPECT_FALSE(awaitTask(vault::accountExists()));
    EXPECT_FALSE(awaitTask(vault::anyVaultExists()));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    // Without an account the error is notFound, not invalidCredentials: no password could have
    // been right.
    EXPECT_EQ(textOf(ffiErrorOf(vault::unlock("anything"))), "FfiError.notFound()");

    const CreateVaultOutput created = awaitTask(vault::createVault("correct horse"));
    EXPECT_EQ(created.vaultId, "default");
    EXPECT_FALSE(created.accountId.isEmpty());
    // Left unlocked: no unlock call after creating.
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));
    EXPECT_TRUE(awaitTask(vault::accountExists()));
    EXPECT_TRUE(awaitTask(vault::anyVaultExists()));
    // A second createVault is refused even with a different password, so it cannot replace the
    // existing account.
    EXPECT_EQ(textOf(ffiErrorOf(vault::createVault("again"))), "FfiError.alreadyExists()");

    awaitTask(vault::lockVault());
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    EXPECT_EQ(textOf(ffiErrorOf(vault::getVaultInfo())), "FfiError.notUnlocked()");
    // One letter short of the real password. A near miss gets the same error as any wrong
    // password, and the next check shows that it leaves the account locked.
    EXPECT_EQ(textOf(ffiErrorOf(vault::unlock("correct hors"))), "FfiError.invalidCredentials()");
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));

    awaitTask(vault::unlock("correct horse"));
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));
    const VaultInfoDto info = awaitTask(vault::getVaultInfo());
    EXPECT_EQ(info.vaultId, "default");
    // createVault took only a password, so this name is the core's own default for the first
    // vault.
    EXPECT_EQ(info.name, QStringLiteral("默认保险库"));
    // A lower bound rather than an exact number, so raising the schema version does not break this
    // test.
    EXPECT_GE(info.schemaVersion, 1);
    EXPECT_EQ(info.itemCount, 0u);
}

// The request buffers the core frees while it lives, as they were just before
// they were freed.
class ReleasedBuffers {
public:
    // Registers a callback that captures this, so the object has to stay at one address until the
    // destructor removes the callback. Only buffers released after this point are recorded.
    ReleasedBuffers() {
        ffi::test_hooks::setReleasedBufferObserver([this](std::span<const uint8_t> buffer) {
            // The lock lets a buffer be recorded on one thread while buffers() copies the list on
            // another.
            std::lock_guard lock(_mutex);
            // Copies the bytes, because the span points into memory that is freed right after the
            // callback.
            _buffers.emplace_back(buffer.begin(), buffer.end());
        });
    }
    // Runs before the members are destroyed, so the callback is gone before the mutex and the list
    // it uses.
    ~ReleasedBuffers() { ffi::test_hooks::setReleasedBufferObserver({}); }

    // Returns a copy made under the lock, so the caller can walk it while further buffers are
    // being recorded.
    std::vector<std::vector<uint8_t>> buffers() {
        std::lock_guard lock(_mutex);
        return _buffers;
    }

private:
    // Guards _buffers.
    std::mutex _mutex;
    std::vector<std::vector<uint8_t>> _buffers;
};

TEST_F(AccountThroughBridge, TheMasterPasswordIsGoneFromTheRequestBuffersOnceUnlockReturns) {
    // Longer than the first 8 bytes of a request buffer, so it grows on the way.
    const QString password = QStringLiteral("a master password of some length");
    // Creating and locking come before the observer exists, so the buffers of these calls are not
    // part of the check.
    awaitTask(vault::createVault(password));
    awaitTask(vault::lockVault());

    ReleasedBuffers released;
    awaitTask(vault::unlock(password));
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));

    // The buffers it outgrew and the one the core decoded; each must hold nothing but zeros.
    const auto buffers = released.buffers();
    // Keeps the loop below from passing on an empty list. The password is 32 ASCII characters, so
    // with a four-byte length in front the request needs at least 36 bytes; a buffer that starts
    // at 8 has to be replaced at least once, which gives one outgrown buffer plus the final one.
    EXPECT_GE(buffers.size(), 2u);
    for (const auto& buffer : buffers) {
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }))
            << "a released request buffer still holds: "
            << std::string(buffer.begin(), buffer.end());
    }
}

TEST_F(AccountThroughBridge, CallsThatNeedTheKeysFailWhileLocked) {
    awaitTask(vault::createVault("pw"));
    awaitTask(vault::lockVault());
    // The braced list is built in full before the first check, so all seven calls have already run
    // when the loop starts. Their arguments are well formed, which leaves the lock as the reason
    // for each failure.
    for (const FfiError& e :
         {ffiErrorOf(vault::setupRecoveryKey()), ffiErrorOf(vault::setMasterPasswordHint("h")),
          ffiErrorOf(vault::vaultItemCount("default")), ffiErrorOf(vaults::listVaults()),
          ffiErrorOf(vaults::listDeletedVaults()), ffiErrorOf(vaults::createNamedVault("w", "W")),
          ffiErrorOf(vaults::renameVault("default", "D"))}) {
        EXPECT_EQ(textOf(e), "FfiError.notUnlocked()");
    }
    // The lock screen's calls still answer.
    EXPECT_EQ(awaitTask(vaults::currentVaultId()), "default");
    // Selecting a vault needs no keys, so it can happen before the user has typed a password.
    awaitTask(vaults::setActiveVault("default"));
    EXPECT_FALSE(awaitTask(vaults::newVaultId()).isEmpty());
}

TEST_F(AccountThroughBridge, HintAndFingerprintAreReadableWhileLocked) {
    // Before an account exists both values are absent rather than an error.
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::nullopt);
    EXPECT_EQ(awaitTask(vaults::accountFingerprint()), std::nullopt);

    awaitTask(vault::createVault("pw"));
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::nullopt);
    // Spaces at both ends are trimmed when the hint is stored and inner ones are kept; the read
    // after locking shows the trimmed text.
    awaitTask(vault::setMasterPasswordHint(QStringLiteral("  the cat's name  ")));
    const std::optional<QString> fingerprint = awaitTask(vaults::accountFingerprint());
    // A fatal check, because the next one dereferences the optional.
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_FALSE(fingerprint->isEmpty());

    awaitTask(vault::lockVault());
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), QStringLiteral("the cat's name"));
    EXPECT_EQ(awaitTask(vaults::accountFingerprint()), fingerprint);

    awaitTask(vault::unlock("pw"));
    // Passing no value removes the hint. The unlock before it is required: setting a hint while
    // locked ends in notUnlocked.
    awaitTask(vault::setMasterPasswordHint(std::nullopt));
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::nullopt);
}

TEST_F(AccountThroughBridge, RecoveryKeyResetKeepsTheDataAndOnlyTheNewestKeyWorks) {
    awaitTask(vault::createVault("forgotten"));
    putItems("default", 3);
    // Taken while still unlocked under the old password; the same list has to come back after the
    // reset.
    const QStringList before = openedItems();
    const QString first = awaitTask(vault::setupRecoveryKey());
    const QString second = awaitTask(vault::setupRecoveryKey());
    EXPECT_NE(first, second);
    awaitTask(vault::lockVault());

    // Works on the lock screen; the first key stopped working when the second was made.
    EXPECT_EQ(textOf(ffiErrorOf(vault::resetMasterPasswordWithRecoveryKey(first, "new one"))),
              "FfiError.invalidCredentials()");
    // Text that is no issued key gets the same error as a replaced key, so the reply does not tell
    // the two apart.
    EXPECT_EQ(textOf(ffiErrorOf(vault::resetMasterPasswordWithRecoveryKey("TQ-0000", "x"))),
              "FfiError.invalidCredentials()");
    // The key is accepted in lower case too, so users need not match the case it was shown in.
    awaitTask(vault::resetMasterPasswordWithRecoveryKey(second.toLower(), "new one"));

    EXPECT_EQ(textOf(ffiErrorOf(vault::unlock("forgotten"))), "FfiError.invalidCredentials()");
    awaitTask(vault::unlock("new one"));
    // Equal lists mean the three items open under the new password: the reset changed how the keys
    // are reached, not the items.
    EXPECT_EQ(openedItems(), before);
    EXPECT_EQ(awaitTask(vault::getVaultInfo()).itemCount, 3u);
}

TEST_F(AccountThroughBridge, SeveralVaultsWithTheDefaultProtected) {
    awaitTask(vault::createVault("pw"));
    const QString id = awaitTask(vaults::newVaultId());
    // Asking for an id reserves nothing and creates no vault, so this second one is simply
    // dropped; the later list holds two vaults, not three.
    EXPECT_NE(awaitTask(vaults::newVaultId()), id);
    const VaultRef work = awaitTask(vaults::createNamedVault(id, "Work"));
    EXPECT_EQ(work.id, id);
    EXPECT_EQ(work.name, "Work");
    // Creating a vault does not switch to it; that takes the setActiveVault call further down.
    EXPECT_FALSE(work.active);
    EXPECT_EQ(textOf(ffiErrorOf(vaults::createNamedVault(id, "Again"))),
              "FfiError.alreadyExists()");
    // Ids are checked for form, and one with path characters is refused as invalid input. Only the
    // start is compared because the rest is free text.
    EXPECT_TRUE(textOf(ffiErrorOf(vaults::createNamedVault("../x", "Bad")))
                    .startsWith("FfiError.invalidInput("));
    putItems(id.toStdString(), 2);

    awaitTask(vaults::setActiveVault(id));
    EXPECT_EQ(awaitTask(vaults::currentVaultId()), id);
    // getVaultInfo takes no id and describes the active vault, so its answer follows the switch.
    EXPECT_EQ(awaitTask(vault::getVaultInfo()).vaultId, id);
    awaitTask(vaults::renameVault(id, QStringLiteral("Büro")));
    const QList<VaultRef> list = awaitTask(vaults::listVaults());
    // A fatal check, because the entries are indexed next. The default vault is expected first.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "default");
    EXPECT_FALSE(list[0].active);
    EXPECT_EQ(list[1].name, QStringLiteral("Büro"));
    EXPECT_TRUE(list[1].active);
    // Renaming leaves the creation time as it was.
    EXPECT_EQ(list[1].createdAt, work.createdAt);
    EXPECT_EQ(awaitTask(vault::vaultItemCount(id)), 2u);
    EXPECT_EQ(awaitTask(vault::vaultItemCount("default")), 0u);

    const FfiError protectedDefault = ffiErrorOf(vaults::deleteVault("default"));
    EXPECT_EQ(protectedDefault.variant(), FfiError::Variant::invalidInput);
    EXPECT_TRUE(textOf(protectedDefault).contains("default vault cannot be deleted"));

    awaitTask(vaults::deleteVault(id));
    // The active vault went with it: back to the default.
    EXPECT_EQ(awaitTask(vaults::currentVaultId()), "default");
    EXPECT_EQ(textOf(ffiErrorOf(vaults::setActiveVault(id))), "FfiError.notFound()");
    EXPECT_EQ(awaitTask(vaults::listVaults()).size(), 1);
    const QList<DeletedVault> deleted = awaitTask(vaults::listDeletedVaults());
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].id, id);
    EXPECT_EQ(deleted[0].name, QStringLiteral("Büro"));
    EXPECT_EQ(deleted[0].itemCount, 2u);
    // Greater or equal, because creation and deletion can fall on the same clock value.
    EXPECT_GE(deleted[0].deletedAt, work.createdAt);

    // A deleted vault comes back under its old id with both items, so nothing that refers to the
    // id needs changing.
    EXPECT_EQ(awaitTask(vaults::restoreDeletedVault(id)), id);
    EXPECT_EQ(awaitTask(vault::vaultItemCount(id)), 2u);
    EXPECT_TRUE(awaitTask(vaults::listDeletedVaults()).isEmpty());

    // Deletes again so there is something to purge. After the purge neither restoring nor purging
    // finds the vault: both end in notFound.
    awaitTask(vaults::deleteVault(id));
    awaitTask(vaults::purgeDeletedVault(id));
    EXPECT_TRUE(awaitTask(vaults::listDeletedVaults()).isEmpty());
    EXPECT_EQ(textOf(ffiErrorOf(vaults::restoreDeletedVault(id))), "FfiError.notFound()");
    EXPECT_EQ(textOf(ffiErrorOf(vaults::purgeDeletedVault(id))), "FfiError.notFound()");

    // Start-up selects the preferred vault while locked and falls back to "default".
    awaitTask(vault::lockVault());
    EXPECT_EQ(textOf(ffiErrorOf(vaults::setActiveVault(id))), "FfiError.notFound()");
    awaitTask(vaults::setActiveVault("default"));
}

TEST_F(AccountThroughBridge, ChangeAndRotateRetireTheOldPasswordAndKeepEveryItem) {
    awaitTask(vault::createVault("one"));
    const QString work = awaitTask(vaults::newVaultId());
    awaitTask(vaults::createNamedVault(work, "Work"));
    putItems("default", 4);
    putItems(work.toStdString(), 2);
    const QStringList items = openedItems();
    // 4 items in the default vault and 2 in the other. The fatal check also keeps the later
    // comparisons from matching two empty lists.
    ASSERT_EQ(items.size(), 6);

    // A wrong old password changes nothing and leaves the account unlocked, unlike the successful
    // change below, which locks it.
    EXPECT_EQ(textOf(ffiErrorOf(vault::changeMasterPassword("uno", "two"))),
              "FfiError.invalidCredentials()");
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));
    awaitTask(vault::changeMasterPassword("one", "two"));
    // The core locked itself: nobody keeps reading under the old password.
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    EXPECT_EQ(textOf(ffiErrorOf(vault::unlock("one"))), "FfiError.invalidCredentials()");
    awaitTask(vault::unlock("two"));
    EXPECT_EQ(openedItems(), items);

    // Set up so that the rotation has a recovery key to clear.
    const QString recovery = awaitTask(vault::setupRecoveryKey());
    // "one" was retired by the first change, so the rotation has to check against the password now
    // in force.
    EXPECT_EQ(textOf(ffiErrorOf(rekey::changeMasterPasswordAndRotateKeys("one", "three"))),
              "FfiError.invalidCredentials()");
    const RotateKeysResult rotated =
        awaitTask(rekey::changeMasterPasswordAndRotateKeys("two", "three"));
    // 4 + 2: the rotation covers the items of both vaults, not just those of the active one.
    EXPECT_EQ(rotated.rotatedItems, 6u);
    EXPECT_TRUE(rotated.recoveryKeyCleared);
    EXPECT_TRUE(rotated.syncWarnings.isEmpty());
    awaitTask(vault::lockVault());

    EXPECT_EQ(textOf(ffiErrorOf(vault::unlock("two"))), "FfiError.invalidCredentials()");
    // The recovery key was made before the rotation and opens nothing afterwards, so the user has
    // to set up a new one.
    EXPECT_EQ(textOf(ffiErrorOf(vault::resetMasterPasswordWithRecoveryKey(recovery, "four"))),
              "FfiError.invalidCredentials()");
    awaitTask(vault::unlock("three"));
    EXPECT_EQ(openedItems(), items);
    // No recovery key was in force: nothing to clear the second time.
    EXPECT_FALSE(
        awaitTask(rekey::changeMasterPasswordAndRotateKeys("three", "five")).recoveryKeyCleared);
}

TEST_F(AccountThroughBridge, RejoinWithoutSyncSaysSo) {
    awaitTask(vault::createVault("pw"));
    // The password is the right one, so the failure comes from the absent sync setup and not from
    // the credentials.
    const FfiError e = ffiErrorOf(rekey::rejoinRekeyedVault("pw"));
    EXPECT_TRUE(textOf(e).contains("sync not configured")) << textOf(e).toStdString();
}

TEST_F(AccountThroughBridge, ResetLocalDataReturnsToFirstRun) {
    awaitTask(vault::createVault("pw"));
    awaitTask(vault::setMasterPasswordHint(QStringLiteral("hint")));
    putItems("default", 2);
    awaitTask(vault::resetLocalData());
    EXPECT_FALSE(awaitTask(vault::accountExists()));
    EXPECT_FALSE(awaitTask(vault::anyVaultExists()));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::nullopt);
    EXPECT_EQ(awaitTask(vaults::accountFingerprint()), std::nullopt);

    // Creating succeeds here instead of ending in alreadyExists, and the count of 0 shows that the
    // two earlier items did not carry over.
    awaitTask(vault::createVault("fresh"));
    EXPECT_EQ(awaitTask(vault::getVaultInfo()).itemCount, 0u);
}

}  // namespace
