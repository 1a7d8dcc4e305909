/*
 * Runs the account through its life against a real store: creation, locking, unlocking, recovery,
 * password change and erasure. Most tests check the kind of the error as well as the refusal,
 * since a wrong password, a locked core, a missing account and a damaged one must stay distinct.
 * Rows from the sealed-row helpers show whether the data can still be read after the keys were
 * wrapped anew. Where a state cannot be reached through the account's own calls, the test edits
 * the store with SQL, and restart() checks what survives in a new process.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "testing/real_core/account_fixture.h"
#include "vault_core/store/database.h"
#include "vault_core/store/schema.h"

namespace core::testing {
namespace {

using Kind = CoreError::Kind;

// Returns the sealed bytes as stored, without opening them, so a test can tell whether a row was
// encrypted again. It goes to the store directly and needs no session.
std::vector<uint8_t> itemHeadBlob(Account& a, const std::string& id) {
    return a.store().read([&](store::Database& db) {
        auto s = db.query("SELECT head FROM items WHERE id = ?", id);
        EXPECT_TRUE(s.step());
        return s.blob(0);
    });
}

TEST_F(AccountTest, AFreshFolderHasNoAccountAndStartsLocked) {
    EXPECT_FALSE(a().accountExists());
    EXPECT_FALSE(a().anyVaultExists());
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_EQ(a().masterPasswordHint(), std::nullopt);
    EXPECT_EQ(a().accountFingerprint(), std::nullopt);
    // The current vault id is already "default" although no such vault exists yet, which is why
    // selecting it below fails with notFound.
    EXPECT_EQ(a().currentVaultId(), "default");
    // With no account there is no password to be wrong, so this is notFound and not
    // invalidCredentials.
    EXPECT_EQ(kindOf([&] { a().unlock("pw"); }), Kind::notFound);
    EXPECT_EQ(kindOf([&] { a().getVaultInfo(); }), Kind::notUnlocked);
    EXPECT_EQ(kindOf([&] { a().setActiveVault("default"); }), Kind::notFound);
    a().lockVault();  // locking a locked core is fine
}

TEST_F(AccountTest, CreateLockWrongPasswordUnlock) {
    const auto out = a().createVault("correct horse");
    EXPECT_EQ(out.vaultId, "default");
    EXPECT_EQ(out.accountId.size(), 36u);
    EXPECT_TRUE(a().isUnlocked());  // created unlocked
    EXPECT_TRUE(a().accountExists());
    EXPECT_TRUE(a().anyVaultExists());
    const auto id = insertItem(a(), "default", "Bank", "{\"password\":\"hunter2\"}");

    a().lockVault();
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_EQ(kindOf([&] { openAllRows(a()); }), Kind::notUnlocked);
    EXPECT_EQ(kindOf([&] { a().getVaultInfo(); }), Kind::notUnlocked);

    // Only the case of the last letter differs, so the password must match exactly.
    const CoreError wrong = errorOf([&] { a().unlock("correct horsE"); });
    EXPECT_EQ(wrong.kind(), Kind::invalidCredentials);
    EXPECT_EQ(describe(wrong), "FfiError.invalidCredentials()");
    // An empty password is just a wrong one when unlocking, whereas createVault refuses it as
    // invalid input.
    EXPECT_EQ(kindOf([&] { a().unlock(""); }), Kind::invalidCredentials);
    EXPECT_FALSE(a().isUnlocked());

    a().unlock("correct horse");
    EXPECT_TRUE(a().isUnlocked());
    EXPECT_EQ(openAllRows(a()).items.at(id).body, "{\"password\":\"hunter2\"}");

    // A restarted process starts locked and opens with the same password.
    restart();
    EXPECT_FALSE(a().isUnlocked());
    a().unlock("correct horse");
    EXPECT_EQ(openAllRows(a()).items.at(id).head, "Bank");
}

// An empty password is refused as input while there is no account yet. Once one exists,
// createVault answers alreadyExists whether or not the password matches.
TEST_F(AccountTest, CreatingASecondAccountIsRefused) {
    EXPECT_EQ(describe(errorOf([&] { a().createVault(""); })),
              "FfiError.invalidInput(field0: master password is empty)");
    a().createVault("pw");
    const std::string fingerprint = *a().accountFingerprint();
    EXPECT_EQ(kindOf([&] { a().createVault("pw"); }), Kind::alreadyExists);
    EXPECT_EQ(kindOf([&] { a().createVault("other"); }), Kind::alreadyExists);
    // The refusal has to come from the stored account, not from state in memory, so it is tried
    // again after a restart.
    restart();
    EXPECT_EQ(kindOf([&] { a().createVault("other"); }), Kind::alreadyExists);
    EXPECT_EQ(a().accountFingerprint(), fingerprint);
}

TEST_F(AccountTest, AnAccountWithoutVaultsTakesANewOneOnlyUnderItsOwnPassword) {
    const auto created = a().createVault("pw");
    a().lockVault();
    // Removes the vault rows behind the account's back and leaves the account record, the one
    // state in which createVault may run a second time. The store can be written while the account
    // is locked.
    a().store().write([](store::Database& db) { db.run("DELETE FROM vaults"); });
    EXPECT_TRUE(a().accountExists());
    EXPECT_FALSE(a().anyVaultExists());

    EXPECT_EQ(kindOf([&] { a().createVault("not the password"); }), Kind::invalidCredentials);
    const auto again = a().createVault("pw");
    EXPECT_EQ(again.vaultId, "default");
    // The same account id shows that the vault was added to the existing account and that no
    // second account was made.
    EXPECT_EQ(again.accountId, created.accountId);
    EXPECT_TRUE(a().isUnlocked());
    EXPECT_EQ(a().listVaults().size(), 1u);
}

// Reading the hint and the fingerprint needs no session, but setting or clearing the hint does, as
// the refusals before creation and after the restart show.
TEST_F(AccountTest, HintAndFingerprintAreReadableWhileLocked) {
    EXPECT_EQ(kindOf([&] { a().setMasterPasswordHint("x"); }), Kind::notUnlocked);
    a().createVault("pw");
    const auto fingerprint = a().accountFingerprint();
    ASSERT_TRUE(fingerprint);
    // Five groups of four characters joined by four dashes: 5 * 4 + 4 = 24.
    EXPECT_EQ(fingerprint->size(), 24u);
    EXPECT_EQ(a().masterPasswordHint(), std::nullopt);

    // Outer spaces are trimmed before storing, so this reads back as "the first dog". A hint of
    // spaces only, further down, trims to nothing and counts as no hint.
    a().setMasterPasswordHint("  the first dog  ");
    a().lockVault();
    restart();
    EXPECT_EQ(a().masterPasswordHint(), "the first dog");
    EXPECT_EQ(a().accountFingerprint(), fingerprint);
    EXPECT_EQ(kindOf([&] { a().setMasterPasswordHint(std::nullopt); }), Kind::notUnlocked);

    a().unlock("pw");
    a().setMasterPasswordHint(std::nullopt);
    EXPECT_EQ(a().masterPasswordHint(), std::nullopt);
    a().setMasterPasswordHint("小狗");
    EXPECT_EQ(a().masterPasswordHint(), "小狗");
    a().setMasterPasswordHint("   ");
    EXPECT_EQ(a().masterPasswordHint(), std::nullopt);
    // A hint of 201 characters is too long and is refused, not cut short.
    EXPECT_EQ(kindOf([&] { a().setMasterPasswordHint(std::string(201, 'h')); }),
              Kind::invalidInput);
    // The bytes FF and FE never occur in UTF-8, so this is not valid text.
    EXPECT_EQ(kindOf([&] { a().setMasterPasswordHint(std::string("\xff\xfe")); }),
              Kind::invalidInput);
}

// Follows one item through several resets; its body and head must still open at the end, because a
// reset replaces the password and not the keys of the data.
TEST_F(AccountTest, RecoveryKeyResetKeepsDataAndANewKeyVoidsTheOld) {
    EXPECT_EQ(kindOf([&] { a().setupRecoveryKey(); }), Kind::notUnlocked);
    a().createVault("old password");
    const auto id = insertItem(a(), "default", "Mail", "secret body");
    // Without a recovery key set up, no key is right.
    EXPECT_EQ(kindOf([&] {
                  a().resetMasterPasswordWithRecoveryKey("TQ-00000-00000-00000-00000-00000", "x");
              }),
              Kind::invalidCredentials);

    const std::string first = a().setupRecoveryKey();
    a().lockVault();
    // A malformed key gets the same error as a well-formed wrong one.
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey("TQ-not-a-key", "x"); }),
              Kind::invalidCredentials);
    // The key is right here and only the new password is bad. The refusal does not use the key up,
    // as the next reset with it succeeds.
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey(first, ""); }),
              Kind::invalidInput);
    // A reset does not unlock: the new password has to be entered afterwards.
    a().resetMasterPasswordWithRecoveryKey(first, "new password");
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_EQ(kindOf([&] { a().unlock("old password"); }), Kind::invalidCredentials);
    a().unlock("new password");
    EXPECT_EQ(openAllRows(a()).items.at(id).body, "secret body");

    // The same key keeps working until a new one is made...
    a().resetMasterPasswordWithRecoveryKey(first, "third password");
    a().unlock("third password");
    const std::string second = a().setupRecoveryKey();
    EXPECT_NE(second, first);
    a().lockVault();
    // ...and then stops at once.
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey(first, "x"); }),
              Kind::invalidCredentials);
    // Typed keys may differ in case, spaces and dashes.
    std::string typed;
    // Turns a key of the form TQ-00000-... into tq00000..., keeping the prefix and dropping every
    // dash.
    for (char c : second) {
        if (c != '-')
            typed.push_back(static_cast<char>(std::tolower(c)));
    }
    a().resetMasterPasswordWithRecoveryKey(typed, "fourth password");
    a().unlock("fourth password");
    EXPECT_EQ(openAllRows(a()).items.at(id).head, "Mail");
}

// A recovery key is replaced in two steps: prepareRecoveryKey returns a new key, and
// commitRecoveryKey puts it in force once the caller gives that key back. Until then the old key
// must go on working.
TEST_F(AccountTest, APreparedRecoveryKeyTakesOverOnlyWhenCommitted) {
    a().createVault("pw");
    const std::string old = a().setupRecoveryKey();

    // A prepared key is dropped by a lock; the old one stays in force.
    a().prepareRecoveryKey();
    a().lockVault();
    a().unlock("pw");
    // After the lock no key is waiting, so there is nothing to commit: invalidInput. Below, a key
    // is waiting but another one is given, which is invalidCredentials.
    EXPECT_EQ(kindOf([&] { a().commitRecoveryKey(old); }), Kind::invalidInput);

    const std::string next = a().prepareRecoveryKey();
    EXPECT_EQ(kindOf([&] { a().commitRecoveryKey(old); }), Kind::invalidCredentials);
    a().lockVault();
    a().resetMasterPasswordWithRecoveryKey(old, "pw2");  // not yet replaced
    a().unlock("pw2");

    // The lock above dropped the key in next, so a fresh one has to be prepared before anything
    // can be committed.
    const std::string committed = a().prepareRecoveryKey();
    a().commitRecoveryKey(committed);
    a().lockVault();
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey(old, "x"); }),
              Kind::invalidCredentials);
    // This key was prepared but never committed, so it never came into force.
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey(next, "x"); }),
              Kind::invalidCredentials);
    a().resetMasterPasswordWithRecoveryKey(committed, "pw3");
    a().unlock("pw3");
}

TEST_F(AccountTest, ChangingThePasswordRewrapsOnlyAndLocks) {
    a().createVault("old");
    const std::string key = a().setupRecoveryKey();
    const auto id = insertItem(a(), "default", "Title", "Body");
    // Keeps the sealed bytes from before the change, to be compared byte for byte afterwards.
    const auto before = itemHeadBlob(a(), id);

    EXPECT_EQ(kindOf([&] { a().changeMasterPassword("wrong", "new"); }), Kind::invalidCredentials);
    EXPECT_TRUE(a().isUnlocked());  // a refused change leaves the session alone
    // The old password is right here, so the empty new one is the only reason for the refusal.
    EXPECT_EQ(kindOf([&] { a().changeMasterPassword("old", ""); }), Kind::invalidInput);

    a().changeMasterPassword("old", "new");
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_EQ(kindOf([&] { a().unlock("old"); }), Kind::invalidCredentials);
    a().unlock("new");
    EXPECT_EQ(openAllRows(a()).items.at(id).body, "Body");
    EXPECT_EQ(itemHeadBlob(a(), id), before);  // nothing was re-encrypted
    // The recovery key wraps the same account key, so it still works.
    a().lockVault();
    a().resetMasterPasswordWithRecoveryKey(key, "after reset");
    a().unlock("after reset");
}

TEST_F(AccountTest, ResetLocalDataErasesEverythingAndAllowsANewStart) {
    const auto first = a().createVault("pw");
    const auto fingerprint = a().accountFingerprint();
    insertItems(a(), "default", 5, "item");
    a().setMasterPasswordHint("hint");
    a().lockVault();

    a().resetLocalData();  // works while locked
    EXPECT_FALSE(a().accountExists());
    EXPECT_FALSE(a().anyVaultExists());
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_EQ(a().masterPasswordHint(), std::nullopt);
    EXPECT_EQ(a().accountFingerprint(), std::nullopt);
    EXPECT_EQ(kindOf([&] { a().unlock("pw"); }), Kind::notFound);

    // The same password is used on purpose: the new id and fingerprint must differ because the
    // account is new, not because the password is.
    const auto second = a().createVault("pw");
    EXPECT_NE(second.accountId, first.accountId);
    EXPECT_NE(a().accountFingerprint(), fingerprint);
    EXPECT_TRUE(openAllRows(a()).items.empty());
    a().resetLocalData();  // and while unlocked
    EXPECT_FALSE(a().isUnlocked());
    EXPECT_FALSE(a().accountExists());
}

TEST_F(AccountTest, VaultInfoAndItemCounts) {
    a().createVault("pw");
    const auto items = insertItems(a(), "default", 3, "live");
    // Passing a deletion time puts the item in the trash, so it must be missing from the live
    // count.
    insertItem(a(), "default", "trashed", "x", clock);
    insertAttachment(a(), items[0], "default", "a.txt", "aaa");
    insertAttachment(a(), items[1], "default", "b.txt", "bbb");
    // Moves the time on after the inserts, so that the expected clock - 1000 can only be the time
    // of creation and not the time of the call.
    clock += 1000;

    const VaultInfoDto info = a().getVaultInfo();
    // The last three numbers are the 3 live items, the 1 in the trash and the 2 attachments.
    EXPECT_EQ(info, (VaultInfoDto{"default", store::kSchemaVersion, clock - 1000, clock - 1000,
                                  "默认保险库", 3, 1, 2}));
    EXPECT_EQ(a().vaultItemCount("default"), 3u);
    // An existing vault without items counts 0, while an unknown one is notFound.
    a().createNamedVault("empty", "Empty", "");
    EXPECT_EQ(a().vaultItemCount("empty"), 0u);
    EXPECT_EQ(kindOf([&] { a().vaultItemCount("nope"); }), Kind::notFound);
    a().lockVault();
    EXPECT_EQ(kindOf([&] { a().vaultItemCount("default"); }), Kind::notUnlocked);
}

// A store whose schema version is above the one this core knows must be left alone. Even
// accountExists throws, so a caller cannot take the store for an empty folder and start a new
// account in it.
TEST_F(AccountTest, ANewerStoreIsReportedNotOverwritten) {
    a().createVault("pw");
    a().store().write([](store::Database& db) { db.exec("PRAGMA user_version = 99"); });
    // The version was changed under an open store; the restart makes the account open it anew and
    // meet the 99.
    restart();
    const CoreError e = errorOf([&] { a().unlock("pw"); });
    EXPECT_EQ(describe(e), "FfiError.unsupportedSchema(field0: 99)");
    EXPECT_EQ(kindOf([&] { a().createVault("pw"); }), Kind::unsupportedSchema);
    EXPECT_EQ(kindOf([&] { a().accountExists(); }), Kind::unsupportedSchema);
}

// The password is right throughout, so invalidCredentials would send the user looking for a typing
// error when the record itself is damaged.
TEST_F(AccountTest, ADamagedAccountRecordIsCorruptedNotAWrongPassword) {
    a().createVault("pw");
    a().lockVault();
    a().store().write([](store::Database& db) {
        db.run("UPDATE account SET fingerprint = 'AAAA-AAAA-AAAA-AAAA-AAAA'");
    });
    EXPECT_EQ(kindOf([&] { a().unlock("pw"); }), Kind::corrupted);
    a().store().write([](store::Database& db) { db.run("UPDATE account SET kdf_algorithm = 1"); });
    EXPECT_EQ(kindOf([&] { a().unlock("pw"); }), Kind::corrupted);
}

// Builds its own Account and sets only the data folder, so the key derivation parameters are those
// a new account picks for itself.
TEST(AccountKdf, NewAccountsUseCalibratedParametersNeverBelowInteractive) {
    TempDir tmp;
    AccountOptions o;
    o.dataDir = tmp.path();
    Account account(o);
    account.createVault("pw");
    const auto [ops, mem] = account.store().read([](store::Database& db) {
        auto s = db.prepare("SELECT kdf_opslimit, kdf_memlimit FROM account");
        s.step();
        return std::pair(s.int64(0), s.int64(1));
    });
    // The interactive parameters are the lower bound: calibration may choose more work or memory,
    // never less.
    const auto floor = crypto::interactiveParams();
    EXPECT_GE(static_cast<uint64_t>(ops), floor.opsLimit);
    EXPECT_GE(static_cast<uint64_t>(mem), floor.memLimit);
    account.lockVault();
    account.unlock("pw");
}

#ifdef TESSARO_TEST_HOOKS
// The inner block ends the first ScopedEnv before the second one begins, so the two settings do
// not overlap.
TEST(AccountKdf, TestBuildsHonourTheFastKdfSwitch) {
    {
        ScopedEnv on("TESSARO_TEST_FAST_KDF", "1");
        EXPECT_EQ(AccountOptions::fromEnvironment().kdf, crypto::minimumParams());
    }
    ScopedEnv off("TESSARO_TEST_FAST_KDF", nullptr);
    EXPECT_EQ(AccountOptions::fromEnvironment().kdf, std::nullopt);
}
#endif

// One thread locks and unlocks 40 times while three others insert and read. A call that meets a
// locked core may fail with notUnlocked; any other CoreError counts as a failure.
TEST_F(AccountTest, ConcurrentCallsNeverCorruptTheSession) {
    a().createVault("pw");
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::atomic<int> unexpected{0};
    // An exception that is not a CoreError is not caught here; leaving the thread, it would end
    // the whole test program.
    auto guarded = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const CoreError& e) {
            if (e.kind() != Kind::notUnlocked)
                ++unexpected;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            guarded([&] { a().lockVault(); });
            guarded([&] { a().unlock("pw"); });
        }
        // Set after the last round, so the workers run for as long as the locking goes on.
        stop = true;
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                guarded([&] {
                    // The counter rises only when insertItem returns. An insert refused by a lock
                    // throws past it and is not counted.
                    insertItem(a(), "default", "t", "b");
                    ++inserted;
                });
                guarded([&] { a().listVaults(); });
                guarded([&] { a().getVaultInfo(); });
                (void)a().isUnlocked();
                (void)a().masterPasswordHint();
            }
        });
    }
    // The threads use locals of this test by reference, so all must be joined before the counters
    // are checked and the test returns.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
    a().unlock("pw");
    // Equal numbers mean that no completed insert was lost and no refused one left a row. Opening
    // them all also shows that each was sealed with the right key.
    EXPECT_EQ(openAllRows(a()).items.size(), static_cast<size_t>(inserted.load()));
}

}  // namespace
}  // namespace core::testing
