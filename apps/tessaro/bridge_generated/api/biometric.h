#pragma once

// The core's biometric module: the key material behind biometric unlock of
// the active vault. Without biometric storage on the device, unlock stays off:
// enabling fails with unavailable and unlocking with invalidCredentials.

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace biometric {

// Works while locked.
QCoro::Task<bool> isBiometricEnabled();
// The wrapper key to keep in biometry-protected storage.
QCoro::Task<bridge::BiometricEnableOutput> enableBiometricUnlock();
// Idempotent; works while locked.
QCoro::Task<void> disableBiometricUnlock();
QCoro::Task<void> unlockWithBiometric(QString wrapperKey);

}  // namespace biometric
