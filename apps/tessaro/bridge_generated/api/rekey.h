#pragma once

// The core's rekey module: a master-password change that also rotates every
// key, and rejoining a vault whose keys were rotated on another device.

#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_REKEY_CALLS(X)                                                            \
    /* The current password first, the new one second. Lock the vault afterwards. */      \
    X(rekey, changeMasterPasswordAndRotateKeys, rekeyChangeMasterPasswordAndRotateKeys,   \
      bridge::RotateKeysResult, ARG(QString, currentPassword), ARG(QString, newPassword)) \
    /* With the password set on the other device; always the active vault. */             \
    X(rekey, rejoinRekeyedVault, rekeyRejoinRekeyedVault, bridge::RejoinResult,           \
      ARG(QString, masterPassword), FIXED(std::optional<QString>))

TESSARO_REKEY_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
