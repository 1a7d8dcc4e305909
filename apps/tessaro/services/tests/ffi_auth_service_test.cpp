// The authentication service against the real core: create, unlock, lock, the two password
// changes, and the error kinds the unlock screens choose their sentences by.

#include "apps/tessaro/services/ffi_auth_service.h"

#include "app_core/services/service_errors.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/ffi_sync_service.h"
#include "testing/real_core/core_fixture.h"

namespace {

using namespace tessaro;
using bridge::FfiError;
using services_test::awaitTask;
using services_test::kMasterPassword;

class AuthServiceCore : public services_test::CoreTest {
protected:
    // The AuthException a task ends with.
    template <class T>
    static AuthError failureOf(QCoro::Task<T> task) {
        // awaitTask rethrows what the task ended with; anything but an AuthException passes
        // through and fails the test itself.
        try {
            awaitTask(std::move(task));
        } catch (const AuthException& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), e.error().message);
            return e.error();
        }
        // Reached when the task succeeds: the test is marked failed but goes on with a default
        // error.
        ADD_FAILURE() << "no AuthException";
        return {};
    }
    static bool coreUnlocked() { return awaitTask(vault::isUnlocked()); }

    FfiAuthService auth{bridge()};
};

TEST(AuthService, CoreErrorsMapToTheKindsTheScreensKnow) {
    using K = AuthErrorKind;
    // mapKind needs no core, so the table runs without the fixture. Two errors share notFound, and
    // the last seven, among them notUnlocked and io, all fall to internal.
    const std::vector<std::pair<FfiError, K>> cases = {
        {FfiError::invalidCredentials(), K::invalidCredentials},
        {FfiError::notFound(), K::notFound},
        {FfiError::remoteIndexLost(3), K::notFound},
        {FfiError::alreadyExists(), K::alreadyExists},
        {FfiError::unsupportedSchema(9), K::unsupportedSchema},
        {FfiError::schemaTooOld(1), K::schemaTooOld},
        {FfiError::corrupted("bad"), K::corrupted},
        {FfiError::unavailable("gone"), K::unavailable},
        {FfiError::notUnlocked(), K::internal},
        {FfiError::versionConflict(2, 1), K::internal},
        {FfiError::syncConflict(), K::internal},
        {FfiError::invalidInput("x"), K::internal},
        {FfiError::io("disk"), K::internal},
        {FfiError::foreignVault(), K::internal},
        {FfiError::internal("boom"), K::internal},
    };
    for (const auto& [error, kind] : cases)
        EXPECT_EQ(FfiAuthService::mapKind(error), kind) << error.toString().toStdString();
}

TEST_F(AuthServiceCore, StartsLockedThenUnlocksAndLocks) {
    EXPECT_EQ(auth.state(), AuthState(AuthInitializing{}));
    auth.startLocked();
    // The flag is false after a start and true after lock() or a password change, so the two
    // locked states compare unequal.
    EXPECT_EQ(auth.state(), AuthState(AuthLocked{false}));
    // Locks the core past the service, so that only the unlock calls below can open it.
    account().lockVault();

    const AuthError wrong = failureOf(auth.unlock("not the password"));
    EXPECT_EQ(wrong,
              (AuthError{"FfiError.invalidCredentials()", AuthErrorKind::invalidCredentials}));
    // A failed unlock leaves the error itself as the state, equal to the one thrown.
    EXPECT_EQ(auth.state(), AuthState(wrong));

    awaitTask(auth.unlock(kMasterPassword));
    EXPECT_EQ(auth.state(), AuthState(AuthUnlocked{}));
    EXPECT_TRUE(coreUnlocked());
    awaitTask(auth.lock());
    EXPECT_EQ(auth.state(), AuthState(AuthLocked{true}));
    EXPECT_FALSE(coreUnlocked());
    // Locking a locked vault is no failure.
    awaitTask(auth.lock());
}

