#pragma once

// The core's vault module, its account part: whether an account exists, the
// process-wide lock, the master password and its recovery key, and facts about
// the open vault. Every caller leaves the vault selector of createVault, unlock
// and changeMasterPassword absent (the active vault).

#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_VAULT_ACCOUNT_CALLS(X)                                                             \
    /* These four answer while locked and fail only through the bridge. */                         \
    X(vault, accountExists, vaultAccountExists, bool)                                              \
    X(vault, anyVaultExists, vaultAnyVaultExists, bool)                                            \
    X(vault, isUnlocked, vaultIsUnlocked, bool)                                                    \
    X(vault, masterPasswordHint, vaultMasterPasswordHint, std::optional<QString>)                  \
    /* Creates the account and its vault and leaves them unlocked. */                              \
    X(vault, createVault, vaultCreateVault, bridge::CreateVaultOutput,                             \
      ARG(QString, masterPassword), FIXED(std::optional<QString>))                                 \
    /* invalidCredentials for a wrong password. */                                                 \
    X(vault, unlock, vaultUnlock, void, ARG(QString, masterPassword),                              \
      FIXED(std::optional<QString>))                                                               \
    X(vault, lockVault, vaultLockVault, void)                                                      \
    /* Re-wraps the keys under the new password; the core is locked afterwards. */                 \
    X(vault, changeMasterPassword, vaultChangeMasterPassword, void, ARG(QString, currentPassword), \
      ARG(QString, newPassword), FIXED(std::optional<QString>))                                    \
    /* Absent clears the hint. */                                                                  \
    X(vault, setMasterPasswordHint, vaultSetMasterPasswordHint, void,                              \
      ARG(std::optional<QString>, hint))                                                           \
    /* A new recovery key; the earlier one stops working at once. */                               \
    X(vault, setupRecoveryKey, vaultSetupRecoveryKey, QString)                                     \
    /* The same in two steps: prepare answers a new key that is not yet in force;                  \
       commit (with that key) puts it in force. Until then the old key keeps working;              \
       a lock drops the prepared key. */                                                           \
    X(vault, prepareRecoveryKey, vaultPrepareRecoveryKey, QString)                                 \
    X(vault, commitRecoveryKey, vaultCommitRecoveryKey, void, ARG(QString, recoveryKey))           \
    X(vault, resetMasterPasswordWithRecoveryKey, vaultResetMasterPasswordWithRecoveryKey, void,    \
      ARG(QString, recoveryKey), ARG(QString, newPassword))                                        \
    /* Erases the account and every vault on this machine. */                                      \
    X(vault, resetLocalData, vaultResetLocalData, void)                                            \
    X(vault, getVaultInfo, vaultGetVaultInfo, bridge::VaultInfoDto)                                \
    /* Live items of the named vault (not necessarily the active one). */                          \
    X(vault, vaultItemCount, vaultVaultItemCount, uint32_t, ARG(QString, vaultId))                 \
    /* invalidCredentials for a wrong password; changes nothing, locked or not. */                 \
    X(vault, verifyMasterPassword, vaultVerifyMasterPassword, void, ARG(QString, masterPassword))

TESSARO_VAULT_ACCOUNT_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
