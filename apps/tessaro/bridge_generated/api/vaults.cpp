/*
 * Carries the vault calls to the core in two layers. A free function in namespace vaults fetches
 * the bridge instance and hands its arguments to the matching VeltoBridgeApiImpl method, which
 * passes them with a function table entry to the call handler. None of these functions is a
 * coroutine: the request is encoded and dispatched before the method returns, so the by-value
 * strings may end there while the task still waits for its reply. Arguments must stand in wire
 * order.
 */
#include "apps/tessaro/bridge_generated/api/vaults.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

// An absent fingerprint is a normal result, decoded as an empty optional, and not a failure.
QCoro::Task<std::optional<QString>> VeltoBridgeApiImpl::vaultsAccountFingerprint() {
    return _handler.call<std::optional<QString>>(fn::vaults::accountFingerprint);
}

// The request holds three texts although the caller gives two. Values are written one after
// another without names, so the order id, name, empty text is part of the call's form.
QCoro::Task<VaultRef> VeltoBridgeApiImpl::vaultsCreateNamedVault(QString id, QString name) {
    // The third text is a value every caller sends empty.
    return _handler.call<VaultRef>(fn::vaults::createNamedVault, id, name, QString());
}

QCoro::Task<QString> VeltoBridgeApiImpl::vaultsCurrentVaultId() {
    return _handler.call<QString>(fn::vaults::currentVaultId);
}

// With a void result nothing is decoded, but the reply's action is still checked, so an error from
// the core reaches the awaiting caller.
QCoro::Task<void> VeltoBridgeApiImpl::vaultsDeleteVault(QString id) {
    return _handler.call<void>(fn::vaults::deleteVault, id);
}

QCoro::Task<QList<DeletedVault>> VeltoBridgeApiImpl::vaultsListDeletedVaults() {
    return _handler.call<QList<DeletedVault>>(fn::vaults::listDeletedVaults);
}

QCoro::Task<QList<VaultRef>> VeltoBridgeApiImpl::vaultsListVaults() {
    return _handler.call<QList<VaultRef>>(fn::vaults::listVaults);
}

QCoro::Task<QString> VeltoBridgeApiImpl::vaultsNewVaultId() {
    return _handler.call<QString>(fn::vaults::newVaultId);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultsPurgeDeletedVault(QString id) {
    return _handler.call<void>(fn::vaults::purgeDeletedVault, id);
}

// Both arguments are texts, so swapping them would still compile and send the name as the id.
QCoro::Task<void> VeltoBridgeApiImpl::vaultsRenameVault(QString id, QString name) {
    return _handler.call<void>(fn::vaults::renameVault, id, name);
}

QCoro::Task<QString> VeltoBridgeApiImpl::vaultsRestoreDeletedVault(QString id) {
    return _handler.call<QString>(fn::vaults::restoreDeletedVault, id);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultsSetActiveVault(QString id) {
    return _handler.call<void>(fn::vaults::setActiveVault, id);
}

}  // namespace bridge

namespace vaults {

// Needs an initialised bridge, as does every function in this namespace; use before init is a
// StateError.
QCoro::Task<std::optional<QString>> accountFingerprint() {
    return bridge::VeltoBridge::instance().api().vaultsAccountFingerprint();
}

QCoro::Task<QString> newVaultId() {
    return bridge::VeltoBridge::instance().api().vaultsNewVaultId();
}

// The strings are taken by value and moved on, so a caller's temporaries need not outlive the
// call.
QCoro::Task<bridge::VaultRef> createNamedVault(QString id, QString name) {
    return bridge::VeltoBridge::instance().api().vaultsCreateNamedVault(std::move(id),
                                                                        std::move(name));
}

QCoro::Task<QString> currentVaultId() {
    return bridge::VeltoBridge::instance().api().vaultsCurrentVaultId();
}

QCoro::Task<void> deleteVault(QString id) {
    return bridge::VeltoBridge::instance().api().vaultsDeleteVault(std::move(id));
}

QCoro::Task<QList<bridge::DeletedVault>> listDeletedVaults() {
    return bridge::VeltoBridge::instance().api().vaultsListDeletedVaults();
}

QCoro::Task<QList<bridge::VaultRef>> listVaults() {
    return bridge::VeltoBridge::instance().api().vaultsListVaults();
}

QCoro::Task<void> purgeDeletedVault(QString id) {
    return bridge::VeltoBridge::instance().api().vaultsPurgeDeletedVault(std::move(id));
}

QCoro::Task<void> renameVault(QString id, QString name) {
    return bridge::VeltoBridge::instance().api().vaultsRenameVault(std::move(id), std::move(name));
}

QCoro::Task<QString> restoreDeletedVault(QString id) {
    return bridge::VeltoBridge::instance().api().vaultsRestoreDeletedVault(std::move(id));
}

QCoro::Task<void> setActiveVault(QString id) {
    return bridge::VeltoBridge::instance().api().vaultsSetActiveVault(std::move(id));
}

}  // namespace vaults
