/*
 * Brings one vault on this device into step with its copy at a sync location, comparing the local
 * content, the remote index and the content both sides last agreed on. A run copies the keys,
 * checks or publishes the key file, then makes up to three attempts: read the index, plan an
 * action per item, download, upload, commit the manifest, record the outcome locally. Files go up
 * before the manifest that names them, and replaced files are removed only after both commits. An
 * Attempt holds what one pass learned; SyncState and the mirrored entries carry over between runs.
 */
#include "vault_core/sync/sync_engine.h"

#include <sodium.h>

#include <algorithm>
#include <set>

#include "vault_core/crypto/random.h"
#include "vault_core/sync_stores/sync_errors.h"

namespace core::sync {

using store::Database;

namespace {

// Bounds two separate loops: publishing the key file in checkKeyFile and the whole read-to-commit
// pass in run. Losses one and two start over; the third gives up.
constexpr int kAttempts = 3;
// A device whose clock runs this far ahead wins every conflict it is in.
constexpr int64_t kClockSkewMs = int64_t{10} * 60 * 1000;
// Goes into the log when the last attempt also loses its race. The run then returns normally
// instead of throwing, since the local changes stay marked for the next one.
constexpr const char* kDeferredWarning =
    "remote manifest changed concurrently: another device was syncing at the same moment; your "
    "changes go up on the next sync";

// The attempt lost a race with another device's commit; start again.
struct RetryAttempt {};

std::string failureText(const CoreError& e) {
    std::string text = describe(e);
    // The screens look for these words, which the error's own text lacks.
    if (e.kind() == CoreError::Kind::remoteIndexLost)
        text += ": remote index is gone";
    return text;
}

// e.hash must be set, as it is dereferenced unchecked; the other mirrored fields fall back to
// empty or 0.
remote::IndexEntry entryOf(const SyncEntry& e) {
    return {e.itemId, *e.hash, e.contentHash.value_or(std::vector<uint8_t>{}),
            e.version.value_or(0), e.updatedAt.value_or(0)};
}

// Overwrites only the fields that mirror the location's index entry, and clears all four when the
// location has none. syncedHash stays as it is: it records what both sides agreed on, which
// commitLocal decides separately.
void setMirror(SyncEntry& e, const std::optional<remote::IndexEntry>& r) {
    if (r) {
        e.hash = r->hash;
        e.contentHash = r->contentHash;
        e.version = r->version;
        e.updatedAt = r->updatedAt;
    } else {
        e.hash.reset();
        e.contentHash.reset();
        e.version.reset();
        e.updatedAt.reset();
    }
}

std::string shortId(const std::string& indexId) {
    return indexId.substr(0, 8);
}

}  // namespace

// Returns the error rather than throwing it, so the caller decides. The retired list is asked
// first, as it holds whatever the generation or time says. Within one index only the generation
// counts: after generation 7, a manifest with 5 is refused, while 7 again passes because it is
// simply unchanged.
std::optional<CoreError> olderThanSeen(const SeenIndex& seen, const remote::Manifest& m) {
    if (seen.retired.contains(m.indexId)) {
        return errors::olderState("index " + shortId(m.indexId) +
                                  " is one this device saw replaced by a later one");
    }
    // With no history, or with a manifest under newer keys than those seen, there is nothing to
    // measure against, so generation and time are not looked at.
    if (!seen.current || seen.current->keyGeneration < m.keyGeneration)
        return std::nullopt;
    const Lineage& c = *seen.current;
    if (c.keyGeneration > m.keyGeneration) {
        return errors::olderState("its keys are older than the ones this device has synced with");
    }
    if (m.indexId == c.indexId) {
        if (m.generation < c.generation) {
            return errors::olderState("generation " + std::to_string(m.generation) + " of index " +
                                      shortId(m.indexId) + ", after generation " +
                                      std::to_string(c.generation));
        }
        return std::nullopt;
    }
    // Another lineage: a republish made after everything this device has seen, or an
    // index from before the one it follows.
    if (m.writtenAt <= c.writtenAt) {
        // An equal time is refused too. That is why upload dates a fresh index at least 1 ms after
        // the latest one it knows of.
        return errors::olderState("index " + shortId(m.indexId) + " was written before index " +
                                  shortId(c.indexId) + " that this device follows");
    }
    return std::nullopt;
}

// The attachment hashes are left empty, because a local item does not know its sealed files.
// upload fills them in before sealing; for the content digest they make no difference.
remote::ItemRecord recordOf(const items::SyncedItem& item) {
    const items::ItemRow& r = item.row;
    remote::ItemRecord out;
    out.itemId = r.id;
    out.version = r.version;
    out.createdAt = r.createdAt;
    out.updatedAt = r.updatedAt;
    out.archivedAt = r.archivedAt;
    out.deletedAt = r.deletedAt;
    out.favorite = r.favorite;
    out.watchtowerIgnored = r.watchtowerIgnored;
    out.aiReadable = r.aiReadable;
    out.aiUseOnly = r.aiUseOnly;
    out.head = item.head;
    out.body = item.body;
    for (const auto& a : item.attachments)
        out.attachments.push_back({a.id, a.fileName, a.mimeType, a.size, a.createdAt, {}});
    return out;
}

items::SyncedItem syncedOf(const remote::ItemRecord& record) {
    items::SyncedItem out;
    items::ItemRow& r = out.row;
    r.id = record.itemId;
    r.version = record.version;
    r.createdAt = record.createdAt;
    r.updatedAt = record.updatedAt;
    r.archivedAt = record.archivedAt;
    r.deletedAt = record.deletedAt;
    r.favorite = record.favorite;
    r.watchtowerIgnored = record.watchtowerIgnored;
    r.aiReadable = record.aiReadable;
    // Use-only holds only for an item that is readable at all, so a record with aiReadable false
    // and aiUseOnly true is stored here with both false.
    r.aiUseOnly = record.aiReadable && record.aiUseOnly;
    out.head = record.head;
    out.body = record.body;
    for (const auto& a : record.attachments)
        out.attachments.push_back({a.id, a.fileName, a.mimeType, a.size, a.createdAt});
    return out;
}

// ------------------------------------------------------------- key file

std::optional<KeyFileRead> readKeyFile(BlobStore& store) {
    // A missing file gives nullopt and a malformed one throws, so a location not yet set up is
    // never confused with a damaged one. The etag travels with the content, so that a later
    // publish replaces exactly the file that was judged here.
    auto blob = store.get(remote::kKeyFileName);
    if (!blob)
        return std::nullopt;
    return KeyFileRead{remote::decodeKeyFile(blob->data), blob->etag};
}

PortableKeys portableOf(const remote::KeyFileBody& body) {
    return {body.accountId,
            body.keyGeneration,
            {body.kdf.algorithm, body.kdf.opsLimit, body.kdf.memLimit},
            body.kdfSalt,
            body.passwordWrap,
            body.fingerprint};
}

// Needs the account key of the same generation the file was tagged under. The sizes are compared
// first because sodium_memcmp reads expected.size() bytes from both buffers; a shorter tag would
// be read past its end.
void verifyKeyFileTag(const crypto::SecretBytes& accountKey, const remote::KeyFile& file) {
    if (!file.tag)
        throw errors::keyFileUntagged();
    const auto expected = remote::keyFileTag(accountKey, file.body);
    if (file.tag->size() != expected.size() ||
        sodium_memcmp(file.tag->data(), expected.data(), expected.size()) != 0) {
        throw errors::keyFileChanged();
    }
}

// Goes through recordOf so that a local item is digested in the same form as a downloaded record.
// The two digests can then be compared directly, which the whole plan depends on.
std::vector<uint8_t> localContentHash(const crypto::SecretBytes& contentKey,
                                      const items::SyncedItem& item) {
    return remote::contentHash(contentKey, recordOf(item));
}

// ------------------------------------------------------------- snapshot

RemoteSnapshot fetchSnapshot(BlobStore& store, const remote::VaultSeal& seal) {
    // Reads the complete vault from the location without using the local mirror, following the
    // chain from manifest to shards, items and attachments. Each step takes the expected digest
    // from the level above. A location without a manifest gives an empty snapshot; a broken link
    // throws instead of returning a partial one.
    RemoteSnapshot snap;
    auto manifest = store.get(remote::manifestName(seal.vaultUuid));
    if (!manifest)
        return snap;
    snap.manifest = remote::openManifest(seal, manifest->data);
    snap.manifestEtag = manifest->etag;
    std::vector<std::string> names;
    for (const auto& ref : snap.manifest->shards) {
        snap.shards.emplace(ref.shard, ref.hash);
        names.push_back(remote::shardName(seal.vaultUuid, ref.shard, ref.hash));
    }
    // The results are matched to their requests by position, so getMany has to answer in the order
    // of names, with an empty slot for a missing file. The item and attachment rounds below rely
    // on the same.
    const auto shards = store.getMany(names);
    for (size_t i = 0; i < shards.size(); ++i) {
        const auto& ref = snap.manifest->shards[i];
        if (!shards[i] || remote::hashOf(shards[i]->data) != ref.hash)
            remote::throwIntegrity("part " + std::to_string(ref.shard) + " of the index");
        auto shard = remote::openShard(seal, ref.shard, shards[i]->data);
        for (auto& e : shard.entries)
            snap.entries.push_back(std::move(e));
    }
    names.clear();
    for (const auto& e : snap.entries)
        names.push_back(remote::itemName(seal.vaultUuid, e.itemId, e.hash));
    const auto contentKey = remote::contentKey(seal.vaultKey);
    const auto files = store.getMany(names);
    std::vector<std::string> attachmentNames;
    std::vector<std::pair<std::string, std::string>> attachmentOwners;  // item, attachment
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& e = snap.entries[i];
        if (!files[i] || remote::hashOf(files[i]->data) != e.hash)
            remote::throwIntegrity("the file of item " + e.itemId);
        const auto record = remote::openItem(seal, e.itemId, files[i]->data);
        // The file digest proves which bytes were fetched; this one proves that the opened content
        // is what the index entry says. The plan compares index entries without opening items, so
        // the two must agree.
        if (remote::contentHash(contentKey, record) != e.contentHash)
            remote::throwIntegrity("the file of item " + e.itemId);
        for (const auto& a : record.attachments) {
            attachmentNames.push_back(remote::attachmentName(seal.vaultUuid, a.id, a.hash));
            attachmentOwners.emplace_back(e.itemId, a.id);
            snap.attachmentHashes[e.itemId][a.id] = a.hash;
        }
        snap.items.push_back(syncedOf(record));
    }
    const auto attachments = store.getMany(attachmentNames);
    for (size_t i = 0; i < attachments.size(); ++i) {
        const auto& [itemId, attachmentId] = attachmentOwners[i];
        const std::string& hash = snap.attachmentHashes[itemId][attachmentId];
        if (!attachments[i] || remote::hashOf(attachments[i]->data) != hash)
            remote::throwIntegrity("attachment " + attachmentId);
        auto file = remote::openAttachment(seal, attachmentId, attachments[i]->data);
        // openAttachment is given only the attachment's id, so the owner is checked here.
        // Otherwise an attachment could end up under an item it was not sealed for.
        if (file.itemId != itemId)
            remote::throwIntegrity("attachment " + attachmentId);
        snap.attachmentData[itemId][attachmentId] = std::move(file.data);
    }
    return snap;
}

