#pragma once

// The vault database of one data folder: one connection, one writer at a
// time, every write a transaction that is committed (and synced to disk)
// before write() returns. Thread-safe: callers on any thread are serialised.
//
// The database is opened on first use, so a store whose folder or file is
// unusable can still be constructed; each access then throws the reason.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "vault_core/store/database.h"

namespace core::store {

class Store {
public:
    // An empty folder means: resolve it from the environment on first use.
    explicit Store(std::filesystem::path dataDir = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The folder; resolves it when that has not happened yet.
    std::filesystem::path dataDir();
    std::filesystem::path databasePath();

    // Runs `f(Database&)` with the connection to itself. Reads see every
    // committed write.
    template <class F>
    auto read(F&& f) {
        std::lock_guard lock(_mutex);
        return std::forward<F>(f)(openLocked());
    }

    // Runs `f(Database&)` inside a transaction: committed when `f` returns,
    // rolled back when it throws. A write inside a write joins the outer one
    // (as a savepoint), so helpers can be composed.
    template <class F>
    auto write(F&& f) {
        std::lock_guard lock(_mutex);
        Database& db = openLocked();
        Transaction tx(db, _depth);
        if constexpr (std::is_void_v<std::invoke_result_t<F, Database&>>) {
            std::forward<F>(f)(db);
            tx.commit();
            _writes.fetch_add(1, std::memory_order_acq_rel);
        } else {
            auto result = std::forward<F>(f)(db);
            tx.commit();
            _writes.fetch_add(1, std::memory_order_acq_rel);
            return result;
        }
    }
    // A write that only appends to a log no reader keeps a copy of (the AI
    // access log): as write(), but it leaves writeCount alone.
    template <class F>
    void writeLog(F&& f) {
        std::lock_guard lock(_mutex);
        Database& db = openLocked();
        Transaction tx(db, _depth);
        std::forward<F>(f)(db);
        tx.commit();
    }
    // Raised by every committed write (but writeLog), a close and an erase:
    // a reader that saw the same count before and after knows nothing it
    // keeps was written between.
    uint64_t writeCount() const { return _writes.load(std::memory_order_acquire); }

    // `n` connections of their own, each in a read transaction begun while
    // no write could commit, so all of them see the store as one read() at
    // this moment would, and go on seeing it so while writes go on. They
    // refuse writes. For reading one large table in parts on several threads
    // at once (one connection per thread); the transaction ends when its
    // connection is destroyed.
    std::vector<Database> snapshots(size_t n);

    // The schema version of the open database.
    uint16_t schemaVersion();

    // Closes the connection (folding the write-ahead log into the file); the
    // next access reopens it.
    void close();
    // Closes and deletes the database files; the next access starts a new, empty store.
    void erase();

private:
    class Transaction {
    public:
        Transaction(Database& db, int& depth);
        ~Transaction();
        void commit();

    private:
        Database& _db;
        int& _depth;
        int _level;
        bool _done = false;
    };

    Database& openLocked();

    std::recursive_mutex _mutex;
    std::filesystem::path _dataDir;
    std::optional<Database> _db;
    int _depth = 0;
    std::atomic<uint64_t> _writes{0};
};

}  // namespace core::store
