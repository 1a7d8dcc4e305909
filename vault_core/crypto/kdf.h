#pragma once

// Argon2id password hashing (libsodium crypto_pwhash). The parameters are
// chosen once, when the account is created, and stored with it: every later
// unlock re-derives with exactly those.

#include <cstdint>
#include <span>
#include <string_view>

#include "vault_core/crypto/secret_bytes.h"

namespace core::crypto {

struct KdfParams {
    int32_t algorithm = 0;  // crypto_pwhash_ALG_ARGON2ID13
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;  // bytes

    bool operator==(const KdfParams&) const = default;
};

inline constexpr size_t kKdfSaltSize = 16;  // crypto_pwhash_SALTBYTES
inline constexpr size_t kKeySize = 32;

// libsodium's "interactive" preset: the floor for anything protecting real data.
KdfParams interactiveParams();
// The cheapest parameters libsodium accepts; only for tests and benchmarks.
KdfParams minimumParams();

// Argon2id with libsodium's own bounds (and at most 4 GiB of memory).
bool isUsable(const KdfParams& p);
// Raises the cost to at least the interactive preset.
KdfParams atLeastInteractive(const KdfParams& p);

// Finds parameters that make one derivation take about `targetSeconds` on this
// machine, never below the interactive preset. Costs a few derivations.
KdfParams calibrate(double targetSeconds = 0.5);

// A 32-byte key from the password. Unusable parameters (a damaged account
// record) throw CoreError::corrupted; memory that cannot be had, ::internal.
SecretBytes deriveKey(std::string_view password, std::span<const uint8_t> salt,
                      const KdfParams& params);

}  // namespace core::crypto