// ----------------------------------------------------------------- engine

struct SyncEngine::Keys {
    std::string accountId;
    uint64_t generation = 0;
    crypto::SecretBytes accountKey;
    crypto::SecretBytes vaultKey;
    // Derived from vaultKey once in copyKeys and used for all digests of the run.
    crypto::SecretBytes contentKey;
    std::string vaultUuid;

    // The seal holds a reference to vaultKey, not a copy, so these Keys must outlive it. It also
    // takes vaultUuid as it is now: call it after checkKeyFile, which may change the id.
    remote::VaultSeal seal() const { return {vaultKey, accountId, vaultUuid, generation}; }
};

// One item's three-way comparison and what came of it. plan fills in both sides and the action,
// download and upload add files or mark a failure, and commitLocal turns the result into rows.
struct SyncEngine::Plan {
    // settle moves no content and only records the agreement. removeRemote drops the entry from
    // the index, while trashLocal sets deletedAt instead of erasing the item. pending leaves both
    // sides untouched until somebody decides.
    enum class Action { settle, upload, removeRemote, download, trashLocal, pending };

    std::string id;
    std::optional<items::SyncedItem> local;
    std::optional<std::vector<uint8_t>> localHash;
    std::optional<remote::IndexEntry> remote;
    // The stored row: syncedHash is the common base of the comparison, and the other fields mirror
    // the location's index entry as last recorded.
    SyncEntry entry;
    Action action = Action::settle;
    // What both sides agree on once the action is done.
    std::optional<std::vector<uint8_t>> agreed;
    bool conflict = false;
    // Passed on as previousLost, so the store learns that the local copy it replaces was the
    // losing side of a conflict and not just an older version.
    bool remoteWon = false;
    bool autoResolved = false;
    // The item could not be handled this time. It gets no new syncedHash and stays marked for the
    // next run, while the other items go on.
    bool failed = false;
    std::optional<remote::ItemRecord> record;  // downloaded
    std::map<std::string, std::vector<uint8_t>> attachmentData;
    std::map<std::string, std::string> attachmentHashes;  // of the record stored at the location
    // Set once the item's file is sealed and queued; the shard gets this entry, and commitLocal
    // mirrors it after the commit.
    std::optional<remote::IndexEntry> uploaded;
    std::vector<std::string> replacedAttachments;  // files of attachments the upload dropped
};

// Everything learned in one pass. run makes a new one per attempt, so nothing read before a lost
// race can leak into the next comparison.
struct SyncEngine::Attempt {
    std::optional<remote::Manifest> manifest;
    std::optional<std::string> manifestEtag;
    // The time of the manifest a republish replaces, when it opens under these keys, and the
    // latest one this device has seen.
    std::optional<int64_t> replacedWrittenAt;
    std::optional<int64_t> seenWrittenAt;
    bool republish = false;
    bool newLineage = false;
    std::map<uint16_t, std::string> shardHashes;  // of the manifest read
    // Holds only the shards whose hash differs from the one recorded locally. For a shard that is
    // in shardHashes but not here, the local mirror is current.
    std::map<uint16_t, std::vector<remote::IndexEntry>> fetched;
    std::set<uint16_t> gone;  // shards this device knew that the index no longer has
    DirtySet dirty;
    std::map<std::string, Plan> plans;
    bool planned = false;
    // Set once the location committed.
    std::optional<remote::Manifest> committed;
    std::string committedEtag;
    std::map<uint16_t, std::string> newShardHashes;
    std::vector<std::string> garbage;
};

