#pragma once

// Time-based one-time passwords (RFC 6238 over the HOTP of RFC 4226).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault_core/totp/otp_seed.h"
#include "wire_codec/schema/small_module_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::totp {

// The current code of a seed: the bridge's own wire record on the core's side.
using TotpCode = wire::schema::TotpCode<wire::schema::StdSide>;

// The code of `seed` (a Base32 secret or an otpauth://totp/ link) at
// `unixSeconds`, or now when absent. Throws CoreError::invalidInput for a seed
// that is not valid, which is how callers tell a usable secret from a typo.
TotpCode generateTotp(std::string_view seed, std::optional<uint64_t> unixSeconds = std::nullopt);

// The code of an already parsed seed at `unixSeconds`.
TotpCode totpAt(const OtpSeed& seed, uint64_t unixSeconds);

}  // namespace core::totp
