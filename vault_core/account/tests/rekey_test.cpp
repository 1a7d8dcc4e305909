/*
 * Tests that changing the master password with key rotation re-encrypts the stored data, either
 * completely or not at all. The fixture fills three vaults, one of them deleted, and a test takes
 * two kinds of snapshot: the sealed bytes straight from the database, and the opened rows. After a
 * rotation the sealed bytes must differ while the opened rows stay equal; after a refusal the
 * sealed bytes must be untouched. The crash tests fork a child that rotates and is killed, then
 * the parent reopens the same store and tries both passwords. For that the parent must give up its
 * own Account before the fork.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "testing/real_core/account_fixture.h"
#include "vault_core/account/test_hooks.h"
#include "vault_core/crypto/recovery_key.h"
#include "vault_core/store/database.h"

namespace core::testing {
namespace {

using Kind = CoreError::Kind;

// Every sealed value in the database, by table/column/row id.
std::map<std::string, std::vector<uint8_t>> sealedValues(Account& a) {
    // The table prefix keeps keys apart when two tables use the same row id. The queries do not
    // filter on deleted_at, so rows of a deleted vault are compared too, and no unlocked session
    // is needed because nothing is opened.
    std::map<std::string, std::vector<uint8_t>> out;
    a.store().read([&](store::Database& db) {
        for (const char* sql : {"SELECT 'items.head.' || id, head FROM items",
                                "SELECT 'items.body.' || id, body FROM items",
                                "SELECT 'history.' || id, content FROM item_history",
                                "SELECT 'att.meta.' || id, meta FROM attachments",
                                "SELECT 'att.data.' || id, data FROM attachments",
                                "SELECT 'vault.name.' || id, name FROM vaults",
                                "SELECT 'vault.key.' || id, key_wrap FROM vaults"}) {
            auto s = db.prepare(sql);
            while (s.step())
                out[s.text(0)] = s.blob(1);
        }
    });
    return out;
}

class RekeyTest : public AccountTest {
protected:
    // Two live vaults and a deleted one, each with items, history and attachments.
    void fill() {
        // createVault leaves the account unlocked, which the inserts below rely on.
        a().createVault("old password");
        a().createNamedVault("work", "Work", "");
        a().createNamedVault("gone", "Gone", "");
        for (const char* vault : {"default", "work", "gone"}) {
            const auto ids = insertItems(a(), vault, 20, std::string(vault) + " item");
            insertHistory(a(), ids[0], vault, 1, std::string(vault) + " earlier");
            insertAttachment(a(), ids[1], vault, "scan.pdf", std::string(vault) + " bytes");
        }
        // Deleting comes last because inserting into a deleted vault is refused with notFound. The
        // result is 60 items, 40 of them in live vaults.
        a().deleteVault("gone");
    }
    // What every live and deleted vault holds, opened.
    OpenedRows everything() {
        // Deleting a vault drops its key from the session, so the vault has to come back before
        // its rows can be opened. It is deleted again to leave the state as fill() made it. The
        // account must be unlocked.
        a().restoreDeletedVault("gone");
        auto rows = openAllRows(a());
        a().deleteVault("gone");
        return rows;
    }
};

bool sameRows(const OpenedRows& x, const OpenedRows& y) {
    if (x.items.size() != y.items.size())
        return false;
    // With equal sizes, finding the id of each x item in y is enough to prove both hold the same
    // set of ids.
    for (const auto& [id, item] : x.items) {
        const auto it = y.items.find(id);
        if (it == y.items.end() || it->second.head != item.head || it->second.body != item.body ||
            it->second.vaultId != item.vaultId) {
            return false;
        }
    }
    // History and attachments are plain lists with no ids, so they are sorted copies that get
    // compared. Order does not matter, but a lost or doubled entry does.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    return sorted(x.history) == sorted(y.history) && sorted(x.attachments) == sorted(y.attachments);
}

TEST_F(RekeyTest, RotationReencryptsEverythingAndOnlyTheNewPasswordOpens) {
    fill();
    const std::string recovery = a().setupRecoveryKey();
    const auto fingerprint = a().accountFingerprint();
    const OpenedRows before = everything();
    const auto sealedBefore = sealedValues(a());
    // The key bytes are copied out now because the rotation ends the session that holds them.
    std::vector<uint8_t> oldWorkKey;
    a().withSession([&](const Session& s) {
        oldWorkKey.assign(s.vaultKey("work").data(), s.vaultKey("work").data() + 32);
    });

    const RotateKeysResult result =
        a().changeMasterPasswordAndRotateKeys("old password", "new one");
    // 60 is 3 vaults of 20 items, so the deleted vault was rotated as well. The true says that a
    // recovery key existed and was cleared.
    EXPECT_EQ(result, (RotateKeysResult{60, 3, true, {}}));
    EXPECT_FALSE(a().isUnlocked());  // the old keys are gone from memory

    EXPECT_EQ(kindOf([&] { a().unlock("old password"); }), Kind::invalidCredentials);
    a().unlock("new one");
    EXPECT_TRUE(sameRows(everything(), before));
    const auto sealedAfter = sealedValues(a());
    // Row ids must survive the rotation: equal counts are required here, and at() below throws if
    // a key is absent.
    ASSERT_EQ(sealedAfter.size(), sealedBefore.size());
    for (const auto& [key, value] : sealedBefore) {
        EXPECT_NE(sealedAfter.at(key), value) << key << " was not re-encrypted";
    }
    // The fingerprint follows the account keys, so it has to change with them.
    EXPECT_NE(a().accountFingerprint(), fingerprint);

    // The old vault key opens none of the new values.
    const auto oldKey = crypto::SecretBytes::copyOf(oldWorkKey);
    a().store().read([&](store::Database& db) {
        auto s = db.prepare("SELECT id, version, body FROM items WHERE vault_id = 'work'");
        while (s.step()) {
            const std::string id = s.text(0);
            // The binding is built from the row's present id and version, so that the old key is
            // the one part that does not fit.
            EXPECT_FALSE(crypto::open(
                oldKey, {"items", "body", id, "work", static_cast<uint64_t>(s.int64(1))},
                s.blob(2)));
        }
    });

    // The recovery key wrapped the old account key: it is cleared, and says so once.
    a().lockVault();
    EXPECT_EQ(kindOf([&] { a().resetMasterPasswordWithRecoveryKey(recovery, "x"); }),
              Kind::invalidCredentials);
    // The account is still locked here: a rotation checks the old password itself and needs no
    // open session.
    const auto second = a().changeMasterPasswordAndRotateKeys("new one", "third");
    // The first rotation already removed the recovery key, so this one has none to clear.
    EXPECT_FALSE(second.recoveryKeyCleared);
    a().unlock("third");
    EXPECT_TRUE(sameRows(everything(), before));
}

TEST_F(RekeyTest, ARefusedRotationChangesNothing) {
    fill();
    const auto sealed = sealedValues(a());
    // Both refusals happen before any value is resealed, and neither ends the session, unlike a
    // rotation that succeeds.
    EXPECT_EQ(kindOf([&] { a().changeMasterPasswordAndRotateKeys("wrong", "new"); }),
              Kind::invalidCredentials);
    EXPECT_EQ(kindOf([&] { a().changeMasterPasswordAndRotateKeys("old password", ""); }),
              Kind::invalidInput);
    EXPECT_TRUE(a().isUnlocked());
    EXPECT_EQ(sealedValues(a()), sealed);

    // One damaged value stops the whole rotation before anything is written.
    a().store().write([](store::Database& db) {
        auto s = db.prepare("SELECT rowid, body FROM items WHERE vault_id = 'work' LIMIT 1");
        ASSERT_TRUE(s.step());
        auto body = s.blob(1);
        // Sealed values are authenticated, so flipping one bit of the last byte is enough to make
        // opening fail.
        body.back() ^= 0x01;
        db.run("UPDATE items SET body = ? WHERE rowid = ?", body, s.int64(0));
    });
    // A new snapshot is needed, since the damaged body is itself one of the values and no longer
    // matches the first one.
    const auto damaged = sealedValues(a());
    EXPECT_EQ(kindOf([&] { a().changeMasterPasswordAndRotateKeys("old password", "new"); }),
              Kind::corrupted);
    EXPECT_EQ(sealedValues(a()), damaged);
    a().lockVault();
    // unlock throws on a wrong password, so reaching the end proves the old one is still in force.
    a().unlock("old password");
}

TEST_F(RekeyTest, WritesDuringARotationLandUnderTheNewKeysOrAreRefused) {
    fill();
    std::atomic<bool> done{false};
    std::atomic<int> written{0}, refused{0}, other{0};
    // Inserts race with the rotation in a tight loop. One that meets the locked session must fail
    // with notUnlocked; another error kind is counted in other and fails the test.
    std::thread writer([&] {
        while (!done) {
            try {
                insertItem(a(), "default", "during", "rotation");
                ++written;
            } catch (const CoreError& e) {
                (e.kind() == Kind::notUnlocked ? refused : other)++;
            }
        }
    });
    const auto result = a().changeMasterPasswordAndRotateKeys("old password", "new");
    // The rotation has locked the session by now, so later inserts are refused until the writer
    // sees the flag. Joining before the unlock keeps a late insert from succeeding under the new
    // session and upsetting the count.
    done = true;
    writer.join();
    EXPECT_EQ(other.load(), 0);
    a().unlock("new");
    const auto rows = openAllRows(a());  // throws if any row is under an old key
    // 40 is the two live vaults of 20 items; the deleted vault is not opened here. With 7
    // successful inserts the total must be 47.
    EXPECT_EQ(rows.items.size(), 40u + static_cast<size_t>(written.load()));
    // A lower bound, because inserts that landed before the rotation are rotated too and raise the
    // count above 60.
    EXPECT_GE(result.rotatedItems, 60u);
}

// --- nothing secret on disk

std::string fileBytes(const std::filesystem::path& p) {
    // A file that cannot be opened yields an empty string. The check after closing depends on
    // this, as the log may be gone by then.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AccountTest, NothingSecretIsOnDiskInTheClear) {
    // One distinct marker for each kind of secret, so that a failure names the value that leaked.
    // markers[1] is the password used later by the rotation.
    const std::vector<std::string> markers = {
        "MARKERpassword-7781", "MARKERnewpass-2202", "MARKERvaultname", "MARKERtitle",
        "MARKERbody",          "MARKERhistory",      "MARKERfilename",  "MARKERfiledata",
    };
    a().createVault(markers[0]);
    a().createNamedVault("work", markers[2], "");
    const auto id = insertItem(a(), "work", markers[3], "{\"password\":\"" + markers[4] + "\"}");
    insertHistory(a(), id, "work", 1, markers[5]);
    insertAttachment(a(), id, "work", markers[6], markers[7]);
    insertItems(a(), "default", 200, "bulk");
    const std::string recovery = a().setupRecoveryKey();
    std::vector<std::string> secrets = markers;
    secrets.push_back(recovery);
    // The recovery key is searched for in both spellings, as shown to the user and as normalized.
    secrets.push_back(*crypto::normalizeRecoveryKey(recovery));

    const auto db = a().store().databasePath();
    const std::filesystem::path wal = db.string() + "-wal";
    auto check = [&](const char* when) {
        const std::string contents = fileBytes(db) + fileBytes(wal);
        // Without this, an empty or unread file would pass the searches below by containing
        // nothing.
        ASSERT_GT(contents.size(), 4096u) << when;
        for (const auto& s : secrets) {
            EXPECT_EQ(contents.find(s), std::string::npos) << s << " found " << when;
        }
        // The ids, which are not secret, are there: the search itself works.
        EXPECT_NE(contents.find(id), std::string::npos) << when;
    };
    // Recent writes sit in the write-ahead log until they are folded into the database file, so
    // the log has to exist for the first check to cover them.
    ASSERT_TRUE(std::filesystem::exists(wal));
    check("in the database and its log");
    a().changeMasterPasswordAndRotateKeys(markers[0], markers[1]);
    check("after a rotation");
    restart();
    a().store().close();  // folds the log into the file
    check("after closing");
}

// --- crash in the middle of a rotation

class RekeyCrashTest : public RekeyTest {
protected:
    void SetUp() override {
        // The expected rows are read before locking, because opening them needs the session.
        fill();
        expected = everything();
        a().lockVault();
        account.reset();  // the child process owns the store while it runs
    }

    // After the child died: exactly one of the two passwords opens the store,
    // and every row still decrypts.
    void expectIntactStore(const char* what) {
        account = std::make_unique<Account>(options());
        int opened = 0;
        for (const char* pw : {"old password", "new password"}) {
            try {
                // A wrong password throws and skips the count. Another error, such as a corrupted
                // row, reaches the handler too and fails on its kind.
                a().unlock(pw);
                ++opened;
                EXPECT_TRUE(sameRows(everything(), expected)) << what << " with " << pw;
                a().lockVault();
            } catch (const CoreError& e) {
                EXPECT_EQ(e.kind(), Kind::invalidCredentials) << what << ": " << describe(e);
            }
        }
        // 0 would mean that neither password works any more, 2 that both do.
        EXPECT_EQ(opened, 1) << what;
        // Releases the store so that the next forked child can open it.
        account.reset();
    }

    OpenedRows expected;
};

// Runs `child` in a forked process and returns its wait status.
[[maybe_unused]] int inChild(const std::function<void()>& child) {
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers
    // copied from the test process. Status 3 marks an exception and 0 a normal return; a kill
    // shows up as a signal instead.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            child();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

#ifdef TESSARO_TEST_HOOKS
TEST_F(RekeyCrashTest, AKillAtAnyStageLeavesTheOldOrTheNewKeys) {
    using test_hooks::RekeyStage;
    // The order matters. The first three kills come before the commit, so the old password still
    // works for the next child; the kill after the commit changes the password and must be last.
    const struct {
        RekeyStage stage;
        uint32_t afterValues;
        const char* name;
    } points[] = {
        {RekeyStage::rowResealed, 1, "after the first value"},
        {RekeyStage::rowResealed, 100, "in the middle"},
        {RekeyStage::beforeCommit, 0, "before the commit"},
        {RekeyStage::afterCommit, 0, "after the commit"},
    };
    for (const auto& p : points) {
        const int status = inChild([&] {
            Account child(options());
            test_hooks::setRekeyHook([&](RekeyStage stage, uint32_t n) {
                // With afterValues 0 the comparison is true for whatever count arrives, so the
                // stage alone decides. With 100 the hook lets the earlier calls pass and kills at
                // the first count of 100 or more.
                if (stage == p.stage && n >= p.afterValues)
                    ::raise(SIGKILL);
            });
            child.changeMasterPasswordAndRotateKeys("old password", "new password");
        });
        // A child that finished or threw would exit normally, which means the kill point was not
        // reached.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << p.name;
        expectIntactStore(p.name);
    }
    // The last kill came after the commit: the new password is in force.
    account = std::make_unique<Account>(options());
    a().unlock("new password");
}
#endif

TEST_F(RekeyCrashTest, AKillAtARandomMomentLeavesTheOldOrTheNewKeys) {
    // The fixed seed repeats the same delays in each run, though where the child is at that moment
    // still depends on scheduling.
    std::mt19937 random(20240611);
    for (int round = 0; round < 8; ++round) {
        // The pipe lets the child report that it has opened the store, so that the delay is spent
        // in rotations rather than in start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            try {
                Account child(options());
                // Rotate back and forth until killed; tell the parent once started.
                const char* pw[2] = {"old password", "new password"};
                int from = 0;
                try {
                    // The round before may have left either password in force, so the child finds
                    // out which one to start from.
                    child.unlock(pw[0]);
                } catch (const CoreError&) {
                    from = 1;
                }
                child.lockVault();
                (void)!::write(ready[1], "r", 1);
                for (;;) {
                    child.changeMasterPasswordAndRotateKeys(pw[from], pw[1 - from]);
                    // Reached after a rotation that succeeded, so the next one goes from the
                    // password just set back to the other.
                    from = 1 - from;
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and fails instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        // Waits between 0 and 19999 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself in round " << round;
        expectIntactStore(("round " + std::to_string(round)).c_str());
    }
}

}  // namespace
}  // namespace core::testing