SyncEngine::SyncEngine(Account& account, items::Items& items, BlobStore& store, SyncConfig config,
                       EngineHooks hooks)
    : _account(account),
      _items(items),
      _store(store),
      _config(std::move(config)),
      _hooks(std::move(hooks)) {}

void SyncEngine::stage([[maybe_unused]] const char* name) {
#ifdef TESSARO_TEST_HOOKS
    // Without the test macro the body is empty, hence the maybe_unused on the parameter.
    if (_hooks.stage)
        _hooks.stage(name);
#endif
}

// The keys are copied inside the session callback, so the rest of the run works with one
// generation of them and need not hold the session during network calls.
SyncEngine::Keys SyncEngine::copyKeys() {
    return _account.withSession([&](const Session& s) {
        Keys k;
        k.accountId = s.accountId();
        k.generation = s.keyGeneration();
        k.accountKey = crypto::SecretBytes::copyOf(s.accountKey().span());
        k.vaultKey = crypto::SecretBytes::copyOf(s.vaultKey(_config.vaultId).span());
        k.contentKey = remote::contentKey(k.vaultKey);
        k.vaultUuid = _config.remoteVault;
        return k;
    });
}

// Builds the whole file anew from the account's current keys and replaces the one that was read.
// If another device wrote in between, the put throws PreconditionFailed, and checkKeyFile reads
// the file again and judges it afresh.
void SyncEngine::publishKeyFile(const Keys& keys, const std::optional<KeyFileRead>& current,
                                SyncState& state) {
    const PortableKeys local = _account.portableKeys();
    remote::KeyFile file;
    remote::KeyFileBody& body = file.body;
    body.accountId = local.accountId;
    body.keyGeneration = local.keyGeneration;
    body.kdf = {local.kdf.algorithm, local.kdf.opsLimit, local.kdf.memLimit};
    body.kdfSalt = local.kdfSalt;
    body.passwordWrap = local.passwordWrap;
    body.passwordSetAt = _account.now();
    body.fingerprint = local.fingerprint;
    // The other vaults of the account stay, as long as they are under these keys.
    if (current && current->file.body.keyGeneration == local.keyGeneration) {
        // This vault's old record is left out because a newly wrapped one is added below; keeping
        // it would list the vault twice.
        for (const auto& v : current->file.body.vaults) {
            if (v.vaultUuid != keys.vaultUuid)
                body.vaults.push_back(v);
        }
    }
    // The vault id stands in as the name if the vault is not found in the list.
    std::string name = _config.vaultId;
    for (const auto& v : _account.listVaults()) {
        if (v.id == _config.vaultId)
            name = v.name;
    }
    body.vaults.push_back(remote::wrapVaultKey(keys.accountKey, keys.accountId, keys.generation,
                                               keys.vaultUuid, keys.vaultKey, name));
    // The tag covers the body, so it is computed last; a change to the body after this line would
    // make other devices reject the file.
    file.tag = remote::keyFileTag(keys.accountKey, body);
    _store.put(remote::kKeyFileName, remote::encodeKeyFile(file),
               current ? Precondition::matches(current->etag) : Precondition::absent());
    // Set only after the put succeeded. After a lost race the old value remains, so a changed
    // master password is still noticed on the next try.
    state.publishedWrap = local.passwordWrap;
}

// The lineage built from the plain state gets write time 0, as the real time is unknown. An index
// with another id and any positive time therefore passes as later, while a lower generation of the
// same index is still refused.
SeenIndex SyncEngine::seenIndex(const Keys& keys, const SyncState& state) {
    SeenIndex seen = _account.store().read(
        [&](Database& db) { return tables::loadSeen(db, _config.vaultId, keys.vaultUuid); });
    // A device that synced before it kept lineages knows the index it follows.
    if (!seen.current && state.indexId && state.generation)
        seen.current = Lineage{*state.indexId, keys.generation, *state.generation, 0};
    return seen;
}

// Settles that the location belongs to this account, with the same keys and this vault, before any
// sealed file is read. Returns true only when rotated keys were just published, which obliges the
// caller to republish the index. It may change keys.vaultUuid, so whatever was loaded under the
// old id must be loaded again.
bool SyncEngine::checkKeyFile(Keys& keys, SyncState& state, const SeenIndex& seen) {
    for (int attempt = 1;; ++attempt) {
        try {
            const auto current = readKeyFile(_store);
            const PortableKeys local = _account.portableKeys();
            // A missing key file is normal only at a first sync. If the state already has a
            // generation, something was there before, and publishing a new file would hide the
            // loss.
            if (!current) {
                if (_config.provider == kLan)
                    throw errors::lanNotPublished();
                if (state.generation)
                    throw CoreError::remoteIndexLost(*state.generation);
                publishKeyFile(keys, current, state);
                return false;
            }
            const auto& body = current->file.body;
            if (body.accountId != keys.accountId)
                throw CoreError::foreignVault();
            if (body.keyGeneration > keys.generation)
                throw errors::vaultRekeyed();
            if (body.keyGeneration < keys.generation) {
                // A key file older than the keys this device has already synced with there
                // is one put back, not a rotation still to publish.
                if (seen.current && seen.current->keyGeneration >= keys.generation)
                    throw errors::olderState(
                        "its key file is older than the keys this device "
                        "has synced with there");
                // The keys were rotated here: everything goes up again under the new ones.
                publishKeyFile(keys, current, state);
                // The location now has new keys but still an index under the old ones; the true
                // result makes run replace it.
                return true;
            }
            // The tag is made with the account key, so it means something only after the account
            // id and key generation were found equal. Nothing in the vault list is used before
            // this check.
            verifyKeyFileTag(keys.accountKey, current->file);
            auto mine = std::find_if(body.vaults.begin(), body.vaults.end(),
                                     [&](const auto& v) { return v.vaultUuid == keys.vaultUuid; });
            if (mine == body.vaults.end()) {
                // This vault may be there already under the id another set-up gave it:
                // the same key is the same vault.
                mine = std::find_if(body.vaults.begin(), body.vaults.end(), [&](const auto& v) {
                    const auto key = remote::openVaultKey(keys.accountKey, body, v);
                    return crypto::constantTimeEqual(key.span(), keys.vaultKey.span());
                });
                if (mine != body.vaults.end()) {
                    // The id is changed in the run's keys, the engine's config and the stored
                    // config together. If only one changed, file names and the local tables would
                    // refer to different vault folders.
                    keys.vaultUuid = mine->vaultUuid;
                    _config.remoteVault = mine->vaultUuid;
                    _account.store().write([&](Database& db) {
                        db.run("UPDATE sync_config SET remote_vault = ? WHERE vault_id = ?",
                               _config.remoteVault, _config.vaultId);
                    });
                }
            }
            if (mine == body.vaults.end()) {
                publishKeyFile(keys, current, state);
                return false;
            }
            // A record with this vault's id but another key cannot be this vault; going on would
            // mean reading and writing files that the other devices cannot open.
            const auto key = remote::openVaultKey(keys.accountKey, body, *mine);
            if (!crypto::constantTimeEqual(key.span(), keys.vaultKey.span()))
                throw errors::keyFileChanged();
            // The wrap is unknown after a first join or an older state, so it is only noted. From
            // then on a difference from the local wrap means the password was changed here.
            if (!state.publishedWrap) {
                state.publishedWrap = local.passwordWrap;
            } else if (*state.publishedWrap != local.passwordWrap) {
                // The master password changed here: a new device joins with the new one.
                publishKeyFile(keys, current, state);
            }
            return false;
        } catch (const PreconditionFailed&) {
            if (attempt == kAttempts)
                throw CoreError::syncConflict();
        }
    }
}

