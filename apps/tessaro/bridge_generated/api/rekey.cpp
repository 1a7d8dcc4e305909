/*
 * Changes the master password together with the keys, and rejoins a vault rekeyed elsewhere. Each
 * free function moves the passwords into the bridge instance's API, whose override passes them to
 * the handler; only the rejoin call also sends a vault selector.
 */
#include "apps/tessaro/bridge_generated/api/rekey.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<RotateKeysResult> VeltoBridgeApiImpl::rekeyChangeMasterPasswordAndRotateKeys(
    QString currentPassword, QString newPassword) {
    // Both passwords are QString, so swapped arguments would still compile: the current one must
    // stay first through both layers.
    return _handler.call<RotateKeysResult>(fn::rekey::changeMasterPasswordAndRotateKeys,
                                           currentPassword, newPassword);
}

QCoro::Task<RejoinResult> VeltoBridgeApiImpl::rekeyRejoinRekeyedVault(QString masterPassword) {
    return _handler.call<RejoinResult>(fn::rekey::rejoinRekeyedVault, masterPassword, kActiveVault);
}

}  // namespace bridge

namespace rekey {

QCoro::Task<bridge::RotateKeysResult> changeMasterPasswordAndRotateKeys(QString currentPassword,
                                                                        QString newPassword) {
    return bridge::VeltoBridge::instance().api().rekeyChangeMasterPasswordAndRotateKeys(
        std::move(currentPassword), std::move(newPassword));
}

QCoro::Task<bridge::RejoinResult> rejoinRekeyedVault(QString masterPassword) {
    return bridge::VeltoBridge::instance().api().rekeyRejoinRekeyedVault(std::move(masterPassword));
}

}  // namespace rekey