TEST_F(AuthServiceCore, CreatesAVaultOnlyWhereThereIsNone) {
    // The fixture starts with a vault, so creating one is refused; once the local data is gone,
    // unlock finds nothing and createVault succeeds.
    EXPECT_EQ(failureOf(auth.createVault("another")).kind, AuthErrorKind::alreadyExists);
    account().resetLocalData();
    EXPECT_EQ(failureOf(auth.unlock(kMasterPassword)).kind, AuthErrorKind::notFound);
    awaitTask(auth.createVault("fresh password"));
    EXPECT_EQ(auth.state(), AuthState(AuthUnlocked{}));
    EXPECT_TRUE(coreUnlocked());
}

TEST_F(AuthServiceCore, BothPasswordChangesEndLockedWithTheNewPasswordInForce) {
    awaitTask(auth.changeMasterPassword(kMasterPassword, "second password"));
    EXPECT_EQ(auth.state(), AuthState(AuthLocked{true}));
    EXPECT_FALSE(coreUnlocked());
    // The change locked the vault, so both unlocks go to the core: the old password must fail and
    // the new one work.
    EXPECT_EQ(failureOf(auth.unlock(kMasterPassword)).kind, AuthErrorKind::invalidCredentials);
    awaitTask(auth.unlock("second password"));

    // A refused rotation must change nothing: the next call still gives "second password" as the
    // current one.
    EXPECT_EQ(failureOf(auth.changeMasterPasswordAndRotateKeys("wrong", "third")).kind,
              AuthErrorKind::invalidCredentials);
    const KeyRotationResult rotated =
        awaitTask(auth.changeMasterPasswordAndRotateKeys("second password", "third password"));
    EXPECT_FALSE(rotated.recoveryKeyCleared);
    EXPECT_EQ(auth.state(), AuthState(AuthLocked{true}));
    EXPECT_FALSE(coreUnlocked());
    awaitTask(auth.unlock("third password"));
}

// A device that starts without a vault joins the one at a sync location with its master
// password; a wrong password or an empty folder leaves it without a vault and says why.
TEST_F(AuthServiceCore, JoiningFromASyncLocationOpensTheVaultFoundThere) {
    testkit::TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    // One item is put in the vault and uploaded, so the folder holds a vault with contents to find
    // after the join.
    awaitTask(vault::createItem(
        {.title = "Mail", .body = bridge::ItemBodyDto::password({.password = "mail-secret"})},
        std::nullopt));
    FfiSyncService sync{bridge()};
    awaitTask(sync.configureLocalFolder(path, "lww"));
    EXPECT_EQ(awaitTask(sync.syncNow()).uploaded, 1);
    // Wiping the local data turns this process into the second device; the folder keeps the
    // uploaded vault.
    account().resetLocalData();
    auth.startLocked();

    // Returns the task unawaited, so it can go to failureOf or to awaitTask.
    const auto join = [&](QString password, QString from) {
        return auth.bootstrapFromSync(
            {.provider = "local_folder", .folder = from, .masterPassword = password});
    };
    testkit::TempDir empty;
    EXPECT_EQ(failureOf(join(kMasterPassword, QString::fromStdString(empty.path().string()))).kind,
              AuthErrorKind::notFound);
    EXPECT_EQ(failureOf(join("not the password", path)).kind, AuthErrorKind::invalidCredentials);
    // Checked before the good join: neither failed attempt may leave a half-made account behind.
    EXPECT_FALSE(awaitTask(vault::accountExists()));

    awaitTask(join(kMasterPassword, path));
    EXPECT_EQ(auth.state(), AuthState(AuthUnlocked{}));
    EXPECT_TRUE(coreUnlocked());
    const auto rows = awaitTask(vault::listItems());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, "Mail");
    // The provider is known after joining without another configureLocalFolder call.
    EXPECT_EQ(awaitTask(sync.status()).provider, std::optional<QString>("local_folder"));
}

}  // namespace