// Fills the attempt with the location's current state and fetches only shards that differ from the
// local record. With one shard of 256 changed, it reads the manifest and that one shard. Three
// cases leave early or differ: no manifest yet, a republish that does not read the old index, and
// a new lineage for which the local record is worthless.
bool SyncEngine::readRemote(const Keys& keys, const SyncState& state, const SeenIndex& seen,
                            Attempt& a, SyncLog& log) {
    const auto seal = keys.seal();
    a.republish = state.republish;
    auto blob = _store.get(remote::manifestName(keys.vaultUuid));
    if (!blob) {
        // Without a manifest this is a first sync, unless an earlier run recorded a generation.
        // During a republish the absence is fine, since everything is written anew.
        if (!state.republish && state.generation)
            throw CoreError::remoteIndexLost(*state.generation);
        return true;
    }
    a.manifestEtag = blob->etag;
    // A republished index replaces whatever is there (it may be under keys
    // this device no longer has).
    if (a.republish) {
        try {
            // Only the time is taken from the old manifest; upload dates the new index after it.
            a.replacedWrittenAt = remote::openManifest(seal, blob->data).writtenAt;
        } catch (const CoreError&) {
            // Under other keys or damaged: it is replaced all the same.
        }
        return true;
    }
    a.manifest = remote::openManifest(seal, blob->data);
    const auto& m = *a.manifest;
    if (auto older = olderThanSeen(seen, m))
        throw *older;
    // Times are in milliseconds. A manifest 25 minutes ahead is 1500000 over the local time, above
    // the limit of 600000, and the warning says 25; one exactly 10 minutes ahead gives none. The
    // sync goes on either way.
    if (m.writtenAt > _account.now() + kClockSkewMs) {
        log.warnings.push_back("another device's clock runs " +
                               std::to_string((m.writtenAt - _account.now()) / 60000) +
                               " minutes ahead of this one; set the clocks right so that the "
                               "later change wins a conflict");
    }
    // Stays false on a first sync, where no index id is recorded. With a new lineage the known
    // shards are taken as empty, so all of them are fetched.
    a.newLineage = state.indexId && *state.indexId != m.indexId;
    const auto known =
        a.newLineage ? std::map<uint16_t, std::string>{} : _account.store().read([&](Database& db) {
            return tables::loadShards(db, _config.vaultId);
        });
    std::vector<std::string> names;
    std::vector<const remote::ShardRef*> refs;
    for (const auto& ref : m.shards) {
        a.shardHashes[ref.shard] = ref.hash;
        const auto k = known.find(ref.shard);
        if (k == known.end() || k->second != ref.hash) {
            names.push_back(remote::shardName(keys.vaultUuid, ref.shard, ref.hash));
            // Points into a.manifest, which must stay unchanged until the shards have been opened
            // below.
            refs.push_back(&ref);
        }
    }
    // A shard whose last entry was removed disappears from the manifest. plan needs to know, since
    // those items are gone at the location although no shard was fetched for them.
    for (const auto& [shard, hash] : known) {
        if (!a.shardHashes.contains(shard))
            a.gone.insert(shard);
    }
    const auto shards = _store.getMany(names);
    for (size_t i = 0; i < shards.size(); ++i) {
        // Replaced by a newer commit since the manifest was read.
        if (!shards[i])
            throw RetryAttempt{};
        // A missing file can be a race, but a file that is there with other bytes cannot, as names
        // carry the digest. So this fails instead of retrying.
        if (remote::hashOf(shards[i]->data) != refs[i]->hash)
            remote::throwIntegrity("part " + std::to_string(refs[i]->shard) + " of the index");
        a.fetched[refs[i]->shard] =
            remote::openShard(seal, refs[i]->shard, shards[i]->data).entries;
    }
    return true;
}

