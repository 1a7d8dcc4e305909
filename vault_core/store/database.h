#pragma once

// A thin layer over one SQLite connection. Every value reaches SQL through a
// bound parameter; SQL text is only ever written by this program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace core::store {

// Turns an SQLite failure into the core's error (io, corrupted, unavailable or internal).
[[noreturn]] void throwSqliteError(sqlite3* db, int rc, std::string_view during);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, std::string_view v);
    Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Statement& bind(int index, std::span<const uint8_t> v);
    Statement& bind(int index, const std::vector<uint8_t>& v) {
        return bind(index, std::span<const uint8_t>(v));
    }
    template <class T>
    requires std::is_integral_v<T> Statement& bind(int index, T v) {
        return bindInt64(index, static_cast<int64_t>(v));
    }
    template <class T>
    Statement& bind(int index, const std::optional<T>& v) {
        return v ? bind(index, *v) : bind(index, std::nullopt);
    }
    template <class... A>
    Statement& bindAll(const A&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances; true while a result row is ready.
    bool step();
    // Runs to completion, ignoring result rows.
    void run();
    // Ready to run again with new parameters.
    void reset();

    bool isNull(int column) const;
    int64_t int64(int column) const;
    std::string text(int column) const;
    std::vector<uint8_t> blob(int column) const;
    // The same without a copy: valid until the next step, reset or column call.
    std::span<const uint8_t> blobView(int column) const;
    std::optional<int64_t> optionalInt64(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    Statement& bindInt64(int index, int64_t v);
    void check(int rc, std::string_view during) const;

    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
};

class Database {
public:
    // Opens (creating when missing) the database file for reading and writing.
    static Database open(const std::filesystem::path& path);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    ~Database();

    // Runs SQL without parameters (schema scripts, pragmas, transaction control).
    void exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(_db, sql); }
    template <class... A>
    Statement query(std::string_view sql, const A&... args) {
        Statement s(_db, sql);
        s.bindAll(args...);
        return s;
    }
    template <class... A>
    void run(std::string_view sql, const A&... args) {
        query(sql, args...).run();
    }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    bool inTransaction() const;
    // Ends an open transaction without saving; never throws (used while
    // another error is already on its way).
    void rollbackQuietly() noexcept;

    sqlite3* handle() const { return _db; }

private:
    explicit Database(sqlite3* db) : _db(db) {}
    void close() noexcept;

    sqlite3* _db = nullptr;
};

}  // namespace core::store
