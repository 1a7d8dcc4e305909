// The vaults module: the account's vaults and the active one.

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

using core::Account;

Account& account() {
    return Account::shared();
}

std::optional<std::string> accountFingerprint() {
    return account().accountFingerprint();
}

VaultRef createNamedVault(const std::string& id, const std::string& name,
                          const std::string& unused) {
    return account().createNamedVault(id, name, unused);
}

std::string currentVaultId() {
    return account().currentVaultId();
}

void deleteVault(const std::string& id) {
    account().deleteVault(id);
}

std::vector<DeletedVault> listDeletedVaults() {
    return account().listDeletedVaults();
}

std::vector<VaultRef> listVaults() {
    return account().listVaults();
}

std::string newVaultId() {
    return account().newVaultId();
}

void purgeDeletedVault(const std::string& id) {
    account().purgeDeletedVault(id);
}

void renameVault(const std::string& id, const std::string& name) {
    account().renameVault(id, name);
}

std::string restoreDeletedVault(const std::string& id) {
    return account().restoreDeletedVault(id);
}

void setActiveVault(const std::string& id) {
    account().setActiveVault(id);
}

}  // namespace

void registerVaultsCalls(Registry& registry) {
    registry.add(fn::vaults::accountFingerprint, typed(&accountFingerprint));
    registry.add(fn::vaults::createNamedVault, typed(&createNamedVault));
    registry.add(fn::vaults::currentVaultId, typed(&currentVaultId));
    registry.add(fn::vaults::deleteVault, typed(&deleteVault));
    registry.add(fn::vaults::listDeletedVaults, typed(&listDeletedVaults));
    registry.add(fn::vaults::listVaults, typed(&listVaults));
    registry.add(fn::vaults::newVaultId, typed(&newVaultId));
    registry.add(fn::vaults::purgeDeletedVault, typed(&purgeDeletedVault));
    registry.add(fn::vaults::renameVault, typed(&renameVault));
    registry.add(fn::vaults::restoreDeletedVault, typed(&restoreDeletedVault));
    registry.add(fn::vaults::setActiveVault, typed(&setActiveVault));
}

}  // namespace ffi
