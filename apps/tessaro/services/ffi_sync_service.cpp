/*
 * Holds the conversions between the core's sync records and the app's, and the thin coroutines
 * that use them. Times arrive as milliseconds since the epoch and become QDateTime; counts are
 * cast to int. The object keeps nothing but the bridge, so where one answer feeds the next call,
 * as with the Dropbox tokens or a LAN pairing, the caller has to carry it over.
 */
#include "apps/tessaro/services/ffi_sync_service.h"

#include "apps/tessaro/services/service_support.h"

namespace tessaro {

namespace {

// Only a missing value gives no date. Unlike in seenAt, 0 counts as a time here: it gives the
// epoch itself, and 1500 gives a second and a half after it.
std::optional<QDateTime> dateOf(const std::optional<int64_t>& ms) {
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

// 0 or less: the core has no time for it.
std::optional<QDateTime> seenAt(int64_t ms) {
    // For example, 0 and -1 give no date, while 1 gives the first millisecond after the epoch.
    return ms > 0 ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(ms)) : std::nullopt;
}

// Filled by position: the access token has to stay first, as configureDropbox later passes the two
// on by name.
DropboxTokens tokensOf(const bridge::DropboxTokensDto& dto) {
    return {dto.accessToken, dto.refreshToken};
}

}  // namespace

// An error or success time the core does not send stays unset, so "has not happened" can be told
// from a date.
SyncStatus FfiSyncService::toStatus(const bridge::SyncStatusDto& dto) {
    // The core's state word is its own; the app reads the other fields.
    return SyncStatus{
        .configured = dto.configured,
        .provider = dto.provider,
        .localPath = dto.localPath,
        .webdavUrl = dto.webdavUrl,
        .username = dto.username,
        .conflictStrategy = dto.conflictStrategy,
        .detail = dto.detail,
        .lastErrorAt = dateOf(dto.lastErrorAt),
        .lastSuccessAt = dateOf(dto.lastSuccessAt),
        .lastError = dto.lastError,
        .warnings = dto.warnings,
        .pendingCount = static_cast<int>(dto.pendingCount),
    };
}

SyncRunResult FfiSyncService::toRunResult(const bridge::SyncLogDto& log) {
    // The start and the end have no unset case: a 0 from the core would show as the epoch.
    // pendingConflicts is the core's own count, not the length of the list filled below.
    SyncRunResult r{
        .startedAt = QDateTime::fromMSecsSinceEpoch(log.startedAt),
        .finishedAt = QDateTime::fromMSecsSinceEpoch(log.finishedAt),
        .uploaded = static_cast<int>(log.uploaded),
        .downloaded = static_cast<int>(log.downloaded),
        .localTrashed = static_cast<int>(log.localTrashed),
        .remoteTrashed = static_cast<int>(log.remoteTrashed),
        .autoResolved = static_cast<int>(log.autoResolved),
        .pendingConflicts = static_cast<int>(log.pendingConflicts),
        .conflicts = {},
        .warnings = log.warnings,
        .noChanges = log.noChanges,
    };
    for (const bridge::PendingConflictDto& c : log.conflicts) {
        // Filled by position: the item, then the local and the remote time, then the local and the
        // remote version. Each pair has the same type, so a swap would compile and turn the
        // conflict round.
        r.conflicts.push_back({c.itemId, QDateTime::fromMSecsSinceEpoch(c.localUpdatedAt),
                               QDateTime::fromMSecsSinceEpoch(c.remoteUpdatedAt),
                               static_cast<int>(c.localVersion),
                               static_cast<int>(c.remoteVersion)});
    }
    return r;
}

// Filled by position, so the order here must follow the fields of LanServerInfo.
LanServerInfo FfiSyncService::toLanInfo(const bridge::LanServerInfoDto& info) {
    return {info.running, info.port, info.pairingCode, info.fingerprint, info.address};
}

QCoro::Task<SyncStatus> FfiSyncService::status() {
    // The started call is held in a local, so it lives in the coroutine's frame for the whole
    // wait. The other methods here do the same.
    auto call = api().syncGetSyncStatus();
    co_return toStatus(co_await call);
}

QCoro::Task<SyncRunResult> FfiSyncService::syncNow() {
    auto call = api().syncSyncNow();
    co_return toRunResult(co_await call);
}

// Like syncNow, but with answers to conflicts sent along; the result goes through the same
// conversion and can list conflicts again.
QCoro::Task<SyncRunResult> FfiSyncService::syncNowWithDecisions(QMap<QString, QString> decisions) {
    bridge::SyncDecisions pairs;
    // QMap runs in ascending key order, so the core gets the pairs sorted whatever order they were
    // put in: b then a goes out as a, b. An empty map sends an empty list.
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it)
        pairs.push_back({it.key(), it.value()});
    auto call = api().syncSyncNowWithDecisions(pairs);
    co_return toRunResult(co_await call);
}