// Collects the items that may differ, then compares local digest, remote digest and last agreed
// digest for each. Nothing is written here or at the location; an item outside the candidates is
// left alone, so every source of change has to feed that set.
void SyncEngine::plan(const Keys& keys, const Decisions& decisions, Attempt& a, SyncLog& log) {
    const std::string& vault = _config.vaultId;
    std::set<std::string> candidates;
    std::map<std::string, remote::IndexEntry> remoteNow;  // entries of the fetched shards
    std::set<std::string> remoteGone;                     // in a fetched or gone shard, no more
    std::vector<PendingConflict> pending;
    std::map<std::string, SyncEntry> entries;
    _account.store().read([&](Database& db) {
        a.dirty = tables::loadDirty(db, vault);
        candidates = a.dirty.ids;
        for (const auto& c : tables::loadConflicts(db, vault))
            candidates.insert(c.itemId);
        for (const auto& [id, choice] : decisions)
            candidates.insert(id);
        for (const auto& [shard, fresh] : a.fetched) {
            std::map<std::string, std::string> before;
            if (!a.newLineage) {
                // before starts as the old content of the shard and loses each id the new content
                // still has. What remains at the end was removed at the location.
                for (const auto& e : tables::loadShardEntries(db, vault, shard))
                    before.emplace(e.itemId, *e.hash);
            }
            for (const auto& e : fresh) {
                remoteNow.emplace(e.itemId, e);
                const auto b = before.find(e.itemId);
                if (b == before.end() || b->second != e.hash)
                    candidates.insert(e.itemId);
                if (b != before.end())
                    before.erase(b);
            }
            for (const auto& [id, hash] : before) {
                remoteGone.insert(id);
                candidates.insert(id);
            }
        }
        if (a.newLineage) {
            // Another device republished the index: what it no longer lists is gone there.
            auto q = db.query(
                "SELECT item_id FROM sync_entries WHERE vault_id = ? AND blob IS NOT NULL", vault);
            while (q.step()) {
                const std::string id = q.text(0);
                if (!remoteNow.contains(id)) {
                    remoteGone.insert(id);
                    candidates.insert(id);
                }
            }
        }
        for (uint16_t shard : a.gone) {
            for (const auto& e : tables::loadShardEntries(db, vault, shard)) {
                remoteGone.insert(e.itemId);
                candidates.insert(e.itemId);
            }
        }
        // Every item with a stored entry is looked at again, because the new index is built from
        // the plans alone and starts empty.
        if (a.republish) {
            auto q = db.query("SELECT item_id FROM sync_entries WHERE vault_id = ?", vault);
            while (q.step())
                candidates.insert(q.text(0));
        }
        entries = tables::loadEntries(db, vault, candidates);
    });
    std::map<std::string, std::string> decided(decisions.begin(), decisions.end());
    for (const auto& [id, choice] : decided) {
        if (choice != "local" && choice != "remote") {
            throw CoreError::invalidInput("a conflict decision is \"local\" or \"remote\", not \"" +
                                          choice + "\"");
        }
    }
    std::map<std::string, items::SyncedItem> locals;
    for (auto& item : _items.sync().syncedItems(vault, {candidates.begin(), candidates.end()}))
        locals.emplace(item.row.id, std::move(item));

    const bool lww = _config.conflictStrategy == "lww";
    for (const auto& id : candidates) {
        // An id that is not UUID-like gets no plan, so it never becomes part of a file name or a
        // local write.
        if (!remote::isValidId(id))
            continue;
        Plan p;
        p.id = id;
        if (auto l = locals.find(id); l != locals.end()) {
            p.local = std::move(l->second);
            p.localHash = localContentHash(keys.contentKey, *p.local);
        }
        if (auto e = entries.find(id); e != entries.end())
            p.entry = e->second;
        p.entry.itemId = id;
        if (a.republish) {
            // Remote and base are both forgotten. An item held here then counts as changed only
            // locally and is uploaded; one without a local copy settles and does not appear in the
            // new index.
            p.remote.reset();
            p.entry.syncedHash.reset();
        } else if (auto r = remoteNow.find(id); r != remoteNow.end()) {
            p.remote = r->second;
        } else if (!remoteGone.contains(id) && !a.newLineage && p.entry.hash) {
            // The item's shard was not fetched, so it is unchanged and the mirrored entry is still
            // what the location holds.
            p.remote = entryOf(p.entry);
        }
        const auto& S = p.entry.syncedHash;
        const std::optional<std::vector<uint8_t>> R =
            p.remote ? std::optional(p.remote->contentHash) : std::nullopt;
        // An absent side is nullopt and compares like any other value. With base X: local Y and
        // remote X gives an upload, local X and remote Y a download, local X and nothing remote a
        // move to the trash here.
        const bool localChanged = p.localHash != S;
        const bool remoteChanged = R != S;
        using A = Plan::Action;
        if (!localChanged && !remoteChanged) {
            p.action = A::settle;
            p.agreed = S;
        } else if (!remoteChanged) {
            p.action = p.local ? A::upload : (p.remote ? A::removeRemote : A::settle);
        } else if (!localChanged) {
            if (p.remote) {
                p.action = A::download;
            } else if (p.local && !p.local->row.deletedAt) {
                // An item that vanished from the index is put in the trash here and not erased, so
                // it can still be recovered. If it is in the trash already, the present content is
                // simply accepted as agreed.
                p.action = A::trashLocal;
            } else {
                p.action = A::settle;
                p.agreed = p.localHash;
            }
        } else if (p.localHash && R && *p.localHash == *R) {
            // Both sides made the same change. This also covers a run that stopped after the
            // remote commit and before the local one: the next run finds equal digests and only
            // records them.
            p.action = A::settle;
            p.agreed = R;
        } else if (!p.local) {
            // Deleted here, changed there: the change comes back rather than be lost.
            p.action = A::download;
        } else if (!p.remote) {
            // Changed here, removed there: the local change goes up again and outlives the
            // removal.
            p.action = A::upload;
        } else {
            p.conflict = true;
            std::optional<bool> localWins;
            // An explicit decision goes before the automatic rule and is not counted as
            // automatically resolved.
            if (auto d = decided.find(id); d != decided.end()) {
                localWins = d->second == "local";
            } else if (lww) {
                const auto& l = p.local->row;
                const auto& r = *p.remote;
                // Later time wins, then higher version, then the greater digest. Times 2000 and
                // 1500 decide at once; with 2000 on both sides, versions 3 here and 4 there let
                // the remote win. Equal digests were settled above, so there is always a winner,
                // and another device comparing the same two copies picks the same one.
                localWins = l.updatedAt != r.updatedAt ? l.updatedAt > r.updatedAt
                            : l.version != r.version   ? l.version > r.version
                                                       : *p.localHash > r.contentHash;
                p.autoResolved = true;
            }
            if (!localWins) {
                p.action = A::pending;
                pending.push_back({id, p.local->row.updatedAt, p.remote->updatedAt,
                                   p.local->row.version, p.remote->version});
            } else {
                p.action = *localWins ? A::upload : A::download;
                p.remoteWon = !*localWins;
            }
        }
        a.plans.emplace(id, std::move(p));
    }
    for (const auto& c : pending) {
        const auto& local = *a.plans.at(c.itemId).local;
        log.conflicts.push_back({c.itemId, local.head.title, c.localUpdatedAt, c.remoteUpdatedAt,
                                 c.localVersion, c.remoteVersion});
    }
    a.planned = true;
}

// Gets the files for planned downloads, checked in the same order as in fetchSnapshot. Here a bad
// file fails only its own item: the run goes on with a warning, and nothing is written locally
// yet.
void SyncEngine::download(const Keys& keys, Attempt& a, SyncLog& log) {
    const auto seal = keys.seal();
    std::vector<Plan*> wanted;
    std::vector<std::string> names;
    for (auto& [id, p] : a.plans) {
        // Where the local side won a conflict, the losing remote version is fetched as well, so
        // that commitLocal can keep it as an alternative once the upload stands.
        const bool alternative = p.conflict && p.action == Plan::Action::upload;
        if (p.action == Plan::Action::download || alternative) {
            wanted.push_back(&p);
            names.push_back(remote::itemName(keys.vaultUuid, id, p.remote->hash));
        }
    }
    // The record is dropped as well, because it may already be set when one of its attachments
    // fails; an item must not be stored without them.
    auto fail = [&](Plan& p, const std::string& why) {
        log.warnings.push_back("download " + p.id + ": " + why);
        p.failed = true;
        p.record.reset();
    };
    const auto files = _store.getMany(names);
    std::vector<std::string> attachmentNames;
    std::vector<std::pair<Plan*, std::string>> attachmentOwners;
    for (size_t i = 0; i < files.size(); ++i) {
        Plan& p = *wanted[i];
        try {
            if (!files[i]) {
                fail(p, "the file is missing at the sync location; it is fetched again next time");
                continue;
            }
            if (remote::hashOf(files[i]->data) != p.remote->hash)
                remote::throwIntegrity("the file of item " + p.id);
            auto record = remote::openItem(seal, p.id, files[i]->data);
            if (remote::contentHash(keys.contentKey, record) != p.remote->contentHash)
                remote::throwIntegrity("the file of item " + p.id);
            // Attachments the local item already has, by id, are not fetched again; only their
            // hashes are noted.
            std::set<std::string> held;
            if (p.local) {
                for (const auto& att : p.local->attachments)
                    held.insert(att.id);
            }
            for (const auto& att : record.attachments) {
                p.attachmentHashes[att.id] = att.hash;
                if (p.action == Plan::Action::download && !held.contains(att.id)) {
                    attachmentNames.push_back(
                        remote::attachmentName(keys.vaultUuid, att.id, att.hash));
                    attachmentOwners.emplace_back(&p, att.id);
                }
            }
            p.record = std::move(record);
        } catch (const CoreError& e) {
            fail(p, e.message());
        }
    }
    const auto attachments = _store.getMany(attachmentNames);
    for (size_t i = 0; i < attachments.size(); ++i) {
        Plan& p = *attachmentOwners[i].first;
        const std::string& attachmentId = attachmentOwners[i].second;
        if (p.failed)
            continue;
        try {
            if (!attachments[i]) {
                fail(p, "attachment " + attachmentId + " is missing at the sync location");
                continue;
            }
            if (remote::hashOf(attachments[i]->data) != p.attachmentHashes.at(attachmentId))
                remote::throwIntegrity("attachment " + attachmentId);
            auto file = remote::openAttachment(seal, attachmentId, attachments[i]->data);
            if (file.itemId != p.id)
                remote::throwIntegrity("attachment " + attachmentId);
            p.attachmentData[attachmentId] = std::move(file.data);
        } catch (const CoreError& e) {
            fail(p, e.message());
        }
    }
    for (Plan* p : wanted) {
        // A conflict whose other side cannot be read is not decided this time.
        if (p->failed && p->conflict)
            p->action = Plan::Action::pending;
    }
}

