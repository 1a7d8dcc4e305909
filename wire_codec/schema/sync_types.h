#pragma once

// Sync: the configuration and the last runs, one run's log with its
// conflicts, the Dropbox sign-in, joining a vault from a sync location,
// adopting a vault found there, and the LAN server, its peers and pairings.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// The sync configuration of a vault and the state of its last runs.
template <class S>
struct SyncStatusDto {
    bool configured = false;
    // "local_folder", "icloud", "webdav", "dropbox", "lan" or "lan_share".
    std::optional<Text<S>> provider;
    std::optional<Text<S>> localPath;
    std::optional<Text<S>> webdavUrl;
    std::optional<Text<S>> username;
    std::optional<Text<S>> conflictStrategy;
    Text<S> state;
    // With "lan": the fingerprint of the paired desktop.
    std::optional<Text<S>> detail;
    std::optional<int64_t> lastErrorAt;    // ms
    std::optional<int64_t> lastSuccessAt;  // ms
    std::optional<Text<S>> lastError;
    List<S, Text<S>> warnings;
    uint32_t pendingCount = 0;
    WIRE_RECORD(SyncStatusDto, configured, provider, localPath, webdavUrl, username,
                conflictStrategy, state, detail, lastErrorAt, lastSuccessAt, lastError, warnings,
                pendingCount)
};

// An item changed on both sides, waiting for the user's choice.
template <class S>
struct PendingConflictDto {
    Text<S> itemId;
    Text<S> title;
    int64_t localUpdatedAt = 0;   // ms
    int64_t remoteUpdatedAt = 0;  // ms
    uint32_t localVersion = 0;
    uint32_t remoteVersion = 0;
    WIRE_RECORD(PendingConflictDto, itemId, title, localUpdatedAt, remoteUpdatedAt, localVersion,
                remoteVersion)
};

// The log of one sync run.
template <class S>
struct SyncLogDto {
    int64_t startedAt = 0;   // ms
    int64_t finishedAt = 0;  // ms
    uint32_t uploaded = 0;
    uint32_t downloaded = 0;
    uint32_t localTrashed = 0;
    uint32_t remoteTrashed = 0;
    uint32_t autoResolved = 0;
    uint32_t pendingConflicts = 0;
    List<S, Text<S>> warnings;
    List<S, PendingConflictDto<S>> conflicts;
    bool noChanges = false;
    WIRE_RECORD(SyncLogDto, startedAt, finishedAt, uploaded, downloaded, localTrashed,
                remoteTrashed, autoResolved, pendingConflicts, warnings, conflicts, noChanges)
};

template <class S>
struct DropboxTokensDto {
    Text<S> accessToken;
    std::optional<Text<S>> refreshToken;
    WIRE_RECORD(DropboxTokensDto, accessToken, refreshToken)
    static constexpr std::string_view wireSecrets = "accessToken, refreshToken";
};

// The secrets of the back-end when joining a vault. The four trailing fields
// belong to no back-end of this version: every caller sends them absent and
// the core ignores them.
template <class S>
struct SyncSecrets {
    std::optional<Text<S>> password;  // WebDAV
    std::optional<Text<S>> accessToken;
    std::optional<Text<S>> refreshToken;
    std::optional<Text<S>> unused1;
    std::optional<Text<S>> unused2;
    std::optional<Text<S>> unused3;
    std::optional<Text<S>> unused4;
    WIRE_RECORD(SyncSecrets, password, accessToken, refreshToken, unused1, unused2, unused3,
                unused4)
    static constexpr std::string_view wireSecrets = "password, accessToken, refreshToken";
};

template <class S>
struct BootstrapResult {
    Text<S> vaultId;
    Text<S> accountId;
    WIRE_RECORD(BootstrapResult, vaultId, accountId)
};

template <class S>
struct AdoptResult {
    uint32_t mergedItems = 0;
    uint32_t remoteItems = 0;
    Text<S> vaultId;
    // Set when the merge could not be sent to the sync location this time.
    std::optional<Text<S>> message;
    WIRE_RECORD(AdoptResult, mergedItems, remoteItems, vaultId, message)
};

// This desktop's LAN sync server.
template <class S>
struct LanServerInfoDto {
    bool running = false;
    uint16_t port = 0;
    Text<S> pairingCode;
    Text<S> fingerprint;
    // The local network address; empty when there is none.
    Text<S> address;
    WIRE_RECORD(LanServerInfoDto, running, port, pairingCode, fingerprint, address)
};

// A desktop found on the local network.
template <class S>
struct LanPeerDto {
    Text<S> name;
    Text<S> host;
    uint16_t port = 0;
    Text<S> fingerprint;
    WIRE_RECORD(LanPeerDto, name, host, port, fingerprint)
};

template <class S>
struct LanPairedDto {
    Text<S> token;
    Text<S> fingerprint;
    WIRE_RECORD(LanPairedDto, token, fingerprint)
    static constexpr std::string_view wireSecrets = "token";
};

// A device paired with this desktop.
template <class S>
struct LanDeviceDto {
    Text<S> id;
    Text<S> name;
    int64_t pairedAt = 0;    // ms
    int64_t lastSeenAt = 0;  // ms; 0 or less: never
    WIRE_RECORD(LanDeviceDto, id, name, pairedAt, lastSeenAt)
};

}  // namespace wire::schema

#define WIRE_SYNC_TEMPLATES(X) \
    X(SyncStatusDto)           \
    X(PendingConflictDto)      \
    X(SyncLogDto)              \
    X(DropboxTokensDto)        \
    X(SyncSecrets)             \
    X(BootstrapResult)         \
    X(AdoptResult)             \
    X(LanServerInfoDto)        \
    X(LanPeerDto)              \
    X(LanPairedDto)            \
    X(LanDeviceDto)
