#pragma once

// The core's biometric module: the key material behind biometric unlock of
// the active vault (every call leaves its vault selector absent). Without
// biometric storage on the device, unlock stays off: enabling fails with
// unavailable and unlocking with invalidCredentials.

#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_BIOMETRIC_CALLS(X)                                              \
    /* Works while locked. */                                                   \
    X(biometric, isBiometricEnabled, biometricIsBiometricEnabled, bool,         \
      FIXED(std::optional<QString>))                                            \
    /* The wrapper key to keep in biometry-protected storage. */                \
    X(biometric, enableBiometricUnlock, biometricEnableBiometricUnlock,         \
      bridge::BiometricEnableOutput, FIXED(std::optional<QString>))             \
    /* Idempotent; works while locked. */                                       \
    X(biometric, disableBiometricUnlock, biometricDisableBiometricUnlock, void, \
      FIXED(std::optional<QString>))                                            \
    X(biometric, unlockWithBiometric, biometricUnlockWithBiometric, void,       \
      ARG(QString, wrapperKey), FIXED(std::optional<QString>))

TESSARO_BIOMETRIC_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