// Works from the leaves to the root, because each level carries the digests of the one below:
// attachments, then items, then shards, then the manifest. The manifest is only prepared here;
// commitRemote puts it.
void SyncEngine::upload(const Keys& keys, Attempt& a, SyncLog& log) {
    const auto seal = keys.seal();
    const std::string& vault = _config.vaultId;
    std::set<std::string> uploading;
    for (const auto& [id, p] : a.plans) {
        if (p.action == Plan::Action::upload)
            uploading.insert(id);
    }
    const auto known = _account.store().read(
        [&](Database& db) { return tables::loadAttachments(db, vault, uploading); });
    std::vector<NamedData> files;
    for (const auto& id : uploading) {
        Plan& p = a.plans.at(id);
        try {
            remote::ItemRecord record = recordOf(*p.local);
            const auto held = known.find(id);
            for (auto& att : record.attachments) {
                // The file of this attachment is already recorded for the location, so its hash is
                // reused and the data is neither read nor sealed again.
                if (held != known.end() && held->second.contains(att.id)) {
                    att.hash = held->second.at(att.id);
                } else {
                    auto data = _items.attachments().readAttachment(id, att.id, vault);
                    auto sealedFile = remote::sealAttachment(seal, {id, att.id, std::move(data)});
                    att.hash = remote::hashOf(sealedFile);
                    files.push_back({remote::attachmentName(keys.vaultUuid, att.id, att.hash),
                                     std::move(sealedFile)});
                }
                p.attachmentHashes[att.id] = att.hash;
            }
            auto sealedItem = remote::sealItem(seal, record);
            const std::string hash = remote::hashOf(sealedItem);
            files.push_back({remote::itemName(keys.vaultUuid, id, hash), std::move(sealedItem)});
            p.uploaded = remote::IndexEntry{id, hash, *p.localHash, p.local->row.version,
                                            p.local->row.updatedAt};
            if (held != known.end()) {
                for (const auto& [att, oldHash] : held->second) {
                    if (!p.attachmentHashes.contains(att))
                        p.replacedAttachments.push_back(
                            remote::attachmentName(keys.vaultUuid, att, oldHash));
                }
            }
        } catch (const CoreError& e) {
            log.warnings.push_back("upload " + id + ": " + e.message());
            // One unreadable item must not stop the others. settle here moves nothing, and with
            // failed set commitLocal does not count it as done, so the item is tried again later.
            p.action = p.conflict ? Plan::Action::pending : Plan::Action::settle;
            p.failed = true;
            p.agreed = p.entry.syncedHash;
        }
    }
    stage("uploadFiles");
    // Until a manifest names them these files are invisible to readers, so a lost race after this
    // point does no harm to the index.
    _store.putMany(files);

    // The shards that change, from what the location holds now.
    std::map<uint16_t, std::map<std::string, remote::IndexEntry>> shards;
    // Gives a shard's entries as the location has them now, building them on first use: from the
    // fetched copy if there is one, otherwise from the local mirror, or empty for a shard that
    // does not exist yet. All other entries must be present, since a changed shard is written
    // whole.
    auto shardFor = [&](uint16_t shard) -> std::map<std::string, remote::IndexEntry>& {
        auto it = shards.find(shard);
        if (it != shards.end())
            return it->second;
        auto& entries = shards[shard];
        if (a.republish)
            return entries;
        if (auto f = a.fetched.find(shard); f != a.fetched.end()) {
            for (const auto& e : f->second)
                entries.emplace(e.itemId, e);
        } else if (a.shardHashes.contains(shard)) {
            _account.store().read([&](Database& db) {
                for (const auto& e : tables::loadShardEntries(db, vault, shard))
                    entries.emplace(e.itemId, entryOf(e));
            });
        }
        return entries;
    };
    if (a.republish) {
        for (uint16_t s = 0; s < remote::kShardCount; ++s)
            shardFor(s);
    }
    for (auto& [id, p] : a.plans) {
        if (p.action == Plan::Action::upload && p.uploaded) {
            shardFor(remote::shardOf(id))[id] = *p.uploaded;
        } else if (p.action == Plan::Action::removeRemote) {
            shardFor(remote::shardOf(id)).erase(id);
        }
    }
    // Starts from the hashes read, so shards that no plan touches stay in the index as they are. A
    // republish starts from nothing.
    a.newShardHashes = a.republish ? std::map<uint16_t, std::string>{} : a.shardHashes;
    files.clear();
    std::map<uint16_t, uint32_t> counts;
    for (auto& [shard, entries] : shards) {
        if (entries.empty()) {
            // An empty shard gets no file and no place in the manifest; other devices find it in
            // their gone set.
            a.newShardHashes.erase(shard);
            continue;
        }
        remote::Shard s{keys.vaultUuid, shard, {}};
        for (auto& [id, e] : entries)
            s.entries.push_back(e);
        auto sealedShard = remote::sealShard(seal, s);
        const std::string hash = remote::hashOf(sealedShard);
        a.newShardHashes[shard] = hash;
        counts[shard] = static_cast<uint32_t>(s.entries.size());
        if (!a.shardHashes.contains(shard) || a.shardHashes.at(shard) != hash || a.republish)
            files.push_back(
                {remote::shardName(keys.vaultUuid, shard, hash), std::move(sealedShard)});
    }
    _store.putMany(files);

    remote::Manifest m;
    m.accountId = keys.accountId;
    m.vaultUuid = keys.vaultUuid;
    m.keyGeneration = keys.generation;
    const bool fresh = a.republish || !a.manifest;
    m.indexId = fresh ? crypto::randomUuid() : a.manifest->indexId;
    // An ordinary commit keeps the index id and turns generation 7 into 8. A fresh index gets a
    // new id and starts at 1, which other devices judge by its write time, not by the low
    // generation.
    m.generation = fresh ? 1 : a.manifest->generation + 1;
    m.writtenAt = _account.now();
    if (fresh) {
        // A new lineage is later than everything this device has seen, whatever the clocks
        // say: other devices take it over the one they follow, and an index from before it
        // put back is refused.
        if (a.seenWrittenAt)
            m.writtenAt = std::max(m.writtenAt, *a.seenWrittenAt + 1);
        // With the clock at 5000, a last seen time of 6000 and a replaced manifest of 7000, the
        // time becomes 6001 and then 7001.
        if (a.replacedWrittenAt)
            m.writtenAt = std::max(m.writtenAt, *a.replacedWrittenAt + 1);
    }
    std::map<uint16_t, uint32_t> oldCounts;
    if (a.manifest) {
        for (const auto& ref : a.manifest->shards)
            oldCounts[ref.shard] = ref.count;
    }
    for (const auto& [shard, hash] : a.newShardHashes) {
        // Shards rebuilt in this attempt have a new count; for the others the count of the old
        // manifest is carried over.
        const uint32_t n = counts.contains(shard) ? counts[shard] : oldCounts[shard];
        m.shards.push_back({shard, hash, n});
    }
    a.committed = std::move(m);
}

