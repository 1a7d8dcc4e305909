/*
 * Tests the choice and permissions of the data folder, then the store's transactions, refusals,
 * erasing and snapshots, against real database files. Rows go in through write(), mostly by
 * insertVault, and are read back through count or a query of the test's own; kindOf turns an
 * expected exception into a value to compare. Each Store test declares its TempDir before its
 * stores, so the connections close before the folder is removed. The last three tests run threads
 * against one store and check totals that hold whatever the interleaving.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/common/core_error.h"
#include "vault_core/store/data_dir.h"
#include "vault_core/store/schema.h"
#include "vault_core/store/store.h"

namespace {

using core::CoreError;
using core::store::Database;
using core::store::Store;
using testkit::ScopedEnv;
using testkit::TempDir;

// Keeps the permission bits only, without the file type. The struct starts zeroed, so a failed
// stat records a failure and yields 0.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Other exception types pass through to the test. When nothing is thrown the failure is already
// recorded, so the kind returned then cannot make a test pass, even one that expects internal.
CoreError::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no CoreError thrown";
    return CoreError::Kind::internal;
}

// Runs raw SQL on a database file, outside the store (to shape test files).
void rawSql(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // ASSERT_ leaves this helper only, which must return void for that; the calling test goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Fills just the NOT NULL columns that have no default; x'00' is a one-byte blob, which the STRICT
// table accepts as a name. The id is the primary key, so a repeated one fails.
void insertVault(Database& db, const std::string& id) {
    db.run(
        "INSERT INTO vaults (id, position, version, created_at, updated_at, name) "
        "VALUES (?, 0, 1, 0, 0, x'00')",
        id);
}

// A table name cannot be a bound parameter, so it is joined into the SQL: pass literals only.
int64_t count(Store& store, const char* table) {
    return store.read([&](Database& db) {
        auto s = db.prepare(std::string("SELECT count(*) FROM ") + table);
        s.step();
        return s.int64(0);
    });
}

// An empty TESSARO_DATA_DIR counts as unset, and a relative XDG_DATA_HOME is passed over for HOME.
// With all three unset or empty the result is an io error.
TEST(DataDir, FollowsTheEnvironmentInOrder) {
    const struct {
        const char* tessaro;
        const char* xdg;
        const char* home;
        const char* expected;  // nullptr: no folder can be formed
    } cases[] = {
        {"/srv/t", "/x", "/home/u", "/srv/t"},
        {nullptr, "/x", "/home/u", "/x/tessaro"},
        {"", "/x", "/home/u", "/x/tessaro"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/tessaro"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/tessaro"},
        {nullptr, nullptr, "", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A null value unsets the variable for this pass. The guards restore it at the end of the
        // pass, so no case inherits from the one before.
        ScopedEnv a("TESSARO_DATA_DIR", c.tessaro);
        ScopedEnv b("XDG_DATA_HOME", c.xdg);
        ScopedEnv h("HOME", c.home);
        if (c.expected == nullptr) {
            EXPECT_EQ(kindOf([] { core::store::resolveDataDir(); }), CoreError::Kind::io);
        } else {
            EXPECT_EQ(core::store::resolveDataDir(), std::filesystem::path(c.expected));
        }
    }
}

TEST(DataDir, IsCreatedPrivateAndNarrowedWhenWide) {
    TempDir tmp;
    const auto nested = tmp.path() / "a" / "b" / "tessaro";
    core::store::ensurePrivateDir(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    // A missing parent folder is created as narrow as the last one.
    EXPECT_EQ(modeOf(tmp.path() / "a"), 0700u);

    const auto wide = tmp.path() / "wide";
    // The umask may narrow what create_directory makes, so chmod sets the wide mode explicitly.
    std::filesystem::create_directory(wide);
    ::chmod(wide.c_str(), 0755);
    core::store::ensurePrivateDir(wide);
    EXPECT_EQ(modeOf(wide), 0700u);

    // The temporary stream closes at the end of the statement, so the regular file is in place
    // before the call that must refuse it.
    std::ofstream(tmp.path() / "file") << "x";
    EXPECT_EQ(kindOf([&] { core::store::ensurePrivateDir(tmp.path() / "file"); }),
              CoreError::Kind::io);
}

TEST(Store, OpensInWalModeWithForeignKeysAndPrivateFiles) {
    TempDir tmp;
    Store store(tmp.path() / "data");
    // The first access: it creates the folder, opens the file and runs the migrations.
    EXPECT_EQ(store.schemaVersion(), core::store::kSchemaVersion);
    store.read([](Database& db) {
        auto mode = db.prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.text(0), "wal");
        // SQLite keeps this setting per connection, so it has to be asked on the store's own.
        auto fk = db.prepare("PRAGMA foreign_keys");
        ASSERT_TRUE(fk.step());
        EXPECT_EQ(fk.int64(0), 1);
    });
    store.write([](Database& db) { insertVault(db, "default"); });
    EXPECT_EQ(modeOf(tmp.path() / "data"), 0700u);
    EXPECT_EQ(modeOf(store.databasePath()), 0600u);
    // The -wal file is there because the store still holds its connection; closing the last one
    // would remove it.
    EXPECT_EQ(modeOf(store.databasePath().string() + "-wal"), 0600u);
}

TEST(Store, WritesCommitOrRollBackWhole) {
    TempDir tmp;
    Store store(tmp.path());
    store.write([](Database& db) { insertVault(db, "a"); });
    // The throw skips commit(), so the destructor of the transaction rolls back and "b" is gone.
    EXPECT_THROW(store.write([](Database& db) {
        insertVault(db, "b");
        throw CoreError::invalidInput("stop");
    }),
                 CoreError);
    EXPECT_EQ(count(store, "vaults"), 1);

    // A failing nested write undoes only its own part when the outer one goes on.
    store.write([&](Database& db) {
        insertVault(db, "c");
        try {
            // The mutex is recursive, so the same thread may enter again. The depth is 1 here, so
            // this write is savepoint sp1, and rolling back to it drops "d" but keeps "c": with
            // "a" that makes 2.
            store.write([](Database& inner) {
                insertVault(inner, "d");
                throw CoreError::invalidInput("inner");
            });
        } catch (const CoreError&) {
        }
    });
    EXPECT_EQ(count(store, "vaults"), 2);

    // Committed data survives closing and reopening.
    store.close();
    // A second store on the same folder reads from the file, with nothing kept from the first.
    Store again(tmp.path());
    EXPECT_EQ(count(again, "vaults"), 2);
}

TEST(Store, ValuesAreBoundNeverSpliced) {
    TempDir tmp;
    Store store(tmp.path());
    // Joined into the SQL text, the quote would end the literal and the rest would run as
    // statements. Bound as a parameter, it comes back unchanged.
    const std::string hostile = "x'); DROP TABLE vaults; --";
    store.write([&](Database& db) { insertVault(db, hostile); });
    const auto id = store.read([](Database& db) {
        auto s = db.prepare("SELECT id FROM vaults");
        s.step();
        return s.text(0);
    });
    EXPECT_EQ(id, hostile);
}

TEST(Store, DeletingAVaultCascadesToItsRows) {
    TempDir tmp;
    Store store(tmp.path());
    store.write([](Database& db) {
        insertVault(db, "v");
        db.run(
            "INSERT INTO items (id, vault_id, version, created_at, updated_at, head, body) "
            "VALUES ('i', 'v', 1, 0, 0, x'00', x'00')");
        db.run(
            "INSERT INTO attachments (id, item_id, vault_id, version, created_at, meta, data) "
            "VALUES ('a', 'i', 'v', 1, 0, x'00', x'00')");
    });
    // An item of a vault that does not exist is refused.
    EXPECT_THROW(store.write([](Database& db) {
        // The foreign key is checked as the statement ends, so the insert itself throws and the
        // write rolls back.
        db.run(
            "INSERT INTO items (id, vault_id, version, created_at, updated_at, head, body) "
            "VALUES ('j', 'nope', 1, 0, 0, x'00', x'00')");
    }),
                 CoreError);
    // Only the vault is deleted by hand; the item and its attachment go through ON DELETE CASCADE,
    // which works only with foreign_keys on.
    store.write([](Database& db) { db.run("DELETE FROM vaults WHERE id = 'v'"); });
    EXPECT_EQ(count(store, "items"), 0);
    EXPECT_EQ(count(store, "attachments"), 0);
}

TEST(Store, RefusesStoresItCannotRead) {
    TempDir tmp;
    {
        // A real store at the current version. The block ends its life, so its connection is
        // closed before the file is changed from outside.
        Store fresh(tmp.path() / "newer");
        fresh.schemaVersion();
    }
    // 77 is above kSchemaVersion, so migrate throws before it begins a transaction. It also lies
    // within the range of clampSchema, so the error carries it unchanged.
    rawSql(tmp.path() / "newer" / "vault.db", "PRAGMA user_version = 77");
    Store newer(tmp.path() / "newer");
    try {
        newer.schemaVersion();
        ADD_FAILURE() << "opened a newer store";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::unsupportedSchema);
        EXPECT_EQ(e.number(), 77u);
    }

    std::filesystem::create_directory(tmp.path() / "foreign");
    // user_version stays 0, as in a fresh file, so only the table found in sqlite_master tells
    // this database from an empty one.
    rawSql(tmp.path() / "foreign" / "vault.db", "CREATE TABLE notes (x TEXT)");
    Store foreign(tmp.path() / "foreign");
    EXPECT_EQ(kindOf([&] { foreign.schemaVersion(); }), CoreError::Kind::corrupted);

    std::filesystem::create_directory(tmp.path() / "garbage");
    // Without the SQLite header this is no database at all, so opening fails before any migration.
    std::ofstream(tmp.path() / "garbage" / "vault.db") << std::string(8192, 'g');
    Store garbage(tmp.path() / "garbage");
    EXPECT_EQ(kindOf([&] { garbage.schemaVersion(); }), CoreError::Kind::corrupted);
    // Nothing was overwritten.
    EXPECT_EQ(std::filesystem::file_size(tmp.path() / "garbage" / "vault.db"), 8192u);
}

TEST(Store, UnusableFolderFailsEachAccessWithIo) {
    TempDir tmp;
    std::ofstream(tmp.path() / "blocker") << "x";
    // The parent is a regular file, so the folder cannot be made. The constructor touches no disk
    // and does not throw.
    Store store(tmp.path() / "blocker" / "data");
    EXPECT_EQ(kindOf([&] { store.schemaVersion(); }), CoreError::Kind::io);
    // A failed opening leaves no connection behind, so the next access tries again and reports the
    // same kind.
    EXPECT_EQ(kindOf([&] { store.schemaVersion(); }), CoreError::Kind::io);
}

TEST(Store, EraseStartsOver) {
    TempDir tmp;
    Store store(tmp.path());
    store.write([](Database& db) { insertVault(db, "a"); });
    store.erase();
    // Must come before count, which reopens the store and so creates a new database in WAL mode.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "vault.db-wal"));
    EXPECT_EQ(count(store, "vaults"), 0);
}

TEST(Store, ConcurrentWritersAreSerialisedAndNothingIsLost) {
    TempDir tmp;
    Store store(tmp.path());
    store.write([](Database& db) { insertVault(db, "v"); });
    constexpr int kThreads = 6;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. It is half of the item id,
        // as in "2-17", which keeps ids unique across threads.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                store.write([&](Database& db) {
                    db.run(
                        "INSERT INTO items (id, vault_id, version, created_at, updated_at, "
                        "head, body) VALUES (?, 'v', 1, 0, 0, x'00', x'00')",
                        std::to_string(t) + "-" + std::to_string(i));
                    // A read-modify-write that would lose updates without serialisation.
                    db.run("UPDATE vaults SET version = version + 1 WHERE id = 'v'");
                });
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(count(store, "items"), kThreads * kEach);
    const auto version = store.read([](Database& db) {
        auto s = db.prepare("SELECT version FROM vaults");
        s.step();
        return s.int64(0);
    });
    // insertVault starts the version at 1 and each of the 6 * 50 writes adds one, so 301 is
    // expected; a lost update would leave less.
    EXPECT_EQ(version, 1 + kThreads * kEach);
}

// Snapshots taken while writers commit all see one and the same commit, keep
// seeing it after later writes, and refuse to write.
TEST(Store, SnapshotsSeeOneCommitAndRefuseWrites) {
    TempDir tmp;
    Store store(tmp.path());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            store.write([&](Database& db) { insertVault(db, "w" + std::to_string(i)); });
    });
    const auto vaultsIn = [](Database& db) {
        auto s = db.prepare("SELECT count(*) FROM vaults");
        s.step();
        return s.int64(0);
    };
    for (int round = 0; round < 30; ++round) {
        std::vector<Database> snaps = store.snapshots(3);
        ASSERT_EQ(snaps.size(), 3u);
        const int64_t seen = vaultsIn(snaps[0]);
        // Later commits, then every snapshot again.
        const int64_t now = count(store, "vaults");
        // Waits until the writer has committed at least two more vaults: with now at 10, the loop
        // ends at 12 or above. Without this the snapshots might be compared before anything had
        // changed.
        while (count(store, "vaults") < now + 2) {
        }
        for (Database& db : snaps)
            EXPECT_EQ(vaultsIn(db), seen) << "round " << round;
        // The live count was read after the snapshots were taken and vaults are only added, so it
        // cannot be lower.
        EXPECT_GE(now, seen);
    }
    stop = true;
    writer.join();

    std::vector<Database> snaps = store.snapshots(1);
    // The snapshot connection is set to query_only, so the insert throws.
    EXPECT_THROW(insertVault(snaps[0], "from a snapshot"), CoreError);
    snaps.clear();
    const bool written = store.read([](Database& db) {
        auto s = db.prepare("SELECT 1 FROM vaults WHERE id = 'from a snapshot'");
        return s.step();
    });
    EXPECT_FALSE(written);
}

// Several threads take snapshots and read from them at once, while writes
// commit and old snapshots close: none of them fails for the others (a
// connection of a snapshot waits its turn as the store's own does).
TEST(Store, SnapshotsTakenAtOnceOnSeveralThreadsAllOpen) {
    TempDir tmp;
    Store store(tmp.path());
    store.write([](Database& db) { insertVault(db, "v"); });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            store.write([&](Database& db) { insertVault(db, "w" + std::to_string(i)); });
    });
    constexpr int kThreads = 6;
    // A CoreError escaping a thread would end the process, so the readers catch it and count it
    // here, to be checked after the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    readers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            for (int round = 0; round < 40; ++round) {
                try {
                    // These connections close at the end of each round, while other threads are
                    // opening theirs: 6 threads with 40 rounds of 3 make 720 in all.
                    std::vector<Database> snaps = store.snapshots(3);
                    for (Database& db : snaps) {
                        auto s = db.prepare("SELECT count(*) FROM vaults");
                        s.step();
                    }
                } catch (const CoreError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& r : readers)
        r.join();
    // Set only after the readers have joined, so the writer keeps committing through all their
    // rounds.
    stop = true;
    writer.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
