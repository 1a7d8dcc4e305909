#pragma once

// Sync configuration, runs, LAN pairing and the adoption of a re-keyed or foreign vault.

#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/sync_models.h"

namespace tessaro {

// Parameters are taken by value because a coroutine may suspend and resume after the caller's
// arguments are gone; a reference parameter could then dangle. Keep this for new methods.
class SyncService {
public:
    // Lets an implementation be deleted through a SyncService pointer.
    virtual ~SyncService() = default;
    virtual QCoro::Task<SyncStatus> status() = 0;
    virtual QCoro::Task<SyncRunResult> syncNow() = 0;
    // Item id -> "local" or "remote".
    virtual QCoro::Task<SyncRunResult> syncNowWithDecisions(QMap<QString, QString> decisions) = 0;
    // The strategy is a plain string, here and in the other configure methods, so the compiler
    // does not catch a misspelt one.
    virtual QCoro::Task<void> configureLocalFolder(QString folder, QString conflictStrategy) = 0;
    virtual QCoro::Task<void> configureIcloud(QString folder, QString conflictStrategy) = 0;
    virtual QCoro::Task<void> configureWebDav(QString url, QString username, QString password,
                                              std::optional<QString> certificateFingerprint,
                                              QString conflictStrategy) = 0;
    // Takes the same connection values as configureWebDav but no conflict strategy, and has no
    // result value: a failure can only arrive as an exception from the task.
    virtual QCoro::Task<void> testWebDavConnection(
        QString url, QString username, QString password,
        std::optional<QString> certificateFingerprint) = 0;
    virtual QCoro::Task<void> configureDropbox(DropboxTokens tokens, std::optional<QString> folder,
                                               QString conflictStrategy) = 0;
    // First step of the Dropbox sign-in. The tokens then come from dropboxOauthWait or from
    // dropboxOauthSubmitCode, and the caller hands them to configureDropbox.
    virtual QCoro::Task<QString> dropboxOauthStart() = 0;
    virtual QCoro::Task<DropboxTokens> dropboxOauthWait() = 0;
    virtual QCoro::Task<DropboxTokens> dropboxOauthSubmitCode(QString code, QString state) = 0;
    virtual QCoro::Task<void> dropboxOauthCancel() = 0;
    virtual QCoro::Task<LanServerInfo> lanServerStatus() = 0;
    virtual QCoro::Task<LanServerInfo> startLanServer(std::optional<QString> folder) = 0;
    virtual QCoro::Task<void> stopLanServer() = 0;
    // Each peer found can be given to lanPairByCode, whose LanPaired result is what
    // configureLanSyncPaired expects.
    virtual QCoro::Task<QList<LanPeer>> lanDiscover(std::chrono::milliseconds timeout) = 0;
    // Answers the pairing token.
    virtual QCoro::Task<QString> lanPair(QString host, int port, QString serverFingerprint,
                                         QString code) = 0;
    // Unlike lanPair, which takes host, port and fingerprint one by one and answers only a token,
    // this answers the complete record needed to configure LAN sync.
    virtual QCoro::Task<LanPaired> lanPairByCode(LanPeer peer, QString code) = 0;
    virtual QCoro::Task<QList<LanPairedDevice>> lanPairedDevices() = 0;
    // Takes the id of a device, not its place in the lanPairedDevices list.
    virtual QCoro::Task<bool> lanRevokeDevice(QString deviceId) = 0;
    virtual QCoro::Task<bool> lanPairingOpen() = 0;
    virtual QCoro::Task<void> closeLanPairing() = 0;
    virtual QCoro::Task<void> configureLanSyncPaired(LanPaired paired,
                                                     QString conflictStrategy) = 0;
    virtual QCoro::Task<void> disable() = 0;
    virtual QCoro::Task<void> resetRemoteIndexAnchor() = 0;
    // Asks for the master password of the remote vault, which need not be the one used locally.
    // Both this and rejoinRekeyedVault report through AdoptVaultResult.
    virtual QCoro::Task<AdoptVaultResult> adoptRemoteVaultAndMerge(
        QString remoteMasterPassword) = 0;
    virtual QCoro::Task<AdoptVaultResult> rejoinRekeyedVault(QString masterPassword) = 0;
};

// Without the core: sync is not configured, the LAN server is stopped, and everything else
// fails with "SyncService not wired to FFI".
class UnconfiguredSyncService : public SyncService {
public:
    // Along with lanServerStatus and lanPairedDevices, one of the calls that can be awaited here
    // without an exception.
    QCoro::Task<SyncStatus> status() override;
    // The override on each method makes a signature changed only in SyncService a compile error
    // here.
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
    // Answers an empty list instead of failing.
    QCoro::Task<QList<LanPairedDevice>> lanPairedDevices() override;
    QCoro::Task<bool> lanRevokeDevice(QString deviceId) override;
    QCoro::Task<bool> lanPairingOpen() override;
    QCoro::Task<void> closeLanPairing() override;
    QCoro::Task<void> configureLanSyncPaired(LanPaired paired, QString conflictStrategy) override;
    QCoro::Task<void> disable() override;
    QCoro::Task<void> resetRemoteIndexAnchor() override;
    QCoro::Task<AdoptVaultResult> adoptRemoteVaultAndMerge(QString remoteMasterPassword) override;
    QCoro::Task<AdoptVaultResult> rejoinRekeyedVault(QString masterPassword) override;
};

}  // namespace tessaro
