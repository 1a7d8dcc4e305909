#pragma once

// The core's rekey module: a master-password change that also rotates every
// key, and rejoining a vault whose keys were rotated on another device.

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace rekey {

// The current password first, the new one second. Lock the vault afterwards.
QCoro::Task<bridge::RotateKeysResult> changeMasterPasswordAndRotateKeys(QString currentPassword,
                                                                        QString newPassword);
// With the password set on the other device; always the active vault.
QCoro::Task<bridge::RejoinResult> rejoinRekeyedVault(QString masterPassword);

}  // namespace rekey
