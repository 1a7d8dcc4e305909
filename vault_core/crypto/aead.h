#pragma once

// Authenticated encryption of stored values: XChaCha20-Poly1305 with a random
// nonce per value. The associated data names the row and column a value
// belongs to, so a ciphertext copied into another row, another vault or over
// a newer version of the same row fails to open instead of being believed.
//
// Sealed layout: format byte (1), nonce (24), ciphertext with its tag.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/secret_bytes.h"

namespace core::crypto {

struct RowBinding {
    std::string_view table;
    std::string_view column;
    std::string_view rowId;
    std::string_view vaultId;  // empty for account-wide values
    uint64_t version = 0;
};

// The associated data for a binding: an unambiguous, length-prefixed encoding.
std::vector<uint8_t> associatedData(const RowBinding& row);

// What sealing adds to the plaintext size.
inline constexpr size_t kSealOverhead = 1 + 24 + 16;

std::vector<uint8_t> seal(const SecretBytes& key, const RowBinding& row,
                          std::span<const uint8_t> plaintext);
inline std::vector<uint8_t> seal(const SecretBytes& key, const RowBinding& row,
                                 std::string_view plaintext) {
    return seal(key, row,
                std::span(reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size()));
}

// Absent when the value was not sealed with this key for this row (wrong key,
// wrong row, tampered or truncated).
std::optional<std::string> open(const SecretBytes& key, const RowBinding& row,
                                std::span<const uint8_t> sealed);
// The same, for values that are themselves keys: the plaintext never leaves
// guarded memory.
std::optional<SecretBytes> openSecret(const SecretBytes& key, const RowBinding& row,
                                      std::span<const uint8_t> sealed);

}  // namespace core::crypto
