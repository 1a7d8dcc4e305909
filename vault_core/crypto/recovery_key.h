#pragma once

// The recovery key: 125 random bits written as 25 symbols of Crockford's
// base 32 in five groups behind "TQ-", for example
// "TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJT6". Typed keys are forgiving: case, spaces,
// dashes and the look-alikes O/I/L are accepted.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vault_core/crypto/secret_bytes.h"

namespace core::crypto {

inline constexpr size_t kRecoverySaltSize = 16;

std::string generateRecoveryKey();

// The 25 canonical symbols of a typed key, or absent when it is not one.
std::optional<std::string> normalizeRecoveryKey(std::string_view typed);

// The key that wraps the account key for this recovery key. The key has 125
// bits of entropy, so a keyed hash is enough; no password stretching is needed.
SecretBytes recoveryWrappingKey(std::string_view canonical, std::span<const uint8_t> salt);

// The account fingerprint: a short, one-way digest of the account key, shown
// to compare devices ("4F1A-09C2-7D3B-E865-12AF").
std::string accountFingerprint(const SecretBytes& accountKey);

}  // namespace core::crypto
