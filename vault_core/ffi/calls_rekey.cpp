// The rekey module: rotating every key with a new master password, and
// rejoining a vault whose keys were rotated on another device.

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
namespace {

using core::Account;

RotateKeysResult changeMasterPasswordAndRotateKeys(const std::string& currentPassword,
                                                   const std::string& newPassword) {
    return Account::shared().changeMasterPasswordAndRotateKeys(currentPassword, newPassword);
}

RejoinResult rejoinRekeyedVault(const std::string& masterPassword,
                                const std::optional<std::string>& vaultId) {
    // The new keys come from the sync location.
    return core::sync::SyncService::shared().rejoinRekeyedVault(masterPassword, vaultId);
}

}  // namespace

void registerRekeyCalls(Registry& registry) {
    registry.add(fn::rekey::changeMasterPasswordAndRotateKeys,
                 typed(&changeMasterPasswordAndRotateKeys));
    registry.add(fn::rekey::rejoinRekeyedVault, typed(&rejoinRekeyedVault));
}

}  // namespace ffi
