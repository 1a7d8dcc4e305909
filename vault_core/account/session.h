#pragma once

// The key material of an unlocked account: the account key and the key of
// every live vault, all in guarded memory. It exists only between an unlock
// and the next lock; Account::withSession hands it out for the length of one
// operation.
//
// Code that stores secrets seals them here, bound to their row:
//
//     account.withSession([&](const Session& s) {
//         const RowBinding row{"items", "body", itemId, vaultId, version};
//         db.run("UPDATE items SET body = ? WHERE id = ?", s.sealForVault(row, body), itemId);
//     });

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/keyed_tag.h"
#include "vault_core/crypto/secret_bytes.h"

namespace core {

class Session {
public:
    Session(std::string accountId, uint64_t keyGeneration, crypto::SecretBytes accountKey);

    const std::string& accountId() const { return _accountId; }
    // Bumped by every key rotation.
    uint64_t keyGeneration() const { return _keyGeneration; }
    // Whether the vault is live and its key is at hand.
    bool hasVault(std::string_view vaultId) const;

    // Seals under the key of `row.vaultId`; notFound when that vault is not
    // live, corrupted when its stored key could not be opened.
    std::vector<uint8_t> sealForVault(const crypto::RowBinding& row,
                                      std::span<const uint8_t> plaintext) const;
    std::vector<uint8_t> sealForVault(const crypto::RowBinding& row,
                                      std::string_view plaintext) const;
    // Opens a value sealed for this row; corrupted when it does not open.
    std::string openForVault(const crypto::RowBinding& row, std::span<const uint8_t> sealed) const;

    // The same under the account key, for account-wide secrets (vault names,
    // sync credentials, identities).
    std::vector<uint8_t> sealForAccount(const crypto::RowBinding& row,
                                        std::string_view plaintext) const;
    std::string openForAccount(const crypto::RowBinding& row,
                               std::span<const uint8_t> sealed) const;

    const crypto::SecretBytes& accountKey() const { return _accountKey; }
    const crypto::SecretBytes& vaultKey(std::string_view vaultId) const;
    // The key of the keyed digests of the vault's rows (blind indexes),
    // derived from its key; fails as vaultKey.
    const crypto::TagKey& vaultTagKey(std::string_view vaultId) const;

    void addVault(const std::string& vaultId, crypto::SecretBytes key);
    // A live vault whose stored key did not open: its rows cannot be read.
    void addUnreadableVault(const std::string& vaultId);
    void removeVault(std::string_view vaultId);

private:
    std::string _accountId;
    uint64_t _keyGeneration;
    crypto::SecretBytes _accountKey;
    struct VaultKeys {
        crypto::SecretBytes key;
        std::optional<crypto::TagKey> tags;  // none for a key of the wrong size
    };
    std::map<std::string, VaultKeys, std::less<>> _vaultKeys;
    std::set<std::string, std::less<>> _unreadable;
};

// Opening failed: the value is damaged or was moved from another row.
[[noreturn]] void throwUnreadable(const crypto::RowBinding& row);

}  // namespace core