// Makes the uploaded files current in one step. The flush has to come first, or a reader could
// follow the manifest to a file that is not there yet. The put succeeds only if the manifest is
// still the one readRemote saw, or still absent; otherwise PreconditionFailed sends run into the
// next attempt.
void SyncEngine::commitRemote(const Keys& keys, Attempt& a) {
    stage("beforeFlush");
    _store.flush();
    stage("beforeManifest");
    a.committedEtag = _store.put(
        remote::manifestName(keys.vaultUuid), remote::sealManifest(keys.seal(), *a.committed),
        a.manifestEtag ? Precondition::matches(*a.manifestEtag) : Precondition::absent());
    stage("afterManifest");
    // Files this commit replaced; removed once it stands.
    for (const auto& [id, p] : a.plans) {
        // Without a mirrored hash there is no known old file to remove. A republish collects
        // nothing here, as collectGarbage sweeps the folders instead.
        if (!p.entry.hash || a.republish)
            continue;
        const bool replaced =
            p.action == Plan::Action::upload && p.uploaded && p.uploaded->hash != *p.entry.hash;
        if (replaced || p.action == Plan::Action::removeRemote)
            a.garbage.push_back(remote::itemName(keys.vaultUuid, id, *p.entry.hash));
        for (const auto& name : p.replacedAttachments)
            a.garbage.push_back(name);
    }
    for (const auto& [shard, hash] : a.shardHashes) {
        const auto now = a.newShardHashes.find(shard);
        if (now == a.newShardHashes.end() || now->second != hash)
            a.garbage.push_back(remote::shardName(keys.vaultUuid, shard, hash));
    }
}

// Records the outcome in two passes: the first turns plans into item writes, the second, in the
// callback, updates the sync tables for all plans. With remoteCommitted false, downloads are still
// stored, but uploads and removals stay open for the next run.
void SyncEngine::commitLocal(const Keys& keys, Attempt& a, SyncState& state, SyncLog& log,
                             bool remoteCommitted) {
    using A = Plan::Action;
    const std::string& vault = _config.vaultId;
    const int64_t now = _account.now();
    std::vector<items::SyncedWrite> writes;
    std::vector<items::SyncedAlternative> alternatives;
    std::vector<PendingConflict> pending;
    for (auto& [id, p] : a.plans) {
        // A failed plan writes nothing here; the second pass leaves it unsettled.
        if (p.failed)
            continue;
        if (p.action == A::download && p.record) {
            items::SyncedWrite w;
            w.item = syncedOf(*p.record);
            if (p.local) {
                // The result must be above the local version it replaces and not below the remote
                // one: remote 4 over local 6 becomes 7, remote 9 over local 6 stays 9. The content
                // digest ignores the version, so this does not look like a change.
                w.item.row.version = std::max(p.record->version, p.local->row.version + 1);
                w.previous = p.local;
                w.previousLost = p.remoteWon;
            }
            w.attachmentData = std::move(p.attachmentData);
            writes.push_back(std::move(w));
        } else if (p.action == A::trashLocal) {
            items::SyncedWrite w;
            w.item = *p.local;
            w.item.row.deletedAt = now;
            w.item.row.version = p.local->row.version + 1;
            w.previous = p.local;
            // Digested after deletedAt was set, since the digest covers it. With the earlier
            // digest the next run would take the move to the trash for a local edit and upload the
            // item.
            p.agreed = localContentHash(keys.contentKey, w.item);
            writes.push_back(std::move(w));
        } else if (p.action == A::upload && p.conflict && remoteCommitted && p.record) {
            alternatives.push_back({id, p.record->version, p.record->updatedAt, p.record->head,
                                    p.record->body, p.record->favorite});
        } else if (p.action == A::pending) {
            pending.push_back({id, p.local->row.updatedAt, p.remote->updatedAt,
                               p.local->row.version, p.remote->version});
        }
    }
    stage("beforeLocal");
    _items.sync().applySynced(
        vault, writes, alternatives, [&](Database& db, const items::SyncedApplyResult& result) {
            // Only items the store reports as written count as done; a planned write that is not
            // in the list stays unsettled.
            const std::set<std::string> written(result.written.begin(), result.written.end());
            std::set<std::string> settled;
            std::set<std::string> unsettled;
            for (auto& [id, p] : a.plans) {
                SyncEntry e = p.entry;
                bool done = false;
                switch (p.action) {
                    case A::settle:
                        done = !p.failed;
                        if (done)
                            e.syncedHash = p.agreed;
                        setMirror(e, p.remote);
                        break;
                    case A::upload:
                        done = remoteCommitted && !p.failed;
                        if (done) {
                            // The local content becomes the new base only after the commit.
                            // Without it syncedHash keeps its old value, so the next run still
                            // sees the change.
                            e.syncedHash = p.localHash;
                            setMirror(e, p.uploaded);
                            tables::saveAttachments(db, vault, id, p.attachmentHashes);
                            ++log.uploaded;
                            if (p.local->row.deletedAt && p.remote)
                                ++log.remoteTrashed;
                        } else {
                            setMirror(e, p.remote);
                        }
                        break;
                    case A::removeRemote:
                        done = remoteCommitted;
                        if (done) {
                            e.syncedHash.reset();
                            setMirror(e, std::nullopt);
                            ++log.remoteTrashed;
                        } else {
                            setMirror(e, p.remote);
                        }
                        break;
                    case A::download:
                        done = written.contains(id);
                        // The mirror is updated even if the item was not written. The shard's new
                        // hash is recorded below, so the shard will not be fetched again, and the
                        // next run must find the remote entry here to retry the download.
                        setMirror(e, p.remote);
                        if (done) {
                            e.syncedHash = p.remote->contentHash;
                            tables::saveAttachments(db, vault, id, p.attachmentHashes);
                            ++log.downloaded;
                            if (p.record->deletedAt && !(p.local && p.local->row.deletedAt))
                                ++log.localTrashed;
                        }
                        break;
                    case A::trashLocal:
                        done = written.contains(id);
                        setMirror(e, p.remote);
                        if (done) {
                            e.syncedHash = p.agreed;
                            ++log.localTrashed;
                        }
                        break;
                    case A::pending:
                        setMirror(e, p.remote);
                        break;
                }
                if (done && p.conflict && p.autoResolved)
                    ++log.autoResolved;
                tables::saveEntry(db, vault, e);
                (done ? settled : unsettled).insert(id);
            }
            tables::clearDirty(db, vault, settled, a.dirty.maxSeq, written);
            // What is left for later must be looked at again next time.
            for (const auto& id : unsettled) {
                if (!a.dirty.ids.contains(id))
                    db.run("INSERT INTO sync_dirty (vault_id, item_id) VALUES (?, ?)", vault, id);
            }
            const auto seen = [&](const remote::Manifest& m) {
                tables::saveSeen(db, vault, keys.vaultUuid,
                                 {m.indexId, m.keyGeneration, m.generation, m.writtenAt}, now);
            };
            // Records the index this device now stands on: the one it committed, or else the one
            // it read. A republish that did not commit records neither, so the old index never
            // passes for the new one.
            if (remoteCommitted) {
                tables::saveShards(db, vault, a.newShardHashes);
                state.indexId = a.committed->indexId;
                state.generation = a.committed->generation;
                state.manifestEtag = a.committedEtag;
                seen(*a.committed);
            } else if (a.manifest && !a.republish) {
                tables::saveShards(db, vault, a.shardHashes);
                state.indexId = a.manifest->indexId;
                state.generation = a.manifest->generation;
                state.manifestEtag = a.manifestEtag;
                seen(*a.manifest);
            }
            // Cleared only by a commit, so an interrupted republish is taken up again by the next
            // run.
            if (remoteCommitted)
                state.republish = false;
            tables::saveConflicts(db, vault, pending);
            log.pendingConflicts = static_cast<uint32_t>(pending.size());
            log.finishedAt = _account.now();
            log.noChanges = log.uploaded == 0 && log.downloaded == 0 && log.localTrashed == 0 &&
                            log.remoteTrashed == 0 && log.pendingConflicts == 0 &&
                            log.autoResolved == 0 && log.warnings.empty();
            state.lastSuccessAt = log.finishedAt;
            state.warnings = log.warnings;
            tables::saveState(db, vault, state);
        });
}

