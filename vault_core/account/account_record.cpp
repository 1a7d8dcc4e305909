/*
 * Maps the account row and the vault rows between the database and plain structs, and holds the
 * small checks and helpers that go with them. Rows are read by column index, so each column list
 * and its reader must change together. The functions that take a Database start no transaction
 * themselves; the caller's read or write block decides what belongs together. Sealed values pass
 * through as stored bytes, and only newVaultRow produces new ones.
 */
#include "vault_core/account/account_record.h"

#include "base/utf8.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/recovery_key.h"

namespace core {
namespace {

// The column order is what vaultFrom indexes, and the trailing space lets callers append a WHERE
// or ORDER BY clause directly.
constexpr const char* kVaultColumns =
    "SELECT id, position, version, created_at, updated_at, deleted_at, name, key_wrap FROM vaults ";

// Keeps NULL apart from a stored blob; callers treat nullopt as "no such wrap".
std::optional<std::vector<uint8_t>> optionalBlob(const store::Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.blob(column);
}

// The values fill VaultRow by position, so reordering its fields or kVaultColumns means changing
// this too.
VaultRow vaultFrom(const store::Statement& s) {
    return {s.text(0),  s.int64(1),        static_cast<uint64_t>(s.int64(2)),
            s.int64(3), s.int64(4),        s.optionalInt64(5),
            s.blob(6),  optionalBlob(s, 7)};
}

}  // namespace

// Returns nullopt when the folder has no account. The indexes 0 to 12 below follow the order of
// the SELECT list.
std::optional<AccountRecord> loadAccount(store::Database& db) {
    auto s = db.prepare(
        "SELECT account_id, created_at, key_generation, kdf_algorithm, kdf_opslimit, "
        "kdf_memlimit, kdf_salt, password_wrap, recovery_salt, recovery_wrap, fingerprint, hint, "
        "active_vault_id FROM account WHERE singleton = 1");
    if (!s.step())
        return std::nullopt;
    AccountRecord r;
    r.accountId = s.text(0);
    r.createdAt = s.int64(1);
    r.keyGeneration = static_cast<uint64_t>(s.int64(2));
    r.kdf = {static_cast<int32_t>(s.int64(3)), static_cast<uint64_t>(s.int64(4)),
             static_cast<uint64_t>(s.int64(5))};
    r.kdfSalt = s.blob(6);
    r.passwordWrap = s.blob(7);
    r.recoverySalt = optionalBlob(s, 8);
    r.recoveryWrap = optionalBlob(s, 9);
    r.fingerprint = s.text(10);
    r.hint = s.optionalText(11);
    r.activeVaultId = s.text(12);
    return r;
}

// `singleton` is fixed at 1, the value loadAccount filters on. The 13 arguments must stay in the
// order of the columns after it.
void insertAccount(store::Database& db, const AccountRecord& r) {
    db.run(
        "INSERT INTO account (singleton, account_id, created_at, key_generation, kdf_algorithm, "
        "kdf_opslimit, kdf_memlimit, kdf_salt, password_wrap, recovery_salt, recovery_wrap, "
        "fingerprint, hint, active_vault_id) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        r.accountId, r.createdAt, r.keyGeneration, r.kdf.algorithm, r.kdf.opsLimit, r.kdf.memLimit,
        r.kdfSalt, r.passwordWrap, r.recoverySalt, r.recoveryWrap, r.fingerprint, r.hint,
        r.activeVaultId);
}

// Ordering by id as well gives vaults with equal positions or deletion times a stable order.
std::vector<VaultRow> loadVaults(store::Database& db, VaultState state) {
    std::string sql = kVaultColumns;
    switch (state) {
        case VaultState::live:
            sql += "WHERE deleted_at IS NULL ORDER BY position, id";
            break;
        case VaultState::deleted:
            // Most recently deleted first.
            sql += "WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC, id";
            break;
        case VaultState::any:
            sql += "ORDER BY position, id";
            break;
    }
    auto s = db.prepare(sql);
    std::vector<VaultRow> out;
    while (s.step())
        out.push_back(vaultFrom(s));
    return out;
}

// Finds deleted vaults too; createVault relies on this to see whether an id is taken.
std::optional<VaultRow> loadVault(store::Database& db, const std::string& id) {
    auto s = db.query(std::string(kVaultColumns) + "WHERE id = ?", id);
    if (!s.step())
        return std::nullopt;
    return vaultFrom(s);
}

void insertVault(store::Database& db, const VaultRow& v) {
    db.run(
        "INSERT INTO vaults (id, position, version, created_at, updated_at, deleted_at, name, "
        "key_wrap) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        v.id, v.position, v.version, v.createdAt, v.updatedAt, v.deletedAt, v.name, v.keyWrap);
}

int64_t nextVaultPosition(store::Database& db) {
    // Deleted vaults count as well. With positions 0, 1 and 4 the result is 5; in an empty table
    // max is NULL, so -1 + 1 gives 0.
    auto s = db.prepare("SELECT coalesce(max(position), -1) + 1 FROM vaults");
    s.step();
    return s.int64(0);
}

}  // namespace core

namespace core {

void requireNonEmpty(const std::string& value, const char* what) {
    if (value.empty())
        throw CoreError::invalidInput(std::string(what) + " is empty");
}

// Validity is checked first because the character count below relies on well-formed UTF-8. The
// limit applies to the trimmed text, so surrounding blanks do not use it up.
std::string trimmedText(const std::string& text, const char* what, size_t maxChars) {
    if (!base::isValidUtf8(text)) {
        throw CoreError::invalidInput(std::string(what) + " is not valid UTF-8 text");
    }
    const auto first = text.find_first_not_of(" \t\r\n");
    // Nothing but whitespace, or an empty input, gives an empty string and no error.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string out = text.substr(first, last - first + 1);
    size_t chars = 0;
    // Counts code points by skipping continuation bytes (10xxxxxx). For "é", bytes C3 A9, C3 & C0
    // is C0 and counts, A9 & C0 is 80 and does not, which makes 1 character.
    for (unsigned char c : out)
        chars += (c & 0xC0) != 0x80 ? 1 : 0;
    if (chars > maxChars) {
        throw CoreError::invalidInput(std::string(what) + " is too long; use at most " +
                                      std::to_string(maxChars) + " characters");
    }
    return out;
}

// Accepts 1 to 64 ASCII letters, digits, '-' or '_'; an id of 65 characters is refused. The
// explicit ranges keep the result independent of the locale.
bool isValidVaultId(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// A view without a copy: the string behind `s` must outlive the span.
std::span<const uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Callers use this after a wrap has opened, so a mismatch means the record contradicts itself and
// not that the user typed something wrong.
void verifyFingerprint(const AccountRecord& record, const crypto::SecretBytes& accountKey) {
    const std::string actual = crypto::accountFingerprint(accountKey);
    if (!crypto::constantTimeEqual(bytesOf(actual), bytesOf(record.fingerprint))) {
        throw CoreError::corrupted(
            "the account record does not match its key; restore the vault from a backup");
    }
}

bool anyLiveVault(store::Database& db) {
    // EXISTS yields exactly one row, 0 or 1, so the result of step() needs no check.
    auto s = db.prepare("SELECT EXISTS (SELECT 1 FROM vaults WHERE deleted_at IS NULL)");
    s.step();
    return s.int64(0) != 0;
}

// Seals both the name and the vault key under the account key. The caller must pass the generation
// that account key belongs to, since openSession opens the wrap with the record's generation.
VaultRow newVaultRow(const std::string& id, const std::string& name, int64_t position, int64_t now,
                     const crypto::SecretBytes& accountKey, uint64_t keyGeneration,
                     const crypto::SecretBytes& vaultKey) {
    VaultRow v;
    v.id = id;
    v.position = position;
    v.version = 1;
    v.createdAt = now;
    v.updatedAt = now;
    // The binding includes the version, so `v.version` must be set before this line, and a name
    // stored under another version has to be sealed again.
    v.name = crypto::seal(accountKey, vaultNameBinding(id, v.version), name);
    v.keyWrap = crypto::seal(accountKey, vaultKeyBinding(id, keyGeneration), vaultKey.span());
    return v;
}

}  // namespace core
