#pragma once

// Facts about vaults and the account: the active vault, the vault list, deleted vaults, the
// recovery key and the master-password hint.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_info.h"
#include "app_core/platform/clock.h"

namespace tessaro {

class VaultInfoService {
public:
    virtual ~VaultInfoService() = default;
    virtual QCoro::Task<VaultInfo> get() = 0;
    virtual QCoro::Task<QList<VaultListEntry>> listVaults() = 0;
    virtual QCoro::Task<QString> currentVaultId() = 0;
    // `extra` is always the empty text.
    virtual QCoro::Task<VaultListEntry> createNamedVault(QString name, QString id,
                                                         QString extra) = 0;
    virtual QCoro::Task<void> renameVault(QString id, QString name) = 0;
    virtual QCoro::Task<void> setActiveVault(QString id) = 0;
    virtual QCoro::Task<void> deleteVault(QString id) = 0;
    virtual QCoro::Task<QString> newVaultId() = 0;
    virtual QCoro::Task<int> moveAllItems(QString fromVaultId, QString toVaultId) = 0;
    virtual QCoro::Task<int> vaultItemCount(QString vaultId) = 0;
    virtual QCoro::Task<QList<DeletedVaultEntry>> listDeletedVaults() = 0;
    virtual QCoro::Task<QString> restoreDeletedVault(QString id) = 0;
    virtual QCoro::Task<void> purgeDeletedVault(QString id) = 0;
    virtual QCoro::Task<QString> setupRecoveryKey() = 0;
    // A replacement recovery key in two steps, so the old key stays valid until the new
    // emergency kit is saved: prepare answers a key that is not yet in force, commit (with that
    // key, after the kit was saved) puts it in force. Without a commit the old key stays.
    virtual QCoro::Task<QString> prepareRecoveryKey() = 0;
    virtual QCoro::Task<void> commitRecoveryKey(QString recoveryKey) = 0;
    virtual QCoro::Task<std::optional<QString>> accountFingerprint() = 0;
    virtual QCoro::Task<std::optional<QString>> masterPasswordHint() = 0;
    virtual QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) = 0;
    virtual QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                                 QString newPassword) = 0;
    virtual QCoro::Task<void> eraseLocalData() = 0;
};

// What screens see without the core: one nameless vault, nothing to list.
class StubVaultInfoService final : public VaultInfoService {
public:
    explicit StubVaultInfoService(std::shared_ptr<platform::Clock> clock = platform::systemClock())
        : _clock(std::move(clock)) {}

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
    std::shared_ptr<platform::Clock> _clock;
};

}  // namespace tessaro
