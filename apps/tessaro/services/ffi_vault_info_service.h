#pragma once

// Facts about the vaults and the account over the core: the active vault, the vault list,
// deleted vaults, the master-password hint and the recovery key. Every operation is one core
// call; its errors (FfiError) reach the caller unchanged.

#include "app_core/services/vault_info_service.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"

namespace tessaro {

class FfiVaultInfoService final : public VaultInfoService {
public:
    explicit FfiVaultInfoService(bridge::VeltoBridge& bridge) : _bridge(bridge) {}

    QCoro::Task<VaultInfo> get() override;
    QCoro::Task<QList<VaultListEntry>> listVaults() override;
    QCoro::Task<QString> currentVaultId() override;
    QCoro::Task<VaultListEntry> createNamedVault(QString name, QString id, QString extra) override;
    QCoro::Task<void> renameVault(QString id, QString name) override;
    QCoro::Task<void> setActiveVault(QString id) override;
    QCoro::Task<void> deleteVault(QString id) override;
    QCoro::Task<QString> newVaultId() override;
    QCoro::Task<int> moveAllItems(QString fromVaultId, QString toVaultId) override;
    QCoro::Task<int> vaultItemCount(QString vaultId) override;
    QCoro::Task<QList<DeletedVaultEntry>> listDeletedVaults() override;
    QCoro::Task<QString> restoreDeletedVault(QString id) override;
    QCoro::Task<void> purgeDeletedVault(QString id) override;
    QCoro::Task<QString> setupRecoveryKey() override;
    QCoro::Task<QString> prepareRecoveryKey() override;
    QCoro::Task<void> commitRecoveryKey(QString recoveryKey) override;
    QCoro::Task<std::optional<QString>> accountFingerprint() override;
    QCoro::Task<std::optional<QString>> masterPasswordHint() override;
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) override;
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                         QString newPassword) override;
    QCoro::Task<void> eraseLocalData() override;

private:
    bridge::VeltoBridgeApi& api() const { return _bridge.api(); }
    bridge::VeltoBridge& _bridge;
};

}  // namespace tessaro
