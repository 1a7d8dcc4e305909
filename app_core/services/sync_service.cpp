/*
 * Implements the sync service used when no real one is connected. Three queries (the sync status,
 * the LAN server status and the list of paired devices) answer with default or empty values; the
 * other methods go through notWired and fail with UnsupportedOperation. All of them are
 * coroutines, so the failure is stored in the returned task and thrown where the caller awaits it,
 * not at the call. No state is kept, so the calls need no order.
 */
#include "app_core/services/sync_service.h"

#include "app_core/services/service_errors.h"

namespace tessaro {

namespace {
// The one place where the exception is made, so each refused operation carries the same type and
// text.
[[noreturn]] void notWired() {
    throw UnsupportedOperation(QStringLiteral("SyncService not wired to FFI"));
}
}  // namespace

// A default-built status stands for sync that is not configured, so callers can ask without
// handling an exception.
QCoro::Task<SyncStatus> UnconfiguredSyncService::status() {
    co_return SyncStatus{};
}
QCoro::Task<LanServerInfo> UnconfiguredSyncService::lanServerStatus() {
    co_return LanServerInfo{};
}
QCoro::Task<QList<LanPairedDevice>> UnconfiguredSyncService::lanPairedDevices() {
    co_return {};
}

// The co_return after notWired never runs, but it must stay: it is what makes the body a
// coroutine. Without it the exception would leave the call directly instead of travelling in the
// task. The methods below follow the same pattern.
QCoro::Task<SyncRunResult> UnconfiguredSyncService::syncNow() {
    notWired();
    co_return {};
}
QCoro::Task<SyncRunResult> UnconfiguredSyncService::syncNowWithDecisions(QMap<QString, QString>) {
    notWired();
    co_return {};
}
QCoro::Task<void> UnconfiguredSyncService::configureLocalFolder(QString, QString) {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureIcloud(QString, QString) {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureWebDav(QString, QString, QString,
                                                           std::optional<QString>, QString) {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::testWebDavConnection(QString, QString, QString,
                                                                std::optional<QString>) {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureDropbox(DropboxTokens, std::optional<QString>,
                                                            QString) {
    notWired();
    co_return;
}
QCoro::Task<QString> UnconfiguredSyncService::dropboxOauthStart() {
    notWired();
    co_return {};
}
QCoro::Task<DropboxTokens> UnconfiguredSyncService::dropboxOauthWait() {
    notWired();
    co_return {};
}
QCoro::Task<DropboxTokens> UnconfiguredSyncService::dropboxOauthSubmitCode(QString, QString) {
    notWired();
    co_return {};
}
// Cancelling fails like the rest, so cleanup code that awaits it has to expect the exception.
QCoro::Task<void> UnconfiguredSyncService::dropboxOauthCancel() {
    notWired();
    co_return;
}
QCoro::Task<LanServerInfo> UnconfiguredSyncService::startLanServer(std::optional<QString>) {
    notWired();
    co_return {};
}
QCoro::Task<void> UnconfiguredSyncService::stopLanServer() {
    notWired();
    co_return;
}
QCoro::Task<QList<LanPeer>> UnconfiguredSyncService::lanDiscover(std::chrono::milliseconds) {
    notWired();
    co_return {};
}
QCoro::Task<QString> UnconfiguredSyncService::lanPair(QString, int, QString, QString) {
    notWired();
    co_return {};
}
QCoro::Task<LanPaired> UnconfiguredSyncService::lanPairByCode(LanPeer, QString) {
    notWired();
    co_return {};
}
QCoro::Task<bool> UnconfiguredSyncService::lanRevokeDevice(QString) {
    notWired();
    co_return false;
}
// Callers get the exception here, not false, although lanServerStatus does answer.
QCoro::Task<bool> UnconfiguredSyncService::lanPairingOpen() {
    notWired();
    co_return false;
}
QCoro::Task<void> UnconfiguredSyncService::closeLanPairing() {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::configureLanSyncPaired(LanPaired, QString) {
    notWired();
    co_return;
}
// Turning sync off is refused too, even though nothing is configured.
QCoro::Task<void> UnconfiguredSyncService::disable() {
    notWired();
    co_return;
}
QCoro::Task<void> UnconfiguredSyncService::resetRemoteIndexAnchor() {
    notWired();
    co_return;
}
QCoro::Task<AdoptVaultResult> UnconfiguredSyncService::adoptRemoteVaultAndMerge(QString) {
    notWired();
    co_return {};
}
QCoro::Task<AdoptVaultResult> UnconfiguredSyncService::rejoinRekeyedVault(QString) {
    notWired();
    co_return {};
}

}  // namespace tessaro
