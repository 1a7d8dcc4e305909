#pragma once

// What an item's one-time-password field holds: a bare Base32 secret (as
// sites show it: any case, grouped with spaces, padding optional) or an
// otpauth://totp/ set-up link with its own algorithm, digits and period.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core::totp {

enum class OtpAlgorithm { sha1, sha256, sha512 };

struct OtpSeed {
    std::vector<uint8_t> secret;
    OtpAlgorithm algorithm = OtpAlgorithm::sha1;
    uint32_t digits = 6;
    uint32_t period = 30;
};

inline constexpr uint32_t kMinDigits = 6;
inline constexpr uint32_t kMaxDigits = 8;
inline constexpr uint32_t kMaxPeriodSeconds = 3600;
// 80 bits: the shortest secret that sites hand out; anything shorter is a
// typing slip, not a seed.
inline constexpr size_t kMinSecretBytes = 10;

// Throws CoreError::invalidInput when the text is not a usable seed.
OtpSeed parseOtpSeed(std::string_view text);

// RFC 4648 Base32 without padding requirements; throws CoreError::invalidInput.
std::vector<uint8_t> decodeBase32(std::string_view text);

}  // namespace core::totp
