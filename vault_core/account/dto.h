#pragma once

// The records the account, vault, re-key and biometric calls answer with:
// the bridge's own wire records on the core's side, so they cross it as they are.

#include "wire_codec/schema/account_types.h"
#include "wire_codec/schema/small_module_types.h"
#include "wire_codec/schema/std_side.h"

namespace core {

// vault::createVault
using CreateVaultOutput = wire::schema::CreateVaultOutput<wire::schema::StdSide>;
// One vault of the account (vaults::listVaults, vaults::createNamedVault).
using VaultRef = wire::schema::VaultRef<wire::schema::StdSide>;
// A deleted vault that can still be restored (vaults::listDeletedVaults).
using DeletedVault = wire::schema::DeletedVault<wire::schema::StdSide>;
// Facts of the active vault (vault::getVaultInfo): itemCount not in the
// trash, trashCount in it.
using VaultInfoDto = wire::schema::VaultInfoDto<wire::schema::StdSide>;
// rekey::changeMasterPasswordAndRotateKeys
using RotateKeysResult = wire::schema::RotateKeysResult<wire::schema::StdSide>;
// rekey::rejoinRekeyedVault
using RejoinResult = wire::schema::RejoinResult<wire::schema::StdSide>;
// biometric::enableBiometricUnlock; wrapperKey is a secret that App keeps in
// biometry-protected storage.
using BiometricEnableOutput = wire::schema::BiometricEnableOutput<wire::schema::StdSide>;

}  // namespace core
