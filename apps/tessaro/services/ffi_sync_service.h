#pragma once

// Sync over the core: the back-end of the active vault, runs and their conflicts, the status of
// the last runs, the Dropbox sign-in, the LAN server with its pairing window and paired devices,
// and adopting or rejoining the vault found at the sync location. Every operation is one core
// call whose answer is copied into the app's records; its errors (FfiError) reach the caller
// unchanged.

#include "app_core/services/sync_service.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"

namespace tessaro {

class FfiSyncService final : public SyncService {
public:
    explicit FfiSyncService(bridge::VeltoBridge& bridge) : _bridge(bridge) {}

    QCoro::Task<SyncStatus> status() override;
    QCoro::Task<SyncRunResult> syncNow() override;
    QCoro::Task<SyncRunResult> syncNowWithDecisions(QMap<QString, QString> decisions) override;
    QCoro::Task<void> configureLocalFolder(QString folder, QString conflictStrategy) override;
    QCoro::Task<void> configureIcloud(QString folder, QString conflictStrategy) override;
    QCoro::Task<void> configureWebDav(QString url, QString username, QString password,
                                      std::optional<QString> certificateFingerprint,
                                      QString conflictStrategy) override;
    QCoro::Task<void> testWebDavConnection(QString url, QString username, QString password,
                                           std::optional<QString> certificateFingerprint) override;
    QCoro::Task<void> configureDropbox(DropboxTokens tokens, std::optional<QString> folder,
                                       QString conflictStrategy) override;
    QCoro::Task<QString> dropboxOauthStart() override;
    QCoro::Task<DropboxTokens> dropboxOauthWait() override;
    QCoro::Task<DropboxTokens> dropboxOauthSubmitCode(QString code, QString state) override;
    QCoro::Task<void> dropboxOauthCancel() override;
    QCoro::Task<LanServerInfo> lanServerStatus() override;
    QCoro::Task<LanServerInfo> startLanServer(std::optional<QString> folder) override;
    QCoro::Task<void> stopLanServer() override;
    QCoro::Task<QList<LanPeer>> lanDiscover(std::chrono::milliseconds timeout) override;
    QCoro::Task<QString> lanPair(QString host, int port, QString serverFingerprint,
                                 QString code) override;
    QCoro::Task<LanPaired> lanPairByCode(LanPeer peer, QString code) override;
    QCoro::Task<QList<LanPairedDevice>> lanPairedDevices() override;
    QCoro::Task<bool> lanRevokeDevice(QString deviceId) override;
    QCoro::Task<bool> lanPairingOpen() override;
    QCoro::Task<void> closeLanPairing() override;
    QCoro::Task<void> configureLanSyncPaired(LanPaired paired, QString conflictStrategy) override;
    QCoro::Task<void> disable() override;
    QCoro::Task<void> resetRemoteIndexAnchor() override;
    QCoro::Task<AdoptVaultResult> adoptRemoteVaultAndMerge(QString remoteMasterPassword) override;
    QCoro::Task<AdoptVaultResult> rejoinRekeyedVault(QString masterPassword) override;

    // The core's records as the app's (public for their tests).
    static SyncStatus toStatus(const bridge::SyncStatusDto& dto);
    static SyncRunResult toRunResult(const bridge::SyncLogDto& log);
    static LanServerInfo toLanInfo(const bridge::LanServerInfoDto& info);

private:
    bridge::VeltoBridgeApi& api() const { return _bridge.api(); }
    bridge::VeltoBridge& _bridge;
};

}  // namespace tessaro
