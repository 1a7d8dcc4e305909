#pragma once

// The stored account and vault rows, and the bindings of the wrapped keys.
// Internal to the account module.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/store/database.h"

namespace core {

struct AccountRecord {
    std::string accountId;
    int64_t createdAt = 0;
    uint64_t keyGeneration = 1;
    crypto::KdfParams kdf;
    std::vector<uint8_t> kdfSalt;
    std::vector<uint8_t> passwordWrap;
    std::optional<std::vector<uint8_t>> recoverySalt;
    std::optional<std::vector<uint8_t>> recoveryWrap;
    std::string fingerprint;
    std::optional<std::string> hint;
    std::string activeVaultId;
};

std::optional<AccountRecord> loadAccount(store::Database& db);
void insertAccount(store::Database& db, const AccountRecord& r);

struct VaultRow {
    std::string id;
    int64_t position = 0;
    uint64_t version = 1;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    std::optional<int64_t> deletedAt;
    std::vector<uint8_t> name;                    // sealed under the account key
    std::optional<std::vector<uint8_t>> keyWrap;  // absent: the key is gone
};

enum class VaultState { live, deleted, any };
std::vector<VaultRow> loadVaults(store::Database& db, VaultState state);
std::optional<VaultRow> loadVault(store::Database& db, const std::string& id);
void insertVault(store::Database& db, const VaultRow& v);
int64_t nextVaultPosition(store::Database& db);

// --- shared checks and helpers of the account operations

inline constexpr size_t kMaxHintChars = 200;
inline constexpr size_t kMaxVaultNameChars = 100;

// invalidInput "<what> is empty" for an empty value.
void requireNonEmpty(const std::string& value, const char* what);
// The text without surrounding white space; invalidInput when it is not
// UTF-8 or longer than `maxChars` characters.
std::string trimmedText(const std::string& text, const char* what, size_t maxChars);
// 1 to 64 of A-Z, a-z, 0-9, '-' and '_' (ids may name files of other modules).
bool isValidVaultId(std::string_view id);
// corrupted when the key does not belong to this account record.
void verifyFingerprint(const AccountRecord& record, const crypto::SecretBytes& accountKey);
bool anyLiveVault(store::Database& db);
// A new vault row: its name sealed under the account key, its key wrapped by it.
VaultRow newVaultRow(const std::string& id, const std::string& name, int64_t position, int64_t now,
                     const crypto::SecretBytes& accountKey, uint64_t keyGeneration,
                     const crypto::SecretBytes& vaultKey);
std::span<const uint8_t> bytesOf(std::string_view s);

inline crypto::RowBinding passwordWrapBinding(const std::string& accountId, uint64_t generation) {
    return {"account", "password_wrap", accountId, "", generation};
}
inline crypto::RowBinding recoveryWrapBinding(const std::string& accountId, uint64_t generation) {
    return {"account", "recovery_wrap", accountId, "", generation};
}
inline crypto::RowBinding vaultKeyBinding(const std::string& vaultId, uint64_t generation) {
    return {"vaults", "key_wrap", vaultId, vaultId, generation};
}
inline crypto::RowBinding vaultNameBinding(const std::string& vaultId, uint64_t version) {
    return {"vaults", "name", vaultId, vaultId, version};
}

}  // namespace core
