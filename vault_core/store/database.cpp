/*
 * Wraps one SQLite connection and its prepared statements so that destructors release the handles
 * and failures surface as exceptions. A statement is prepared against the connection, has its
 * parameters bound, is stepped, and has its columns read while a row is current; a reset readies
 * it for another round. Statement and Database each own their handle alone, and a move leaves the
 * source null so that it is released once. Failing codes from preparing, binding, stepping and
 * exec go through one translation into the core's errors.
 */
#include "vault_core/store/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vault_core/common/core_error.h"

namespace core::store {

void throwSqliteError(sqlite3* db, int rc, std::string_view during) {
    std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string message = std::string(during) + ": " + detail;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF gives 10, which is SQLITE_IOERR.
    switch (rc & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw CoreError::corrupted("the vault database is damaged (" + detail +
                                       "); restore it from a backup");
        case SQLITE_FULL:
            throw CoreError::io(message + "; free some disk space and try again");
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            throw CoreError::io(message);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw CoreError::unavailable(message + "; another program holds the vault database");
        case SQLITE_NOMEM:
            throw std::bad_alloc();
        default:
            throw CoreError::internal(message);
    }
}

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    // The length is passed, so the view needs no terminating zero. With a null tail pointer, text
    // after the first statement is ignored.
    check(sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr),
          "preparing a query");
}

Statement::Statement(Statement&& other) noexcept : _db(other._db), _stmt(other._stmt) {
    other._stmt = nullptr;
}

Statement::~Statement() {
    if (_stmt != nullptr)
        sqlite3_finalize(_stmt);
}

void Statement::check(int rc, std::string_view during) const {
    if (rc != SQLITE_OK)
        throwSqliteError(_db, rc, during);
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check(sqlite3_bind_null(_stmt, index), "binding a value");
    return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the argument may be gone
    // before the first step.
    check(sqlite3_bind_text64(_stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "binding a value");
    return *this;
}

Statement& Statement::bind(int index, std::span<const uint8_t> v) {
    // A zero-length blob must still be a blob, not NULL.
    static const uint8_t empty = 0;
    check(sqlite3_bind_blob64(_stmt, index, v.empty() ? &empty : v.data(), v.size(),
                              SQLITE_TRANSIENT),
          "binding a value");
    return *this;
}

Statement& Statement::bindInt64(int index, int64_t v) {
    check(sqlite3_bind_int64(_stmt, index, v), "binding a value");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqliteError(_db, rc, "running a query");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // Resetting keeps the bound values, so they are cleared separately; a parameter not bound
    // again is then NULL.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

std::string Statement::text(int column) const {
    // The text call comes first because it may convert the value to UTF-8, and the byte count must
    // describe the converted form. Using the count keeps embedded zeros.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    const int n = sqlite3_column_bytes(_stmt, column);
    return p != nullptr ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an empty
// vector; isNull tells them apart.
std::vector<uint8_t> Statement::blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(_stmt, column));
    const int n = sqlite3_column_bytes(_stmt, column);
    return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

std::span<const uint8_t> Statement::blobView(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(_stmt, column));
    const int n = sqlite3_column_bytes(_stmt, column);
    return p != nullptr ? std::span<const uint8_t>(p, static_cast<size_t>(n))
                        : std::span<const uint8_t>();
}

std::optional<int64_t> Statement::optionalInt64(int column) const {
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

Database Database::open(const std::filesystem::path& path) {
    // Create the file ourselves so it is private from the first byte; SQLite
    // gives its -wal and -shm files the same permissions.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    if (fd < 0) {
        throw CoreError::io("cannot open the vault database " + path.string() + ": " +
                            std::strerror(errno));
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
    // the same time.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Database holder(db);  // closes even a half-opened handle
        // The error text is copied out of the connection before unwinding destroys the holder and
        // closes it.
        throwSqliteError(db, rc, "opening the vault database");
    }
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

Database::Database(Database&& other) noexcept : _db(other._db) {
    other._db = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        _db = other._db;
        other._db = nullptr;
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() noexcept {
    // With statements still unfinalized, close_v2 puts off the real close until the last of them
    // is finalized.
    if (_db != nullptr)
        sqlite3_close_v2(_db);
    _db = nullptr;
}

void Database::exec(const char* sql) {
    char* error = nullptr;
    // Several statements may be given; execution stops at the first that fails, and earlier ones
    // stay in effect unless a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throwSqliteError(_db, rc, "updating the vault database");
}

int64_t Database::changes() const {
    return sqlite3_changes64(_db);
}

bool Database::inTransaction() const {
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK, so zero means a transaction is open.
    return sqlite3_get_autocommit(_db) == 0;
}

void Database::rollbackQuietly() noexcept {
    // SQLite can roll back by itself after some errors, such as a full disk, so a transaction may
    // no longer be open here.
    if (_db != nullptr && inTransaction())
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace core::store
