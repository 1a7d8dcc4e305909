#pragma once

// One sync run of one vault against one sync location.
//
// A run reads the key file and the index root (sync.manifest), fetches the
// index shards that changed since the last run, and compares, for the items
// changed here (sync_dirty) and those changed at the location, the content
// both sides last agreed on with each side's content now:
//
//   changed here only          upload (a new file, then the shard, then the
//                              manifest in one compare-and-swap)
//   changed there only         download and store; a file missing from the
//                              index (deleted elsewhere) moves the item to
//                              the trash here
//   changed on both sides      a conflict: "lww" keeps the later change and
//                              the other as an alternative version; "manual"
//                              leaves it pending until the user decides
//
// Nothing local changes before everything needed is fetched and checked, and
// everything local changes in one transaction after the location committed,
// so a run killed at any moment leaves both sides whole; the next run
// converges (a content digest tells an upload that did land from a change).
// A compare-and-swap lost to another device is retried; after three tries
// the run ends with the "remote manifest changed concurrently" warning and
// its changes wait for the next run.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/remote_format.h"
#include "vault_core/sync/sync_tables.h"
#include "vault_core/sync_stores/blob_store.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/schema/sync_types.h"

namespace core::sync {

using SyncLog = wire::schema::SyncLogDto<wire::schema::StdSide>;
using Decisions = std::vector<std::pair<std::string, std::string>>;

// The key file as read from a location, with its etag.
struct KeyFileRead {
    remote::KeyFile file;
    std::string etag;
};
std::optional<KeyFileRead> readKeyFile(BlobStore& store);
PortableKeys portableOf(const remote::KeyFileBody& body);
// Throws when the tag is missing or does not match under `accountKey`.
void verifyKeyFileTag(const crypto::SecretBytes& accountKey, const remote::KeyFile& file);

// Everything a location holds of one vault, opened (for adopting it).
struct RemoteSnapshot {
    std::optional<remote::Manifest> manifest;
    std::string manifestEtag;
    std::map<uint16_t, std::string> shards;  // shard -> hash
    std::vector<remote::IndexEntry> entries;
    std::vector<items::SyncedItem> items;
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> attachmentData;  // by item
    std::map<std::string, std::map<std::string, std::string>> attachmentHashes;         // by item
};
RemoteSnapshot fetchSnapshot(BlobStore& store, const remote::VaultSeal& seal);

// An item as a location holds it, and back (attachment file digests are left empty).
remote::ItemRecord recordOf(const items::SyncedItem& item);
items::SyncedItem syncedOf(const remote::ItemRecord& record);

// The keyed digest of an item's content as the location would hold it
// (`contentKey` is remote::contentKey of the vault key).
std::vector<uint8_t> localContentHash(const crypto::SecretBytes& contentKey,
                                      const items::SyncedItem& item);

// Why the index root `m` is older than what this device has seen of the vault
// at that location (an olderState error), or none. An index is taken when it
// is the lineage this device follows at the same or a later generation, or a
// lineage written after it (a republish); a lineage it saw replaced, or one
// written before the one it follows, is refused: a republish elsewhere writes
// its new lineage later than everything that device has seen.
std::optional<CoreError> olderThanSeen(const SeenIndex& seen, const remote::Manifest& m);

struct EngineHooks {
#ifdef TESSARO_TEST_HOOKS
    // Called at the stages of a run, for tests that kill or interfere.
    std::function<void(const char* stage)> stage;
#endif
};

class SyncEngine {
public:
    SyncEngine(Account& account, items::Items& items, BlobStore& store, SyncConfig config,
               EngineHooks hooks = {});

    // Runs once; failures throw CoreError and are recorded in the status.
    SyncLog run(const Decisions& decisions = {});

private:
    struct Keys;
    struct Attempt;
    struct Plan;

    Keys copyKeys();
    // Checks (and when needed publishes) the key file; true when the location
    // must be republished under new keys.
    bool checkKeyFile(Keys& keys, SyncState& state, const SeenIndex& seen);
    SeenIndex seenIndex(const Keys& keys, const SyncState& state);
    void publishKeyFile(const Keys& keys, const std::optional<KeyFileRead>& current,
                        SyncState& state);
    bool readRemote(const Keys& keys, const SyncState& state, const SeenIndex& seen, Attempt& a,
                    SyncLog& log);
    void plan(const Keys& keys, const Decisions& decisions, Attempt& a, SyncLog& log);
    void download(const Keys& keys, Attempt& a, SyncLog& log);
    void upload(const Keys& keys, Attempt& a, SyncLog& log);
    void commitRemote(const Keys& keys, Attempt& a);
    void commitLocal(const Keys& keys, Attempt& a, SyncState& state, SyncLog& log,
                     bool remoteCommitted);
    void collectGarbage(Attempt& a, bool sweepAll);
    void stage(const char* name);

    Account& _account;
    items::Items& _items;
    BlobStore& _store;
    SyncConfig _config;
    EngineHooks _hooks;
};

}  // namespace core::sync
