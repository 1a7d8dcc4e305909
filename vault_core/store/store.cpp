#include "vault_core/store/store.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "vault_core/common/core_error.h"
#include "vault_core/store/data_dir.h"
#include "vault_core/store/schema.h"

namespace core::store {
namespace {

constexpr const char* kDatabaseFile = "vault.db";

std::string savepoint(int level) {
    return "sp" + std::to_string(level);
}

}  // namespace

Store::Store(std::filesystem::path dataDir) : _dataDir(std::move(dataDir)) {}

Store::~Store() = default;

std::filesystem::path Store::dataDir() {
    std::lock_guard lock(_mutex);
    if (_dataDir.empty())
        _dataDir = resolveDataDir();
    return _dataDir;
}

std::filesystem::path Store::databasePath() {
    return dataDir() / kDatabaseFile;
}

Database& Store::openLocked() {
    if (_db)
        return *_db;
    const auto dir = dataDir();
    ensurePrivateDir(dir);
    Database db = Database::open(dir / kDatabaseFile);
    db.exec("PRAGMA busy_timeout = 10000");
    db.exec("PRAGMA journal_mode = WAL");
    // FULL: a write that returned is on disk, also across a power cut.
    db.exec("PRAGMA synchronous = FULL");
    db.exec("PRAGMA foreign_keys = ON");
    // Freed pages are zeroed, so deleted ciphertext and ids do not linger.
    db.exec("PRAGMA secure_delete = ON");
    db.exec("PRAGMA trusted_schema = OFF");
    migrate(db);
    _db.emplace(std::move(db));
    return *_db;
}

std::vector<Database> Store::snapshots(size_t n) {
    std::vector<Database> out;
    out.reserve(n);
    const auto path = databasePath();
    {
        std::lock_guard lock(_mutex);
        openLocked();  // the file exists and its schema is current
    }
    for (size_t i = 0; i < n; ++i) {
        Database db = Database::open(path);
        // As the store's own connection: a read that finds the file busy
        // for a moment (other connections starting or ending their reads)
        // waits instead of failing.
        db.exec("PRAGMA busy_timeout = 10000");
        db.exec("PRAGMA query_only = ON");
        db.exec("PRAGMA trusted_schema = OFF");
        // Reads the schema now, not inside the transaction below.
        db.prepare("SELECT count(*) FROM sqlite_schema").run();
        out.push_back(std::move(db));
    }
    // A write commits only under the mutex: while it is held, every
    // transaction begun sees the same commit.
    std::lock_guard lock(_mutex);
    for (Database& db : out) {
        db.exec("BEGIN");
        // The snapshot is taken by the first read.
        db.prepare("SELECT count(*) FROM sqlite_schema").run();
    }
    return out;
}

uint16_t Store::schemaVersion() {
    return read([](Database& db) {
        auto s = db.prepare("PRAGMA user_version");
        s.step();
        return static_cast<uint16_t>(s.int64(0));
    });
}

void Store::close() {
    std::lock_guard lock(_mutex);
    if (_depth != 0)
        throw CoreError::internal("the vault database was closed during a write");
    _db.reset();
    _writes.fetch_add(1, std::memory_order_acq_rel);
}

void Store::erase() {
    std::lock_guard lock(_mutex);
    if (_depth != 0)
        throw CoreError::internal("the vault database was erased during a write");
    _db.reset();
    _writes.fetch_add(1, std::memory_order_acq_rel);
    const auto path = dataDir() / kDatabaseFile;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path p = path.string() + suffix;
        std::error_code ec;
        std::filesystem::remove(p, ec);
        if (ec)
            throw CoreError::io("cannot delete " + p.string() + ": " + ec.message());
    }
}

Store::Transaction::Transaction(Database& db, int& depth) : _db(db), _depth(depth), _level(depth) {
    if (_level == 0) {
        _db.exec("BEGIN IMMEDIATE");
    } else {
        _db.exec(("SAVEPOINT " + savepoint(_level)).c_str());
    }
    ++_depth;
}

void Store::Transaction::commit() {
    if (_level == 0) {
        _db.exec("COMMIT");
    } else {
        _db.exec(("RELEASE " + savepoint(_level)).c_str());
    }
    _done = true;
    --_depth;
}

Store::Transaction::~Transaction() {
    if (_done)
        return;
    --_depth;
    if (_level == 0) {
        _db.rollbackQuietly();
    } else if (_db.inTransaction()) {
        const std::string sp = savepoint(_level);
        try {
            _db.exec(("ROLLBACK TO " + sp).c_str());
            _db.exec(("RELEASE " + sp).c_str());
        } catch (...) {
            // The outer write is failing too, or will roll back as a whole.
        }
    }
}

}  // namespace core::store
