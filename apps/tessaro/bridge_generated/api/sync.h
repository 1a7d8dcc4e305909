#pragma once

// The core's sync module: the back-end of the active vault (a folder, iCloud
// as a folder, WebDAV, Dropbox, a paired LAN desktop), runs with the user's
// decisions on conflicts, the status of the last runs, the Dropbox sign-in,
// joining a vault found at a sync location, this desktop's LAN server with its
// pairing window and paired devices; and the sync_adopt module, adopting the
// vault found at the sync location. Every call works on the active vault and
// fails with FfiError (unavailable for a sync location that cannot be
// reached, foreignVault when it holds another vault, notUnlocked while locked).
//
// These calls have methods only (VeltoBridgeApi), no free functions: a
// namespace `sync` would collide with sync(2) of <unistd.h>.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {
// Item id and "local" or "remote".
using SyncDecisions = QList<std::pair<QString, QString>>;
}  // namespace bridge

// The entries' form: call_list.h.
#define TESSARO_SYNC_CALLS(X)                                                                  \
    /* Creates the local vault from the one at the location and leaves it open; the values     \
       that do not apply to the provider are absent. */                                        \
    X(sync, bootstrapVaultFromSync, syncBootstrapVaultFromSync, bridge::BootstrapResult,       \
      ARG(QString, provider), ARG(std::optional<QString>, folder),                             \
      ARG(std::optional<QString>, webdavUrl), ARG(std::optional<QString>, webdavUser),         \
      ARG(std::optional<QString>, webdavFingerprint), ARG(std::optional<QString>, lanHost),    \
      ARG(std::optional<uint16_t>, lanPort), ARG(std::optional<QString>, lanFingerprint),      \
      ARG(std::optional<QString>, lanCode), ARG(std::optional<QString>, lanToken),             \
      ARG(bridge::SyncSecrets, secrets), ARG(QString, masterPassword),                         \
      FIXED(std::optional<QString>), ARG(std::optional<QString>, targetVaultId))               \
    X(sync, closeLanPairing, syncCloseLanPairing, void)                                        \
    X(sync, configureDropbox, syncConfigureDropbox, void, ARG(QString, accessToken),           \
      ARG(std::optional<QString>, refreshToken), ARG(std::optional<QString>, folder),          \
      ARG(std::optional<QString>, conflictStrategy), FIXED(std::optional<QString>))            \
    X(sync, configureIcloudSync, syncConfigureIcloudSync, void, ARG(QString, folder),          \
      ARG(std::optional<QString>, conflictStrategy), FIXED(std::optional<QString>))            \
    /* The server's fingerprint third, the pairing token fourth. */                            \
    X(sync, configureLanSyncPaired, syncConfigureLanSyncPaired, void, ARG(QString, host),      \
      ARG(uint16_t, port), ARG(QString, serverFingerprint), ARG(QString, token),               \
      ARG(std::optional<QString>, conflictStrategy), FIXED(std::optional<QString>))            \
    X(sync, configureLocalSync, syncConfigureLocalSync, void, ARG(QString, folder),            \
      ARG(std::optional<QString>, conflictStrategy), FIXED(std::optional<QString>))            \
    /* An absent or empty fingerprint: the certificate is checked as usual. */                 \
    X(sync, configureWebdavSync, syncConfigureWebdavSync, void, ARG(QString, url),             \
      ARG(QString, username), ARG(std::optional<QString>, password),                           \
      ARG(std::optional<QString>, certificateFingerprint),                                     \
      ARG(std::optional<QString>, conflictStrategy), FIXED(std::optional<QString>))            \
    X(sync, disableSync, syncDisableSync, void, FIXED(std::optional<QString>))                 \
    /* Ends a pending dropboxOauthWait. Fails only through the bridge. */                      \
    X(sync, dropboxOauthCancel, syncDropboxOauthCancel, void)                                  \
    /* The authorisation URL to open in the browser. */                                        \
    X(sync, dropboxOauthStart, syncDropboxOauthStart, QString)                                 \
    X(sync, dropboxOauthSubmitCode, syncDropboxOauthSubmitCode, bridge::DropboxTokensDto,      \
      ARG(QString, code), ARG(QString, state))                                                 \
    /* Completes once the sign-in in the browser has finished. */                              \
    X(sync, dropboxOauthWait, syncDropboxOauthWait, bridge::DropboxTokensDto)                  \
    X(sync, getSyncStatus, syncGetSyncStatus, bridge::SyncStatusDto,                           \
      FIXED(std::optional<QString>))                                                           \
    X(sync, lanDiscover, syncLanDiscover, QList<bridge::LanPeerDto>, ARG(uint32_t, timeoutMs)) \
    /* The pairing token. */                                                                   \
    X(sync, lanPair, syncLanPair, QString, ARG(QString, host), ARG(uint16_t, port),            \
      ARG(QString, serverFingerprint), ARG(QString, code))                                     \
    X(sync, lanPairByCode, syncLanPairByCode, bridge::LanPairedDto, ARG(QString, host),        \
      ARG(uint16_t, port), ARG(QString, serverFingerprint), ARG(QString, code))                \
    X(sync, lanPairedDevices, syncLanPairedDevices, QList<bridge::LanDeviceDto>)               \
    X(sync, lanPairingOpen, syncLanPairingOpen, bool)                                          \
    X(sync, lanRevokeDevice, syncLanRevokeDevice, bool, ARG(QString, deviceId))                \
    X(sync, lanSyncServerStatus, syncLanSyncServerStatus, bridge::LanServerInfoDto)            \
    X(sync, resetRemoteIndexAnchor, syncResetRemoteIndexAnchor, void,                          \
      FIXED(std::optional<QString>))                                                           \
    /* Starts the server again with a fresh pairing window. */                                 \
    X(sync, startLanSyncServer, syncStartLanSyncServer, bridge::LanServerInfoDto,              \
      ARG(std::optional<QString>, folder), FIXED(std::optional<QString>))                      \
    X(sync, stopLanSyncServer, syncStopLanSyncServer, void, FIXED(std::optional<QString>))     \
    X(sync, syncNow, syncSyncNow, bridge::SyncLogDto, FIXED(std::optional<QString>))           \
    /* The vault id comes first here, the decisions second. */                                 \
    X(sync, syncNowWithDecisions, syncSyncNowWithDecisions, bridge::SyncLogDto,                \
      FIXED(std::optional<QString>), ARG(bridge::SyncDecisions, decisions))                    \
    X(sync, testWebdavConnection, syncTestWebdavConnection, void, ARG(QString, url),           \
      ARG(QString, username), ARG(QString, password),                                          \
      ARG(std::optional<QString>, certificateFingerprint))                                     \
    /* With the master password of the vault at the sync location. */                          \
    X(sync_adopt, adoptRemoteVaultAndMerge, syncAdoptAdoptRemoteVaultAndMerge,                 \
      bridge::AdoptResult, ARG(QString, remoteMasterPassword), FIXED(std::optional<QString>))
