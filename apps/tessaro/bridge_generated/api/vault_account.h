#pragma once

// The core's vault module, its account part: whether an account exists, the
// process-wide lock, the master password and its recovery key, and facts about
// the open vault. Every caller leaves the vault selector of createVault, unlock
// and changeMasterPassword absent, so these functions write it themselves.

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace vault {

// These four answer while locked and fail only through the bridge.
QCoro::Task<bool> accountExists();
QCoro::Task<bool> anyVaultExists();
QCoro::Task<bool> isUnlocked();
QCoro::Task<std::optional<QString>> masterPasswordHint();

// Creates the account and its vault and leaves them unlocked.
QCoro::Task<bridge::CreateVaultOutput> createVault(QString masterPassword);
// invalidCredentials for a wrong password.
QCoro::Task<void> unlock(QString masterPassword);
QCoro::Task<void> lockVault();
// Re-wraps the keys under the new password; the core is locked afterwards.
QCoro::Task<void> changeMasterPassword(QString currentPassword, QString newPassword);
// Absent clears the hint.
QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint);
// A new recovery key; the earlier one stops working at once.
QCoro::Task<QString> setupRecoveryKey();
QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString recoveryKey, QString newPassword);
// Erases the account and every vault on this machine.
QCoro::Task<void> resetLocalData();
QCoro::Task<bridge::VaultInfoDto> getVaultInfo();
// Live items of the named vault (not necessarily the active one).
QCoro::Task<uint32_t> vaultItemCount(QString vaultId);

}  // namespace vault
