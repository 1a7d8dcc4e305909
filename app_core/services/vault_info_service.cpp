/*
 * Answers vault and account queries with fixed values, so callers can run without a core. No call
 * stores anything: creating, renaming, switching or deleting a vault completes normally, yet later
 * reads give the same results as before. Recovery-key calls, restoring or purging a deleted vault,
 * and changing the master password or its hint fail with UnsupportedOperation instead. The clock
 * is the only member, read when a new vault id is made.
 */
#include "app_core/services/vault_info_service.h"

#include "app_core/services/service_errors.h"

namespace tessaro {

namespace {
const QString kNoCore = QStringLiteral("StubVaultInfoService has no core behind it");
}

QCoro::Task<VaultInfo> StubVaultInfoService::get() {
    co_return VaultInfo{QStringLiteral("00000000-0000-0000-0000-000000000000"), 1, std::nullopt};
}
QCoro::Task<QList<VaultListEntry>> StubVaultInfoService::listVaults() {
    co_return {};
}
QCoro::Task<QString> StubVaultInfoService::currentVaultId() {
    co_return QStringLiteral("default");
}
QCoro::Task<VaultListEntry> StubVaultInfoService::createNamedVault(QString name, QString id,
                                                                   QString) {
    // The entry takes the id first, while the parameters come name first. Nothing is kept, so
    // listVaults still answers an empty list afterwards.
    co_return VaultListEntry{id, name};
}
QCoro::Task<void> StubVaultInfoService::renameVault(QString, QString) {
    co_return;
}
QCoro::Task<void> StubVaultInfoService::setActiveVault(QString) {
    co_return;
}
QCoro::Task<void> StubVaultInfoService::deleteVault(QString) {
    co_return;
}
QCoro::Task<QString> StubVaultInfoService::newVaultId() {
    // With the clock at 1700000000000 ms the id is v_1700000000000.
    co_return QStringLiteral("v_") + QString::number(_clock->nowMs());
}
QCoro::Task<int> StubVaultInfoService::moveAllItems(QString, QString) {
    co_return 0;
}
QCoro::Task<int> StubVaultInfoService::vaultItemCount(QString) {
    co_return 0;
}
QCoro::Task<QList<DeletedVaultEntry>> StubVaultInfoService::listDeletedVaults() {
    co_return {};
}
QCoro::Task<QString> StubVaultInfoService::restoreDeletedVault(QString) {
    throw UnsupportedOperation(QStringLiteral("stub"));
    // Never reached, but a co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself; with it the exception is kept in the task and
    // surfaces when the caller awaits it.
    co_return QString();
}
QCoro::Task<void> StubVaultInfoService::purgeDeletedVault(QString) {
    throw UnsupportedOperation(QStringLiteral("stub"));
    co_return;
}
namespace {
const QString kNoRecoveryKey =
    QStringLiteral("StubVaultInfoService 不能生成恢复密钥 —— app 入口必须 override 成 FFI 实现");
}
QCoro::Task<QString> StubVaultInfoService::setupRecoveryKey() {
    throw UnsupportedOperation(kNoRecoveryKey);
    co_return QString();
}
QCoro::Task<QString> StubVaultInfoService::prepareRecoveryKey() {
    throw UnsupportedOperation(kNoRecoveryKey);
    co_return QString();
}
QCoro::Task<void> StubVaultInfoService::commitRecoveryKey(QString) {
    throw UnsupportedOperation(kNoRecoveryKey);
    co_return;
}
QCoro::Task<std::optional<QString>> StubVaultInfoService::accountFingerprint() {
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> StubVaultInfoService::masterPasswordHint() {
    co_return std::nullopt;
}
QCoro::Task<void> StubVaultInfoService::setMasterPasswordHint(std::optional<QString>) {
    throw UnsupportedOperation(kNoCore);
    co_return;
}
QCoro::Task<void> StubVaultInfoService::resetMasterPasswordWithRecoveryKey(QString, QString) {
    throw UnsupportedOperation(kNoCore);
    co_return;
}
QCoro::Task<void> StubVaultInfoService::eraseLocalData() {
    co_return;
}

}  // namespace tessaro
