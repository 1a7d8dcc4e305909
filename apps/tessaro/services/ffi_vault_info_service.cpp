/*
 * Passes questions and changes about the vaults and the account to the core and copies its records
 * into the app's. Nothing is cached here, so each read is a new core call and a change updates no
 * local copy. Vaults are named by their id, and most methods that act on one take it as plain
 * text.
 */
#include "apps/tessaro/services/ffi_vault_info_service.h"

namespace tessaro {

QCoro::Task<VaultInfo> FfiVaultInfoService::get() {
    auto call = api().vaultGetVaultInfo();
    const bridge::VaultInfoDto info = co_await call;
    co_return VaultInfo{info.vaultId, static_cast<int>(info.schemaVersion), info.name};
}

QCoro::Task<QList<VaultListEntry>> FfiVaultInfoService::listVaults() {
    auto call = api().vaultsListVaults();
    const auto vaults = co_await call;
    QList<VaultListEntry> out;
    // Keeps the core's order; no vaults gives an empty list.
    for (const auto& v : vaults)
        out.push_back({v.id, v.name});
    co_return out;
}

QCoro::Task<QString> FfiVaultInfoService::currentVaultId() {
    auto call = api().vaultsCurrentVaultId();
    QString id = co_await call;
    co_return id;
}

// The core takes the id first and the name second; the third text always goes empty.
QCoro::Task<VaultListEntry> FfiVaultInfoService::createNamedVault(QString name, QString id,
                                                                  QString) {
    auto call = api().vaultsCreateNamedVault(id, name);
    const bridge::VaultRef created = co_await call;
    // The id and name come from the core's answer, not from the arguments, so the caller sees what
    // the core recorded.
    co_return VaultListEntry{created.id, created.name};
}

// The id goes first and the name second, the same order as in the core's call.
QCoro::Task<void> FfiVaultInfoService::renameVault(QString id, QString name) {
    auto call = api().vaultsRenameVault(id, name);
    co_await call;
}

QCoro::Task<void> FfiVaultInfoService::setActiveVault(QString id) {
    auto call = api().vaultsSetActiveVault(id);
    co_await call;
}

QCoro::Task<void> FfiVaultInfoService::deleteVault(QString id) {
    auto call = api().vaultsDeleteVault(id);
    co_await call;
}

QCoro::Task<QString> FfiVaultInfoService::newVaultId() {
    auto call = api().vaultsNewVaultId();
    QString id = co_await call;
    co_return id;
}

// Source first, target second. Both are plain texts, so a swap would compile and move the items
// the other way. The core's count is returned as an int.
QCoro::Task<int> FfiVaultInfoService::moveAllItems(QString fromVaultId, QString toVaultId) {
    auto call = api().vaultMoveAllItems(fromVaultId, toVaultId);
    co_return static_cast<int>(co_await call);
}

QCoro::Task<int> FfiVaultInfoService::vaultItemCount(QString vaultId) {
    auto call = api().vaultVaultItemCount(vaultId);
    co_return static_cast<int>(co_await call);
}

QCoro::Task<QList<DeletedVaultEntry>> FfiVaultInfoService::listDeletedVaults() {
    auto call = api().vaultsListDeletedVaults();
    const auto deleted = co_await call;
    QList<DeletedVaultEntry> out;
    for (const auto& d : deleted) {
        // The deletion time has no unset case: a 0 from the core would show as the epoch.
        out.push_back({d.id, d.name, QDateTime::fromMSecsSinceEpoch(d.deletedAt),
                       static_cast<int>(d.itemCount)});
    }
    co_return out;
}

// The result is the text the core answers with, not an echo of the id passed in.
QCoro::Task<QString> FfiVaultInfoService::restoreDeletedVault(QString id) {
    auto call = api().vaultsRestoreDeletedVault(id);
    QString restored = co_await call;
    co_return restored;
}

QCoro::Task<void> FfiVaultInfoService::purgeDeletedVault(QString id) {
    auto call = api().vaultsPurgeDeletedVault(id);
    co_await call;
}

QCoro::Task<QString> FfiVaultInfoService::setupRecoveryKey() {
    auto call = api().vaultSetupRecoveryKey();
    QString key = co_await call;
    co_return key;
}

// Unlike setupRecoveryKey, this has a counterpart, commitRecoveryKey, which takes a key back.
// Nothing is remembered here between the two, so the caller has to hold the key meanwhile.
QCoro::Task<QString> FfiVaultInfoService::prepareRecoveryKey() {
    auto call = api().vaultPrepareRecoveryKey();
    QString key = co_await call;
    co_return key;
}

QCoro::Task<void> FfiVaultInfoService::commitRecoveryKey(QString recoveryKey) {
    auto call = api().vaultCommitRecoveryKey(recoveryKey);
    co_await call;
}

QCoro::Task<std::optional<QString>> FfiVaultInfoService::accountFingerprint() {
    auto call = api().vaultsAccountFingerprint();
    std::optional<QString> fingerprint = co_await call;
    co_return fingerprint;
}

// No hint comes back as an unset value, which is not the same as an empty text.
QCoro::Task<std::optional<QString>> FfiVaultInfoService::masterPasswordHint() {
    auto call = api().vaultMasterPasswordHint();
    std::optional<QString> hint = co_await call;
    co_return hint;
}

// Passed on as given: an unset hint stays unset, and an empty text is not turned into one.
QCoro::Task<void> FfiVaultInfoService::setMasterPasswordHint(std::optional<QString> hint) {
    auto call = api().vaultSetMasterPasswordHint(hint);
    co_await call;
}

// The recovery key goes first and the new password second; both are texts, so the compiler would
// not notice a swap.
QCoro::Task<void> FfiVaultInfoService::resetMasterPasswordWithRecoveryKey(QString recoveryKey,
                                                                          QString newPassword) {
    auto call = api().vaultResetMasterPasswordWithRecoveryKey(recoveryKey, newPassword);
    co_await call;
}

// Goes straight to the core's reset of the local data. Nothing is asked here, so any confirmation
// has to come before the call.
QCoro::Task<void> FfiVaultInfoService::eraseLocalData() {
    auto call = api().vaultResetLocalData();
    co_await call;
}

}  // namespace tessaro
