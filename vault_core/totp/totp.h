#pragma once

// Time-based one-time passwords (RFC 6238 over the HOTP of RFC 4226).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault_core/totp/otp_seed.h"

namespace core::totp {

// The current code of a seed, field by field in the order it crosses the bridge.
struct TotpCode {
    std::string code;
    uint32_t secondsRemaining = 0;
    uint32_t period = 0;
    uint32_t digits = 0;

    bool operator==(const TotpCode&) const = default;
};

// The code of `seed` (a Base32 secret or an otpauth://totp/ link) at
// `unixSeconds`, or now when absent. Throws CoreError::invalidInput for a seed
// that is not valid, which is how callers tell a usable secret from a typo.
TotpCode generateTotp(std::string_view seed, std::optional<uint64_t> unixSeconds = std::nullopt);

// The code of an already parsed seed at `unixSeconds`.
TotpCode totpAt(const OtpSeed& seed, uint64_t unixSeconds);

}  // namespace core::totp
