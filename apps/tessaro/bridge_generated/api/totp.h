#pragma once

// The core's totp module: the one-time code of a seed at this moment.

#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_TOTP_CALLS(X)                                                     \
    /* `seed` as stored in the item (a Base32 secret or an otpauth:// link);      \
       invalidInput when it is not a usable seed. The time stays absent: the      \
       code of the current moment. */                                             \
    X(totp, generateTotp, totpGenerateTotp, bridge::TotpCode, ARG(QString, seed), \
      FIXED(std::optional<uint64_t>))

TESSARO_TOTP_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
