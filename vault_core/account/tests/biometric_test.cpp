/*
 * Checks unlocking with a wrapper key handed out per vault, first on a device without biometric
 * storage and then with it. Turning it on stores a copy in biometric_keys and returns the wrapper
 * key that opens it; the tests follow that pair through locking, replacement, password change, key
 * rotation and purge. An empty vault id stands for the active vault, so the order of the
 * setActiveVault calls decides which vault a test works on.
 */
#include "testing/real_core/account_fixture.h"
#include "vault_core/store/database.h"

namespace core::testing {
namespace {

using Kind = CoreError::Kind;

// Only turning it on reports that the device lacks support. Unlocking fails like any wrong key,
// and turning it off does nothing and raises no error.
TEST_F(AccountTest, WithoutBiometricStorageNothingTurnsOnOrUnlocks) {
    a().createVault("pw");
    EXPECT_FALSE(a().isBiometricEnabled(std::nullopt));
    const CoreError e = errorOf([&] { a().enableBiometricUnlock(std::nullopt); });
    EXPECT_EQ(describe(e),
              "FfiError.unavailable(field0: biometric unlock is not available on this device)");
    a().lockVault();
    EXPECT_EQ(kindOf([&] { a().unlockWithBiometric("anything", std::nullopt); }),
              Kind::invalidCredentials);
    a().disableBiometricUnlock(std::nullopt);
    EXPECT_FALSE(a().isUnlocked());
}

class BiometricTest : public AccountTest {
protected:
    void SetUp() override {
        // The flag must be set before the restart, which makes the account anew with storage
        // available.
        biometricStorage = true;
        restart();
        a().createVault("pw");
        a().createNamedVault("work", "Work", "");
    }
    // Counts the copies of all vaults directly in the store, so it works while locked too.
    size_t storedCopies() {
        return a().store().read([](store::Database& db) {
            auto s = db.prepare("SELECT count(*) FROM biometric_keys");
            s.step();
            return static_cast<size_t>(s.int64(0));
        });
    }
};

TEST_F(BiometricTest, EachVaultKeepsItsOwnKey) {
    const BiometricEnableOutput home = a().enableBiometricUnlock(std::nullopt);
    EXPECT_EQ(home.vaultId, "default");
    a().setActiveVault("work");
    const BiometricEnableOutput work = a().enableBiometricUnlock(std::nullopt);
    EXPECT_EQ(work.vaultId, "work");
    EXPECT_NE(home.wrapperKey, work.wrapperKey);
    EXPECT_TRUE(a().isBiometricEnabled("default"));
    EXPECT_TRUE(a().isBiometricEnabled(std::nullopt));
    a().lockVault();

    // Turning it on for "work" left the key of "default" working.
    a().unlockWithBiometric(home.wrapperKey, "default");
    EXPECT_TRUE(a().isUnlocked());
    // The key belongs to one vault, but it unlocks the whole account, so both vaults are listed.
    EXPECT_EQ(a().listVaults().size(), 2u);
    a().lockVault();
    // The active vault is still "work" after the lock, so the empty id means "work" here and in
    // the loop below.
    a().unlockWithBiometric(work.wrapperKey, std::nullopt);
    EXPECT_TRUE(a().isUnlocked());
    a().lockVault();

    // One vault's key does not open another's copy; neither does junk.
    for (const std::string& key :
         {home.wrapperKey, std::string(), std::string("not a key"), work.wrapperKey + "A"}) {
        EXPECT_EQ(kindOf([&] { a().unlockWithBiometric(key, std::nullopt); }),
                  Kind::invalidCredentials)
            << key;
    }
    EXPECT_FALSE(a().isUnlocked());
    // An unknown vault is an error, not simply "not enabled".
    EXPECT_EQ(kindOf([&] { a().isBiometricEnabled("nope"); }), Kind::notFound);
}

TEST_F(BiometricTest, TurningItOnAgainReplacesTheVaultsKey) {
    const std::string first = a().enableBiometricUnlock(std::nullopt).wrapperKey;
    const std::string second = a().enableBiometricUnlock(std::nullopt).wrapperKey;
    // The second call replaced the row of the first; a second row would keep the old key working.
    EXPECT_EQ(storedCopies(), 1u);
    a().lockVault();
    EXPECT_EQ(kindOf([&] { a().unlockWithBiometric(first, std::nullopt); }),
              Kind::invalidCredentials);
    a().unlockWithBiometric(second, std::nullopt);
    EXPECT_TRUE(a().isUnlocked());
}

TEST_F(BiometricTest, DisableWorksLockedAndTwice) {
    const std::string key = a().enableBiometricUnlock(std::nullopt).wrapperKey;
    a().lockVault();
    // Turning it on needs the unlocked session; turning it off does not.
    EXPECT_EQ(kindOf([&] { a().enableBiometricUnlock(std::nullopt); }), Kind::notUnlocked);
    a().disableBiometricUnlock(std::nullopt);
    a().disableBiometricUnlock(std::nullopt);
    EXPECT_FALSE(a().isBiometricEnabled(std::nullopt));
    EXPECT_EQ(kindOf([&] { a().unlockWithBiometric(key, std::nullopt); }),
              Kind::invalidCredentials);
}

TEST_F(BiometricTest, APasswordChangeKeepsItAndARotationDropsIt) {
    const std::string key = a().enableBiometricUnlock(std::nullopt).wrapperKey;
    a().changeMasterPassword("pw", "pw2");
    // The password change has locked the account, so this unlock really depends on the old copy
    // still opening.
    a().unlockWithBiometric(key, std::nullopt);
    EXPECT_TRUE(a().isUnlocked());

    a().setActiveVault("work");
    a().enableBiometricUnlock(std::nullopt);
    // Both vaults have a copy by now, and the rotation must drop both, not just that of the active
    // vault.
    a().changeMasterPasswordAndRotateKeys("pw2", "pw3");
    EXPECT_EQ(storedCopies(), 0u);
    EXPECT_FALSE(a().isBiometricEnabled("default"));
    EXPECT_EQ(kindOf([&] { a().unlockWithBiometric(key, "default"); }), Kind::invalidCredentials);
    a().unlock("pw3");
}

TEST_F(BiometricTest, PurgingAVaultRemovesItsCopy) {
    a().setActiveVault("work");
    a().enableBiometricUnlock(std::nullopt);
    a().setActiveVault("default");
    a().enableBiometricUnlock(std::nullopt);
    a().deleteVault("work");
    // Deleting a vault keeps its copy; only the purge removes it, taking the count from 2 to 1.
    EXPECT_EQ(storedCopies(), 2u);
    a().purgeDeletedVault("work");
    EXPECT_EQ(storedCopies(), 1u);
    a().resetLocalData();
    EXPECT_FALSE(a().isBiometricEnabled(std::nullopt));
}

}  // namespace
}  // namespace core::testing