// Neither text is checked here before it goes to the core.
QCoro::Task<void> FfiSyncService::configureLocalFolder(QString folder, QString conflictStrategy) {
    auto call = api().syncConfigureLocalSync(folder, conflictStrategy);
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureIcloud(QString folder, QString conflictStrategy) {
    auto call = api().syncConfigureIcloudSync(folder, conflictStrategy);
    co_await call;
}

// A fingerprint that is not set goes on as not set, never as an empty text.
QCoro::Task<void> FfiSyncService::configureWebDav(QString url, QString username, QString password,
                                                  std::optional<QString> certificateFingerprint,
                                                  QString conflictStrategy) {
    auto call = api().syncConfigureWebdavSync(url, username, password, certificateFingerprint,
                                              conflictStrategy);
    co_await call;
}

// Takes what configureWebDav takes, less the conflict strategy. There is no result to read: a
// normal return is success, and a failure comes as an exception.
QCoro::Task<void> FfiSyncService::testWebDavConnection(
    QString url, QString username, QString password,
    std::optional<QString> certificateFingerprint) {
    auto call = api().syncTestWebdavConnection(url, username, password, certificateFingerprint);
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureDropbox(DropboxTokens tokens,
                                                   std::optional<QString> folder,
                                                   QString conflictStrategy) {
    // An empty folder field means Dropbox's own app folder.
    if (folder && folder->isEmpty())
        folder.reset();
    // From here on the folder is either unset or has text in it: "" was reset above, while "Notes"
    // goes on as it is.
    auto call = api().syncConfigureDropbox(tokens.accessToken, tokens.refreshToken, folder,
                                           conflictStrategy);
    co_await call;
}

QCoro::Task<QString> FfiSyncService::dropboxOauthStart() {
    auto call = api().syncDropboxOauthStart();
    QString url = co_await call;
    co_return url;
}

// The tokens are only returned, not put to use: sync over Dropbox needs a configureDropbox call
// with them. The same holds for dropboxOauthSubmitCode.
QCoro::Task<DropboxTokens> FfiSyncService::dropboxOauthWait() {
    auto call = api().syncDropboxOauthWait();
    co_return tokensOf(co_await call);
}

QCoro::Task<DropboxTokens> FfiSyncService::dropboxOauthSubmitCode(QString code, QString state) {
    auto call = api().syncDropboxOauthSubmitCode(code, state);
    co_return tokensOf(co_await call);
}

QCoro::Task<void> FfiSyncService::dropboxOauthCancel() {
    auto call = api().syncDropboxOauthCancel();
    co_await call;
}

QCoro::Task<LanServerInfo> FfiSyncService::lanServerStatus() {
    auto call = api().syncLanSyncServerStatus();
    co_return toLanInfo(co_await call);
}

// The folder goes on as given; unlike in configureDropbox, an empty text is not turned into no
// folder.
QCoro::Task<LanServerInfo> FfiSyncService::startLanServer(std::optional<QString> folder) {
    auto call = api().syncStartLanSyncServer(folder);
    co_return toLanInfo(co_await call);
}

QCoro::Task<void> FfiSyncService::stopLanServer() {
    auto call = api().syncStopLanSyncServer();
    co_await call;
}

QCoro::Task<QList<LanPeer>> FfiSyncService::lanDiscover(std::chrono::milliseconds timeout) {
    // The wait crosses as an unsigned 32-bit count of milliseconds, so three seconds go as 3000.
    // It must not be negative: -1 would wrap to 4294967295.
    auto call = api().syncLanDiscover(static_cast<uint32_t>(timeout.count()));
    const QList<bridge::LanPeerDto> found = co_await call;
    QList<LanPeer> peers;
    for (const auto& p : found)
        peers.push_back({p.name, p.host, p.port, p.fingerprint});
    co_return peers;
}

// Returns the token alone. To use it with configureLanSyncPaired, the caller has to put it into a
// LanPaired with the host, port and fingerprint.
QCoro::Task<QString> FfiSyncService::lanPair(QString host, int port, QString serverFingerprint,
                                             QString code) {
    auto call = api().syncLanPair(host, ffi_support::portOf(port), serverFingerprint, code);
    QString token = co_await call;
    co_return token;
}

QCoro::Task<LanPaired> FfiSyncService::lanPairByCode(LanPeer peer, QString code) {
    auto call =
        api().syncLanPairByCode(peer.host, ffi_support::portOf(peer.port), peer.fingerprint, code);
    const bridge::LanPairedDto paired = co_await call;
    // Host, port and name are those of the peer passed in, but the fingerprint is the one in the
    // core's answer, not peer.fingerprint. The record is ready for configureLanSyncPaired.
    co_return LanPaired{peer.host, peer.port, paired.fingerprint, paired.token, peer.name};
}

QCoro::Task<QList<LanPairedDevice>> FfiSyncService::lanPairedDevices() {
    auto call = api().syncLanPairedDevices();
    const QList<bridge::LanDeviceDto> devices = co_await call;
    QList<LanPairedDevice> out;
    // Both times go through seenAt, so a device with a lastSeenAt of 0 shows no date instead of
    // one in 1970.
    for (const auto& d : devices)
        out.push_back({d.id, d.name, seenAt(d.pairedAt), seenAt(d.lastSeenAt)});
    co_return out;
}

QCoro::Task<bool> FfiSyncService::lanRevokeDevice(QString deviceId) {
    auto call = api().syncLanRevokeDevice(deviceId);
    co_return co_await call;
}

QCoro::Task<bool> FfiSyncService::lanPairingOpen() {
    auto call = api().syncLanPairingOpen();
    co_return co_await call;
}

QCoro::Task<void> FfiSyncService::closeLanPairing() {
    auto call = api().syncCloseLanPairing();
    co_await call;
}

QCoro::Task<void> FfiSyncService::configureLanSyncPaired(LanPaired paired,
                                                         QString conflictStrategy) {
    // The server's fingerprint goes third and the pairing token fourth.
    auto call =
        api().syncConfigureLanSyncPaired(paired.host, ffi_support::portOf(paired.port),
                                         paired.fingerprint, paired.token, conflictStrategy);
    co_await call;
}

QCoro::Task<void> FfiSyncService::disable() {
    auto call = api().syncDisableSync();
    co_await call;
}

QCoro::Task<void> FfiSyncService::resetRemoteIndexAnchor() {
    auto call = api().syncResetRemoteIndexAnchor();
    co_await call;
}

// Fills both the count of merged items and the core's message, which rejoinRekeyedVault leaves
// out.
QCoro::Task<AdoptVaultResult> FfiSyncService::adoptRemoteVaultAndMerge(
    QString remoteMasterPassword) {
    auto call = api().syncAdoptAdoptRemoteVaultAndMerge(remoteMasterPassword);
    const bridge::AdoptResult adopted = co_await call;
    co_return AdoptVaultResult{static_cast<int>(adopted.mergedItems), adopted.message};
}

QCoro::Task<AdoptVaultResult> FfiSyncService::rejoinRekeyedVault(QString masterPassword) {
    auto call = api().rekeyRejoinRekeyedVault(masterPassword);
    const bridge::RejoinResult rejoined = co_await call;
    // Only the count is taken from the core's answer; the message is left unset.
    co_return AdoptVaultResult{static_cast<int>(rejoined.mergedItems), std::nullopt};
}

}  // namespace tessaro
