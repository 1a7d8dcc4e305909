// The vaults module: the account's vaults and the active one.

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

using core::Account;

// Forwards each call to the account and keeps no state beyond the reference. The signatures matter
// here: `typed` decodes a request from the parameter types in order and encodes the return type,
// so changing one changes the wire layout. Texts come by const reference because they are wiped
// after the call.
class VaultsCalls {
public:
    explicit VaultsCalls(Account& account) : _account(account) {}

    Account& account() { return _account; }

    std::optional<std::string> accountFingerprint() { return account().accountFingerprint(); }

    // `unused` is still decoded from the request and passed on; taking it out of the list would
    // change which bytes the call reads.
    VaultRef createNamedVault(const std::string& id, const std::string& name,
                              const std::string& unused) {
        return account().createNamedVault(id, name, unused);
    }

    std::string currentVaultId() { return account().currentVaultId(); }

    void deleteVault(const std::string& id) { account().deleteVault(id); }

    std::vector<DeletedVault> listDeletedVaults() { return account().listDeletedVaults(); }

    std::vector<VaultRef> listVaults() { return account().listVaults(); }

    std::string newVaultId() { return account().newVaultId(); }

    void purgeDeletedVault(const std::string& id) { account().purgeDeletedVault(id); }

    void renameVault(const std::string& id, const std::string& name) {
        account().renameVault(id, name);
    }

    std::string restoreDeletedVault(const std::string& id) {
        return account().restoreDeletedVault(id);
    }

    void setActiveVault(const std::string& id) { account().setActiveVault(id); }

private:
    // Not owned: the handlers keep this object alive, not the account, so the core must outlive
    // them.
    Account& _account;
};

}  // namespace

// Run this once per registry: `add` throws std::logic_error on a second registration, and the
// functions added before the throw stay in.
void registerVaultsCalls(Registry& registry, const CoreParts& core) {
    // One object serves all the handlers below. Each holds a share of it, so it lives until the
    // last of them is destroyed.
    const auto calls = std::make_shared<VaultsCalls>(core.account);
    registry.add(fn::vaults::accountFingerprint, typed(calls, &VaultsCalls::accountFingerprint));
    registry.add(fn::vaults::createNamedVault, typed(calls, &VaultsCalls::createNamedVault));
    registry.add(fn::vaults::currentVaultId, typed(calls, &VaultsCalls::currentVaultId));
    registry.add(fn::vaults::deleteVault, typed(calls, &VaultsCalls::deleteVault));
    registry.add(fn::vaults::listDeletedVaults, typed(calls, &VaultsCalls::listDeletedVaults));
    registry.add(fn::vaults::listVaults, typed(calls, &VaultsCalls::listVaults));
    registry.add(fn::vaults::newVaultId, typed(calls, &VaultsCalls::newVaultId));
    registry.add(fn::vaults::purgeDeletedVault, typed(calls, &VaultsCalls::purgeDeletedVault));
    registry.add(fn::vaults::renameVault, typed(calls, &VaultsCalls::renameVault));
    registry.add(fn::vaults::restoreDeletedVault, typed(calls, &VaultsCalls::restoreDeletedVault));
    registry.add(fn::vaults::setActiveVault, typed(calls, &VaultsCalls::setActiveVault));
}

}  // namespace ffi
