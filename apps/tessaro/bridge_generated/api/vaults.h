#pragma once

// The core's vaults module: the vaults of the account and the active vault,
// which every core call without a vault id works on.

#include <QList>
#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_VAULTS_CALLS(X)                                                             \
    /* The account key's fingerprint, to compare devices; absent without an                 \
       account. Fails only through the bridge. */                                           \
    X(vaults, accountFingerprint, vaultsAccountFingerprint, std::optional<QString>)         \
    /* A fresh id for createNamedVault. Fails only through the bridge. */                   \
    X(vaults, newVaultId, vaultsNewVaultId, QString)                                        \
    /* The third text is a value every caller sends empty. */                               \
    X(vaults, createNamedVault, vaultsCreateNamedVault, bridge::VaultRef, ARG(QString, id), \
      ARG(QString, name), FIXED(QString))                                                   \
    X(vaults, currentVaultId, vaultsCurrentVaultId, QString)                                \
    /* The default vault cannot be deleted ("default vault cannot be deleted"). */          \
    X(vaults, deleteVault, vaultsDeleteVault, void, ARG(QString, id))                       \
    X(vaults, listDeletedVaults, vaultsListDeletedVaults, QList<bridge::DeletedVault>)      \
    X(vaults, listVaults, vaultsListVaults, QList<bridge::VaultRef>)                        \
    X(vaults, purgeDeletedVault, vaultsPurgeDeletedVault, void, ARG(QString, id))           \
    X(vaults, renameVault, vaultsRenameVault, void, ARG(QString, id), ARG(QString, name))   \
    /* The id of the restored vault. */                                                     \
    X(vaults, restoreDeletedVault, vaultsRestoreDeletedVault, QString, ARG(QString, id))    \
    /* Works while locked; notFound for an id that is not a live vault. */                  \
    X(vaults, setActiveVault, vaultsSetActiveVault, void, ARG(QString, id))

TESSARO_VAULTS_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
