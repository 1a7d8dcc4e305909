/*
 * Carries the account calls from the app to the core through two thin layers. A free function in
 * namespace vault takes its arguments by value and moves them into the matching method behind
 * VeltoBridge::instance().api(), which passes them with an entry of fn::vault to _handler.call.
 * Neither layer checks an argument or catches an error, so results and failures reach the caller
 * through the returned task. None of these functions is a coroutine: their parameters end when
 * they return, so the task must not depend on references to them.
 */
#include "apps/tessaro/bridge_generated/api/vault_account.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<bool> VeltoBridgeApiImpl::vaultAccountExists() {
    return _handler.call<bool>(fn::vault::accountExists);
}

QCoro::Task<bool> VeltoBridgeApiImpl::vaultAnyVaultExists() {
    return _handler.call<bool>(fn::vault::anyVaultExists);
}

QCoro::Task<bool> VeltoBridgeApiImpl::vaultIsUnlocked() {
    return _handler.call<bool>(fn::vault::isUnlocked);
}

// kActiveVault fills the trailing vault selector that the core function takes and the public
// createVault leaves out. Arguments go in the core function's parameter order, so the selector
// stays last.
QCoro::Task<CreateVaultOutput> VeltoBridgeApiImpl::vaultCreateVault(QString masterPassword) {
    return _handler.call<CreateVaultOutput>(fn::vault::createVault, masterPassword, kActiveVault);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultUnlock(QString masterPassword) {
    return _handler.call<void>(fn::vault::unlock, masterPassword, kActiveVault);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultLockVault() {
    return _handler.call<void>(fn::vault::lockVault);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultChangeMasterPassword(QString currentPassword,
                                                                QString newPassword) {
    // Both passwords are QStrings, so swapping them would still compile and offer the new password
    // as the current one.
    return _handler.call<void>(fn::vault::changeMasterPassword, currentPassword, newPassword,
                               kActiveVault);
}

QCoro::Task<std::optional<QString>> VeltoBridgeApiImpl::vaultMasterPasswordHint() {
    return _handler.call<std::optional<QString>>(fn::vault::masterPasswordHint);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultSetMasterPasswordHint(std::optional<QString> hint) {
    return _handler.call<void>(fn::vault::setMasterPasswordHint, hint);
}

QCoro::Task<QString> VeltoBridgeApiImpl::vaultSetupRecoveryKey() {
    return _handler.call<QString>(fn::vault::setupRecoveryKey);
}

// Unlike the other calls that take a master password here, this one passes no kActiveVault,
// because its core function has no vault selector.
QCoro::Task<void> VeltoBridgeApiImpl::vaultResetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                                              QString newPassword) {
    return _handler.call<void>(fn::vault::resetMasterPasswordWithRecoveryKey, recoveryKey,
                               newPassword);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultResetLocalData() {
    return _handler.call<void>(fn::vault::resetLocalData);
}

QCoro::Task<VaultInfoDto> VeltoBridgeApiImpl::vaultGetVaultInfo() {
    return _handler.call<VaultInfoDto>(fn::vault::getVaultInfo);
}

// The doubled Vault follows the naming rule: the module prefix vault, then the function's own
// name, vaultItemCount.
QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultVaultItemCount(QString vaultId) {
    return _handler.call<uint32_t>(fn::vault::vaultItemCount, vaultId);
}

}  // namespace bridge

namespace vault {

QCoro::Task<bool> accountExists() {
    return bridge::VeltoBridge::instance().api().vaultAccountExists();
}

QCoro::Task<bool> anyVaultExists() {
    return bridge::VeltoBridge::instance().api().vaultAnyVaultExists();
}

QCoro::Task<bool> isUnlocked() {
    return bridge::VeltoBridge::instance().api().vaultIsUnlocked();
}

QCoro::Task<std::optional<QString>> masterPasswordHint() {
    return bridge::VeltoBridge::instance().api().vaultMasterPasswordHint();
}

QCoro::Task<bridge::CreateVaultOutput> createVault(QString masterPassword) {
    return bridge::VeltoBridge::instance().api().vaultCreateVault(std::move(masterPassword));
}

// Success carries no value, so a wrong password shows up as a failure of the task; a caller that
// does not await it cannot tell.
QCoro::Task<void> unlock(QString masterPassword) {
    return bridge::VeltoBridge::instance().api().vaultUnlock(std::move(masterPassword));
}

QCoro::Task<void> lockVault() {
    return bridge::VeltoBridge::instance().api().vaultLockVault();
}

QCoro::Task<void> changeMasterPassword(QString currentPassword, QString newPassword) {
    return bridge::VeltoBridge::instance().api().vaultChangeMasterPassword(
        std::move(currentPassword), std::move(newPassword));
}

// An empty string is a present value and differs from an absent one, so clearing the hint takes
// std::nullopt.
QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) {
    return bridge::VeltoBridge::instance().api().vaultSetMasterPasswordHint(std::move(hint));
}

// The new key is handed over as this task's result. A caller that drops it is left with no working
// key, since the earlier one is already void.
QCoro::Task<QString> setupRecoveryKey() {
    return bridge::VeltoBridge::instance().api().vaultSetupRecoveryKey();
}

QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword) {
    return bridge::VeltoBridge::instance().api().vaultResetMasterPasswordWithRecoveryKey(
        std::move(recoveryKey), std::move(newPassword));
}

QCoro::Task<void> resetLocalData() {
    return bridge::VeltoBridge::instance().api().vaultResetLocalData();
}

QCoro::Task<bridge::VaultInfoDto> getVaultInfo() {
    return bridge::VeltoBridge::instance().api().vaultGetVaultInfo();
}

QCoro::Task<uint32_t> vaultItemCount(QString vaultId) {
    return bridge::VeltoBridge::instance().api().vaultVaultItemCount(std::move(vaultId));
}

}  // namespace vault
