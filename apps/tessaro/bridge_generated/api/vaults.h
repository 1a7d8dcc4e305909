#pragma once

// The core's vaults module: the vaults of the account and the active vault,
// which every core call without a vault id works on.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace vaults {

// The account key's fingerprint, to compare devices; absent without an
// account. Fails only through the bridge.
QCoro::Task<std::optional<QString>> accountFingerprint();
// A fresh id for createNamedVault. Fails only through the bridge.
QCoro::Task<QString> newVaultId();
QCoro::Task<bridge::VaultRef> createNamedVault(QString id, QString name);
QCoro::Task<QString> currentVaultId();
// The default vault cannot be deleted ("default vault cannot be deleted").
QCoro::Task<void> deleteVault(QString id);
QCoro::Task<QList<bridge::DeletedVault>> listDeletedVaults();
QCoro::Task<QList<bridge::VaultRef>> listVaults();
QCoro::Task<void> purgeDeletedVault(QString id);
QCoro::Task<void> renameVault(QString id, QString name);
// The id of the restored vault.
QCoro::Task<QString> restoreDeletedVault(QString id);
// Works while locked; notFound for an id that is not a live vault.
QCoro::Task<void> setActiveVault(QString id);

}  // namespace vaults