// Runs after both commits and is best effort: a failed listing or removal leaves a file behind but
// does not fail the sync. The sweep covers only the three subfolders of this vault, so the key
// file, the manifest and other vaults are out of its reach.
void SyncEngine::collectGarbage(Attempt& a, bool sweepAll) {
    std::set<std::string> keep;
    if (sweepAll) {
        // Everything under the old keys goes; only what this commit refers to stays.
        for (const auto& [id, p] : a.plans) {
            if (p.uploaded)
                keep.insert(remote::itemName(_config.remoteVault, id, p.uploaded->hash));
            for (const auto& [att, hash] : p.attachmentHashes)
                keep.insert(remote::attachmentName(_config.remoteVault, att, hash));
        }
        for (const auto& [shard, hash] : a.newShardHashes)
            keep.insert(remote::shardName(_config.remoteVault, shard, hash));
        const std::string folder = remote::vaultFolder(_config.remoteVault);
        for (const char* sub : {"items/", "index/", "attachments/"}) {
            try {
                for (const auto& name : _store.list(folder + sub)) {
                    // Compared as whole strings, so list has to return names in the form that
                    // itemName and its siblings build.
                    if (!keep.contains(name))
                        a.garbage.push_back(name);
                }
            } catch (const CoreError&) {
            }
        }
    }
    for (const auto& name : a.garbage) {
        try {
            _store.remove(name);
        } catch (const CoreError&) {
            // Left for a later run; nothing refers to it any more.
        }
    }
}

// Runs one sync and returns its log. A lost race ends in a warning, any other failure is stored in
// the state and thrown on. The key file is checked once before the attempts, because all of them
// need keys and a vault id that match the location.
SyncLog SyncEngine::run(const Decisions& decisions) {
    SyncLog log;
    log.startedAt = _account.now();
    SyncState state =
        _account.store().read([&](Database& db) { return tables::loadState(db, _config.vaultId); });
    try {
        Keys keys = copyKeys();
        stage("start");
        const std::string configuredVault = keys.vaultUuid;
        SeenIndex seen = seenIndex(keys, state);
        const bool rotated = checkKeyFile(keys, state, seen);
        // The vault was found at the location under another id.
        if (keys.vaultUuid != configuredVault)
            seen = seenIndex(keys, state);
        if (rotated) {
            // Kept at once: a run that stops here must not read the old index
            // with the new keys next time.
            state.republish = true;
            state.indexId.reset();
            state.generation.reset();
            state.manifestEtag.reset();
            // The marks, the cleared entries and the republish flag are saved in one write.
            // Clearing removes bases made under the old keys, and marking everything dirty makes
            // plan consider each item again.
            _account.store().write([&](Database& db) {
                tables::clearEntries(db, _config.vaultId);
                tables::markAllDirty(db, _config.vaultId);
                tables::saveState(db, _config.vaultId, state);
            });
        }
        for (int attempt = 1;; ++attempt) {
            Attempt a;
            // The time counts only within one key generation: olderThanSeen accepts an index under
            // newer keys without looking at it.
            if (seen.current && seen.current->keyGeneration == keys.generation)
                a.seenWrittenAt = seen.current->writtenAt;
            // Each attempt logs into a copy, so that warnings and counts from a lost attempt are
            // not reported twice.
            SyncLog runLog = log;
            try {
                readRemote(keys, state, seen, a, runLog);
                plan(keys, decisions, a, runLog);
                download(keys, a, runLog);
                // A republish has to commit even without a single item, since the location still
                // needs its new manifest.
                const bool changes =
                    a.republish || std::any_of(a.plans.begin(), a.plans.end(), [](const auto& p) {
                        return p.second.action == Plan::Action::upload ||
                               p.second.action == Plan::Action::removeRemote;
                    });
                bool committed = false;
                if (changes) {
                    upload(keys, a, runLog);
                    commitRemote(keys, a);
                    committed = true;
                }
                // The location commits first. If the run stops between the two, the next one finds
                // the same content on both sides and settles it; the other order would record
                // uploads that never happened.
                commitLocal(keys, a, state, runLog, committed);
                stage("afterLocal");
                if (committed)
                    collectGarbage(a, a.republish);
                log = std::move(runLog);
                break;
            } catch (const RetryAttempt&) {
                if (attempt < kAttempts)
                    continue;
                runLog.warnings.push_back(kDeferredWarning);
                // The index could not be read completely, so there are no plans to apply, and only
                // the warning is handed back.
                log = std::move(runLog);
                log.finishedAt = _account.now();
                break;
            } catch (const PreconditionFailed&) {
                if (attempt < kAttempts)
                    continue;
                runLog.warnings.push_back(kDeferredWarning);
                // What came from the location is stored; this device's changes wait.
                commitLocal(keys, a, state, runLog, false);
                log = std::move(runLog);
                break;
            }
        }
    } catch (const CoreError& e) {
        state.lastErrorAt = _account.now();
        state.lastError = failureText(e);
        try {
            // Saved only while the vault still has a sync configuration, so a failing run does not
            // bring back state for a sync that was removed meanwhile. The state also carries a
            // publishedWrap set before the failure.
            _account.store().write([&](Database& db) {
                if (tables::loadConfig(db, _config.vaultId))
                    tables::saveState(db, _config.vaultId, state);
            });
        } catch (const CoreError&) {
            // The run's own failure is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the run's own error and not one
        // from saving the state.
        throw;
    }
    return log;
}

}  // namespace core::sync
