#pragma once

// BLAKE2b digests of sync files: plain ones name and check files, keyed ones
// compare item contents without telling anything about them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vault_core/crypto/secret_bytes.h"

namespace core::sync {

// Lower-case hex of the first `bytes` bytes of the BLAKE2b digest.
std::string digestHex(std::span<const uint8_t> data, size_t bytes = 16);
// A digest keyed with `key` (at least 16 bytes).
std::vector<uint8_t> keyedDigest(const crypto::SecretBytes& key, std::span<const uint8_t> data,
                                 size_t bytes = 32);
// A 32-byte key for one purpose, derived from `key` (8-character context).
crypto::SecretBytes subkey(const crypto::SecretBytes& key, uint64_t id, const char context[8]);

std::string toHex(std::span<const uint8_t> bytes);

}  // namespace core::sync
