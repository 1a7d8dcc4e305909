#pragma once

// The sync engine's rows in the vault database (see the sync migration in
// store/schema.cpp): the configuration of each synced vault with its sealed
// back-end secrets, the state of its last runs, the mirror of the location's
// index, and the items changed since they were last synced. Every function
// runs inside the caller's read or write of the store.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vault_core/account/session.h"
#include "vault_core/store/database.h"
#include "wire_codec/typed.h"

namespace core::sync {

// Provider words.
inline constexpr const char* kLocalFolder = "local_folder";
inline constexpr const char* kIcloud = "icloud";
inline constexpr const char* kWebdav = "webdav";
inline constexpr const char* kDropbox = "dropbox";
inline constexpr const char* kLan = "lan";
inline constexpr const char* kLanShare = "lan_share";

struct SyncConfig {
    std::string vaultId;
    std::string provider;
    // The folder path (local_folder, icloud, lan_share), the WebDAV URL, or
    // the folder inside Dropbox.
    std::optional<std::string> location;
    std::optional<std::string> username;
    std::optional<std::string> certFingerprint;
    std::optional<std::string> lanHost;
    std::optional<uint16_t> lanPort;
    std::optional<std::string> lanFingerprint;
    std::string conflictStrategy = "lww";
    // The vault's id at the location (its folder there).
    std::string remoteVault;
    int64_t configuredAt = 0;
};

// The back-end secrets of one vault, sealed under the account key.
struct SyncSecretValues {
    std::optional<std::string> password;  // WebDAV
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> lanToken;
    WIRE_RECORD(SyncSecretValues, password, accessToken, refreshToken, lanToken)
};

struct SyncState {
    // The index this device last saw: its lineage and generation.
    std::optional<std::string> indexId;
    std::optional<uint64_t> generation;
    std::optional<std::string> manifestEtag;
    // The next run publishes this device's index afresh.
    bool republish = false;
    std::optional<int64_t> lastSuccessAt;
    std::optional<int64_t> lastErrorAt;
    std::optional<std::string> lastError;
    std::vector<std::string> warnings;
    // The password wrap of this device as last published in the key file.
    std::optional<std::vector<uint8_t>> publishedWrap;
};

// One item as this device knows the location's index, and the content both
// sides last agreed on.
struct SyncEntry {
    std::string itemId;
    // The location's index entry (all absent: not in the index).
    std::optional<std::string> hash;
    std::optional<std::vector<uint8_t>> contentHash;
    std::optional<uint32_t> version;
    std::optional<int64_t> updatedAt;
    std::optional<std::vector<uint8_t>> syncedHash;
};

// One lineage of a vault's index at its location as this device saw it: the
// index a republish starts, under the key generation it was written with, the
// highest generation seen in it and its latest manifest's time.
struct Lineage {
    std::string indexId;
    uint64_t keyGeneration = 0;
    uint64_t generation = 0;
    int64_t writtenAt = 0;  // ms, the writers' clocks
};

// What this device has seen of one vault's index at its location: the lineage
// it follows and the ones it saw replaced. Kept across republishing and
// setting sync up again.
struct SeenIndex {
    std::optional<Lineage> current;
    std::set<std::string> retired;
};

struct PendingConflict {
    std::string itemId;
    int64_t localUpdatedAt = 0;
    int64_t remoteUpdatedAt = 0;
    uint32_t localVersion = 0;
    uint32_t remoteVersion = 0;
};

struct DirtySet {
    std::set<std::string> ids;
    int64_t maxSeq = 0;
};

namespace tables {

std::optional<SyncConfig> loadConfig(store::Database& db, const std::string& vaultId);
// Replaces the configuration (and its secrets, sealed under the account key),
// keeping nothing of the vault's earlier sync state.
void saveConfig(store::Database& db, const Session& s, const SyncConfig& config,
                const SyncSecretValues& secrets);
// Replaces only the secrets (a renewed access token).
void saveSecrets(store::Database& db, const Session& s, const std::string& vaultId,
                 const SyncSecretValues& secrets);
SyncSecretValues loadSecrets(store::Database& db, const Session& s, const std::string& vaultId);
// Drops the configuration and everything the engine kept for the vault.
void deleteConfig(store::Database& db, const std::string& vaultId);

SyncState loadState(store::Database& db, const std::string& vaultId);
void saveState(store::Database& db, const std::string& vaultId, const SyncState& state);

SeenIndex loadSeen(store::Database& db, const std::string& vaultId, const std::string& remoteVault);
// Records `lineage` as seen: the current lineage when it is that one (its
// generation and time only ever grow), else it becomes the current one and the
// one before retires.
void saveSeen(store::Database& db, const std::string& vaultId, const std::string& remoteVault,
              const Lineage& lineage, int64_t now);

std::map<std::string, SyncEntry> loadEntries(store::Database& db, const std::string& vaultId,
                                             const std::set<std::string>& ids);
std::vector<SyncEntry> loadShardEntries(store::Database& db, const std::string& vaultId,
                                        uint16_t shard);
void saveEntry(store::Database& db, const std::string& vaultId, const SyncEntry& entry);
// Forgets every entry's index part (a new index lineage), keeping what was agreed.
void clearIndexMirror(store::Database& db, const std::string& vaultId);
// Forgets the index and what was agreed: every item counts as new again.
void clearEntries(store::Database& db, const std::string& vaultId);

std::map<uint16_t, std::string> loadShards(store::Database& db, const std::string& vaultId);
void saveShards(store::Database& db, const std::string& vaultId,
                const std::map<uint16_t, std::string>& shards);

// item id -> attachment id -> hash of its file at the location
std::map<std::string, std::map<std::string, std::string>> loadAttachments(
    store::Database& db, const std::string& vaultId, const std::set<std::string>& itemIds);
void saveAttachments(store::Database& db, const std::string& vaultId, const std::string& itemId,
                     const std::map<std::string, std::string>& files);

std::vector<PendingConflict> loadConflicts(store::Database& db, const std::string& vaultId);
void saveConflicts(store::Database& db, const std::string& vaultId,
                   const std::vector<PendingConflict>& conflicts);

DirtySet loadDirty(store::Database& db, const std::string& vaultId);
// Marks every item of the vault as changed (a first sync, a republish).
void markAllDirty(store::Database& db, const std::string& vaultId);
// Drops the marks of these items up to `maxSeq`, and every mark of `ownWrites`
// (the engine's own writes inside this transaction).
void clearDirty(store::Database& db, const std::string& vaultId, const std::set<std::string>& ids,
                int64_t maxSeq, const std::set<std::string>& ownWrites);

}  // namespace tables

}  // namespace core::sync
