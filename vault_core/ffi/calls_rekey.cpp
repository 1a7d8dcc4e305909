// The rekey module: rotating every key with a new master password, and
// rejoining a vault whose keys were rotated on another device.

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
namespace {

using core::Account;

class RekeyCalls {
public:
    explicit RekeyCalls(const CoreParts& core) : _core(core) {}

    RotateKeysResult changeMasterPasswordAndRotateKeys(const std::string& currentPassword,
                                                       const std::string& newPassword) {
        return _core.account.changeMasterPasswordAndRotateKeys(currentPassword, newPassword);
    }

    RejoinResult rejoinRekeyedVault(const std::string& masterPassword,
                                    const std::optional<std::string>& vaultId) {
        // The new keys come from the sync location.
        return _core.sync.rejoinRekeyedVault(masterPassword, vaultId);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerRekeyCalls(Registry& registry, const CoreParts& core) {
    const auto calls = std::make_shared<RekeyCalls>(core);
    registry.add(fn::rekey::changeMasterPasswordAndRotateKeys,
                 typed(calls, &RekeyCalls::changeMasterPasswordAndRotateKeys));
    registry.add(fn::rekey::rejoinRekeyedVault, typed(calls, &RekeyCalls::rejoinRekeyedVault));
}

}  // namespace ffi
