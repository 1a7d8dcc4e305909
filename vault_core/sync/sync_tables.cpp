/*
 * Translates between the engine's structs and the sync tables in SQL, keeping no state of its own
 * between calls. No function here opens a transaction, so saves made of several statements, such
 * as saveConfig, saveSeen and saveShards, are whole only inside the caller's write. A
 * configuration has to be saved first, because saveSecrets refuses a vault without one. Shards,
 * conflicts and the attachments of an item are replaced as complete sets by a delete and fresh
 * inserts, while the lineages are merged so that their numbers never go back. The ids and maxSeq
 * from loadDirty go back into clearDirty once a run has dealt with them.
 */
#include "vault_core/sync/sync_tables.h"

#include <sodium.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vault_core/common/core_error.h"
#include "vault_core/sync/remote_format.h"

namespace core::sync::tables {

using store::Database;
using store::Statement;

namespace {

// Sealing and opening must build the same binding, so the version passed here has to equal the
// secrets_version stored beside the blob. Each writer of the secrets sets both in one statement.
crypto::RowBinding secretsBinding(const std::string& vaultId, int64_t version) {
    return {"sync_config", "secrets", vaultId, vaultId, static_cast<uint64_t>(version)};
}

// Keeps SQL NULL apart from a blob of zero length: NULL gives nullopt, an empty blob gives an
// empty vector.
std::optional<std::vector<uint8_t>> optionalBlob(const Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.blob(column);
}

// Returns the secrets in plain form. The callers seal the buffer and then overwrite it with zeros.
std::vector<uint8_t> encodeSecrets(const SyncSecretValues& v) {
    wire::Writer w;
    wire::put(w, v);
    return w.toVector();
}

}  // namespace

std::optional<SyncConfig> loadConfig(Database& db, const std::string& vaultId) {
    auto q = db.query(
        "SELECT provider, location, username, cert_fingerprint, lan_host, lan_port, "
        "lan_fingerprint, conflict_strategy, remote_vault, configured_at FROM sync_config "
        "WHERE vault_id = ?",
        vaultId);
    if (!q.step())
        return std::nullopt;
    SyncConfig c;
    c.vaultId = vaultId;
    c.provider = q.text(0);
    c.location = q.optionalText(1);
    c.username = q.optionalText(2);
    c.certFingerprint = q.optionalText(3);
    c.lanHost = q.optionalText(4);
    // Stored as a 64-bit integer and narrowed here. saveConfig only writes values that came from a
    // uint16_t, so nothing is lost.
    if (auto port = q.optionalInt64(5))
        c.lanPort = static_cast<uint16_t>(*port);
    c.lanFingerprint = q.optionalText(6);
    c.conflictStrategy = q.text(7);
    c.remoteVault = q.text(8);
    c.configuredAt = q.int64(9);
    return c;
}

void saveConfig(Database& db, const Session& s, const SyncConfig& c,
                const SyncSecretValues& secrets) {
    // The insert below is a plain INSERT, so the old row has to go first. This also drops entries,
    // shards and dirty marks that belonged to the earlier location.
    deleteConfig(db, c.vaultId);
    auto plain = encodeSecrets(secrets);
    // The literal 1 for secrets_version must match the version given to secretsBinding below. The
    // count restarts at 1 with each new configuration, and saveSecrets raises it from there.
    db.run(
        "INSERT INTO sync_config (vault_id, provider, location, username, cert_fingerprint, "
        "lan_host, lan_port, lan_fingerprint, conflict_strategy, remote_vault, configured_at, "
        "secrets_version, secrets) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
        c.vaultId, c.provider, c.location, c.username, c.certFingerprint, c.lanHost,
        c.lanPort ? std::optional<int64_t>(*c.lanPort) : std::nullopt, c.lanFingerprint,
        c.conflictStrategy, c.remoteVault, c.configuredAt,
        s.sealForAccount(
            secretsBinding(c.vaultId, 1),
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    // sodium_memzero is used because a plain memset on a buffer that is not read again may be
    // optimized away.
    sodium_memzero(plain.data(), plain.size());
    // Only the vault id is given, so the other columns take their table defaults until the first
    // saveState.
    db.run("INSERT INTO sync_state (vault_id) VALUES (?)", c.vaultId);
}

// Each save moves the version up by one and seals under the new number: a row at version 3 becomes
// version 4 with a blob bound to 4. The version and the blob change in the same UPDATE, since
// loadSecrets builds its binding from the stored version and a mismatch would leave the blob
// unreadable.
void saveSecrets(Database& db, const Session& s, const std::string& vaultId,
                 const SyncSecretValues& secrets) {
    auto q = db.query("SELECT secrets_version FROM sync_config WHERE vault_id = ?", vaultId);
    if (!q.step())
        throw CoreError::invalidInput("sync not configured");
    const int64_t version = q.int64(0) + 1;
    auto plain = encodeSecrets(secrets);
    db.run("UPDATE sync_config SET secrets_version = ?, secrets = ? WHERE vault_id = ?", version,
           s.sealForAccount(
               secretsBinding(vaultId, version),
               std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())),
           vaultId);
    sodium_memzero(plain.data(), plain.size());
}

SyncSecretValues loadSecrets(Database& db, const Session& s, const std::string& vaultId) {
    auto q =
        db.query("SELECT secrets_version, secrets FROM sync_config WHERE vault_id = ?", vaultId);
    // A vault without a configuration, or with no stored blob, yields empty secrets and no error.
    // saveSecrets differs and throws when the row is missing.
    if (!q.step() || q.isNull(1))
        return {};
    std::string plain = s.openForAccount(secretsBinding(vaultId, q.int64(0)), q.blob(1));
    SyncSecretValues out;
    try {
        wire::Reader r(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
        out = wire::get<SyncSecretValues>(r);
    } catch (const wire::DecodeError&) {
        // The throw below leaves the function before the wipe at its end, so the plain text is
        // cleared here too.
        sodium_memzero(plain.data(), plain.size());
        throw CoreError::corrupted("the stored sync credentials cannot be read; set up sync again");
    }
    sodium_memzero(plain.data(), plain.size());
    return out;
}

// Table names cannot be bound as SQL parameters, so they are joined in from this fixed list, while
// the vault id is bound. sync_lineages is left out on purpose of the rule that seen lineages
// outlive a new setup; a new table of per-vault sync state that should vanish with the
// configuration must be added here.
void deleteConfig(Database& db, const std::string& vaultId) {
    for (const char* table : {"sync_config", "sync_state", "sync_entries", "sync_shards",
                              "sync_attachments", "sync_conflicts", "sync_dirty"}) {
        db.run(std::string("DELETE FROM ") + table + " WHERE vault_id = ?", vaultId);
    }
}

// A missing row is no error: the default state comes back, with no index, no generation and
// republish false.
SyncState loadState(Database& db, const std::string& vaultId) {
    auto q = db.query(
        "SELECT index_id, generation, manifest_etag, republish, last_success_at, last_error_at, "
        "last_error, warnings, published_wrap FROM sync_state WHERE vault_id = ?",
        vaultId);
    SyncState st;
    if (!q.step())
        return st;
    st.indexId = q.optionalText(0);
    if (auto g = q.optionalInt64(1))
        st.generation = static_cast<uint64_t>(*g);
    st.manifestEtag = q.optionalText(2);
    st.republish = q.int64(3) != 0;
    st.lastSuccessAt = q.optionalInt64(4);
    st.lastErrorAt = q.optionalInt64(5);
    st.lastError = q.optionalText(6);
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an array. Broken warnings therefore load as none, and the rest of the state still loads.
    const auto warnings = nlohmann::json::parse(q.text(7), nullptr, false);
    if (warnings.is_array()) {
        for (const auto& w : warnings) {
            if (w.is_string())
                st.warnings.push_back(w.get<std::string>());
        }
    }
    st.publishedWrap = optionalBlob(q, 8);
    return st;
}

// Writes all columns from the struct, so an absent optional overwrites the stored value with NULL.
// To change one field, load the state, alter it and save it whole. The upsert also creates the row
// if there is none.
void saveState(Database& db, const std::string& vaultId, const SyncState& st) {
    nlohmann::json warnings = nlohmann::json::array();
    for (const auto& w : st.warnings)
        warnings.push_back(w);
    // SQLite integers are signed, so the generation is cast to int64_t here and back in loadState.
    // The replace handler swaps invalid UTF-8 in a warning for the replacement character, where
    // the default handler would throw and lose the whole save.
    db.run(
        "INSERT INTO sync_state (vault_id, index_id, generation, manifest_etag, republish, "
        "last_success_at, last_error_at, last_error, warnings, published_wrap) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (vault_id) DO UPDATE SET "
        "index_id = excluded.index_id, generation = excluded.generation, "
        "manifest_etag = excluded.manifest_etag, republish = excluded.republish, "
        "last_success_at = excluded.last_success_at, last_error_at = excluded.last_error_at, "
        "last_error = excluded.last_error, warnings = excluded.warnings, "
        "published_wrap = excluded.published_wrap",
        vaultId, st.indexId,
        st.generation ? std::optional<int64_t>(static_cast<int64_t>(*st.generation)) : std::nullopt,
        st.manifestEtag, st.republish ? 1 : 0, st.lastSuccessAt, st.lastErrorAt, st.lastError,
        warnings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), st.publishedWrap);
}

namespace {

// Replaced lineages kept per vault: a location puts back at most what this device saw, and
// an older one than these is older than the current one's time as well.
constexpr int64_t kRetiredKept = 64;

}  // namespace

SeenIndex loadSeen(Database& db, const std::string& vaultId, const std::string& remoteVault) {
    SeenIndex out;
    auto q = db.query(
        "SELECT index_id, key_generation, generation, written_at, current FROM sync_lineages "
        "WHERE vault_id = ? AND remote_vault = ?",
        vaultId, remoteVault);
    while (q.step()) {
        // Rows with current set fill the single followed lineage; of the others only the index id
        // is kept, which is enough to recognise a replaced index.
        if (q.int64(4) != 0) {
            out.current = Lineage{q.text(0), static_cast<uint64_t>(q.int64(1)),
                                  static_cast<uint64_t>(q.int64(2)), q.int64(3)};
        } else {
            out.retired.insert(q.text(0));
        }
    }
    return out;
}

void saveSeen(Database& db, const std::string& vaultId, const std::string& remoteVault,
              const Lineage& l, int64_t now) {
    const auto kg = static_cast<int64_t>(l.keyGeneration);
    const auto generation = static_cast<int64_t>(l.generation);
    // Runs before the upsert so that no more than one lineage stays current. Excluding the given
    // index id leaves its own row untouched when it is already the current one.
    db.run(
        "UPDATE sync_lineages SET current = 0 WHERE vault_id = ? AND remote_vault = ? AND "
        "index_id <> ? AND current <> 0",
        vaultId, remoteVault, l.indexId);
    // Unqualified names in the update mean the stored row, excluded the new values. With
    // generation 7 stored and 5 given, 7 stays; with 9 given, 9 is written. A retired lineage that
    // is seen again becomes current with its old maxima kept.
    db.run(
        "INSERT INTO sync_lineages (vault_id, remote_vault, index_id, key_generation, generation, "
        "written_at, current, seen_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?) "
        "ON CONFLICT (vault_id, remote_vault, index_id) DO UPDATE SET current = 1, "
        "key_generation = max(key_generation, excluded.key_generation), "
        "generation = max(generation, excluded.generation), "
        "written_at = max(written_at, excluded.written_at), seen_at = excluded.seen_at",
        vaultId, remoteVault, l.indexId, kg, generation, l.writtenAt, now);
    // Prunes retired rows only, keeping those with the latest seen_at. With 65 retired lineages
    // the one seen longest ago is deleted; the current lineage is neither counted nor removed.
    db.run(
        "DELETE FROM sync_lineages WHERE vault_id = ? AND remote_vault = ? AND current = 0 AND "
        "index_id NOT IN (SELECT index_id FROM sync_lineages WHERE vault_id = ? AND "
        "remote_vault = ? AND current = 0 ORDER BY seen_at DESC LIMIT ?)",
        vaultId, remoteVault, vaultId, remoteVault, kRetiredKept);
}

namespace {

// Reads by position, so the indexes 0 to 5 must follow the column order in kEntryColumns. The blob
// column holds the text that becomes hash.
SyncEntry entryFrom(const Statement& q) {
    SyncEntry e;
    e.itemId = q.text(0);
    e.hash = q.optionalText(1);
    e.contentHash = optionalBlob(q, 2);
    if (auto v = q.optionalInt64(3))
        e.version = static_cast<uint32_t>(*v);
    e.updatedAt = q.optionalInt64(4);
    e.syncedHash = optionalBlob(q, 5);
    return e;
}

// Ends in a space because the callers append their WHERE clause directly.
constexpr const char* kEntryColumns =
    "SELECT item_id, blob, content_hash, version, updated_at, synced_hash FROM sync_entries ";

}  // namespace

// Ids without a row are simply left out of the map, so callers must look them up and not index
// blindly. One prepared statement serves all ids.
std::map<std::string, SyncEntry> loadEntries(Database& db, const std::string& vaultId,
                                             const std::set<std::string>& ids) {
    std::map<std::string, SyncEntry> out;
    auto q = db.prepare(std::string(kEntryColumns) + "WHERE vault_id = ? AND item_id = ?");
    for (const auto& id : ids) {
        q.bindAll(vaultId, id);
        if (q.step())
            out.emplace(id, entryFrom(q));
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        q.reset();
    }
    return out;
}

// Rows kept only for their synced_hash have a NULL blob and are skipped, as they are not in the
// location's index. Ordering by item id gives the same sequence for the same content.
std::vector<SyncEntry> loadShardEntries(Database& db, const std::string& vaultId, uint16_t shard) {
    std::vector<SyncEntry> out;
    auto q = db.query(std::string(kEntryColumns) +
                          "WHERE vault_id = ? AND shard = ? AND blob IS NOT NULL ORDER BY item_id",
                      vaultId, shard);
    while (q.step())
        out.push_back(entryFrom(q));
    return out;
}

void saveEntry(Database& db, const std::string& vaultId, const SyncEntry& e) {
    // With neither an index entry nor an agreed content there is nothing to remember, so the row
    // goes. An entry with only syncedHash stays, its blob NULL.
    if (!e.hash && !e.syncedHash) {
        db.run("DELETE FROM sync_entries WHERE vault_id = ? AND item_id = ?", vaultId, e.itemId);
        return;
    }
    // REPLACE rewrites the complete row, so absent fields end up NULL. The shard is computed from
    // the item id here, which is what loadShardEntries later filters on.
    db.run(
        "INSERT OR REPLACE INTO sync_entries (vault_id, item_id, shard, blob, content_hash, "
        "version, updated_at, synced_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        vaultId, e.itemId, static_cast<int64_t>(remote::shardOf(e.itemId)), e.hash, e.contentHash,
        e.version ? std::optional<int64_t>(*e.version) : std::nullopt, e.updatedAt, e.syncedHash);
}

void clearIndexMirror(Database& db, const std::string& vaultId) {
    db.run(
        "UPDATE sync_entries SET blob = NULL, content_hash = NULL, version = NULL, "
        "updated_at = NULL WHERE vault_id = ?",
        vaultId);
    // Rows that never had an agreed content would now be empty, so they are removed, the same rule
    // saveEntry follows.
    db.run("DELETE FROM sync_entries WHERE vault_id = ? AND synced_hash IS NULL", vaultId);
    db.run("DELETE FROM sync_shards WHERE vault_id = ?", vaultId);
}

void clearEntries(Database& db, const std::string& vaultId) {
    db.run("DELETE FROM sync_entries WHERE vault_id = ?", vaultId);
    db.run("DELETE FROM sync_shards WHERE vault_id = ?", vaultId);
    db.run("DELETE FROM sync_attachments WHERE vault_id = ?", vaultId);
}

std::map<uint16_t, std::string> loadShards(Database& db, const std::string& vaultId) {
    std::map<uint16_t, std::string> out;
    auto q = db.query("SELECT shard, blob FROM sync_shards WHERE vault_id = ?", vaultId);
    while (q.step())
        out.emplace(static_cast<uint16_t>(q.int64(0)), q.text(1));
    return out;
}

// The map is the full set: a shard not in it loses its row, and an empty map leaves the vault with
// none.
void saveShards(Database& db, const std::string& vaultId,
                const std::map<uint16_t, std::string>& shards) {
    db.run("DELETE FROM sync_shards WHERE vault_id = ?", vaultId);
    auto ins = db.prepare("INSERT INTO sync_shards (vault_id, shard, blob) VALUES (?, ?, ?)");
    for (const auto& [shard, hash] : shards) {
        ins.bindAll(vaultId, static_cast<int64_t>(shard), hash);
        ins.run();
        ins.reset();
    }
}

// An item without attachments gets no key in the outer map, because out[id] is only touched once a
// row is found.
std::map<std::string, std::map<std::string, std::string>> loadAttachments(
    Database& db, const std::string& vaultId, const std::set<std::string>& itemIds) {
    std::map<std::string, std::map<std::string, std::string>> out;
    auto q = db.prepare(
        "SELECT attachment_id, blob FROM sync_attachments WHERE vault_id = ? AND item_id = ?");
    for (const auto& id : itemIds) {
        q.bindAll(vaultId, id);
        while (q.step())
            out[id].emplace(q.text(0), q.text(1));
        q.reset();
    }
    return out;
}

void saveAttachments(Database& db, const std::string& vaultId, const std::string& itemId,
                     const std::map<std::string, std::string>& files) {
    db.run("DELETE FROM sync_attachments WHERE vault_id = ? AND item_id = ?", vaultId, itemId);
    // The ids in the map are unique and this item's rows are already gone, so REPLACE can only
    // displace a row stored outside this item.
    auto ins = db.prepare(
        "INSERT OR REPLACE INTO sync_attachments (vault_id, attachment_id, item_id, blob) "
        "VALUES (?, ?, ?, ?)");
    for (const auto& [id, hash] : files) {
        ins.bindAll(vaultId, id, itemId, hash);
        ins.run();
        ins.reset();
    }
}

std::vector<PendingConflict> loadConflicts(Database& db, const std::string& vaultId) {
    std::vector<PendingConflict> out;
    auto q = db.query(
        "SELECT item_id, local_updated_at, remote_updated_at, local_version, remote_version "
        "FROM sync_conflicts WHERE vault_id = ? ORDER BY item_id",
        vaultId);
    while (q.step()) {
        // Filled by position, so the SELECT order must match the field order of PendingConflict.
        out.push_back({q.text(0), q.int64(1), q.int64(2), static_cast<uint32_t>(q.int64(3)),
                       static_cast<uint32_t>(q.int64(4))});
    }
    return out;
}

// Replaces the whole list; an empty vector clears the vault's conflicts.
void saveConflicts(Database& db, const std::string& vaultId,
                   const std::vector<PendingConflict>& conflicts) {
    db.run("DELETE FROM sync_conflicts WHERE vault_id = ?", vaultId);
    auto ins = db.prepare(
        "INSERT INTO sync_conflicts (vault_id, item_id, local_updated_at, remote_updated_at, "
        "local_version, remote_version) VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& c : conflicts) {
        ins.bindAll(vaultId, c.itemId, c.localUpdatedAt, c.remoteUpdatedAt, c.localVersion,
                    c.remoteVersion);
        ins.run();
        ins.reset();
    }
}

// Several marks for one item collapse into one id. maxSeq is the highest seq read, or 0 when
// nothing is dirty.
DirtySet loadDirty(Database& db, const std::string& vaultId) {
    DirtySet out;
    auto q = db.query("SELECT item_id, seq FROM sync_dirty WHERE vault_id = ?", vaultId);
    while (q.step()) {
        out.ids.insert(q.text(0));
        out.maxSeq = std::max(out.maxSeq, q.int64(1));
    }
    return out;
}

void markAllDirty(Database& db, const std::string& vaultId) {
    db.run(
        "INSERT INTO sync_dirty (vault_id, item_id) SELECT vault_id, id FROM items "
        "WHERE vault_id = ?",
        vaultId);
}

// The bound on seq protects edits made while a run was under way. If loadDirty gave maxSeq 7 and
// the item was marked again with seq 8, the marks up to 7 go and 8 stays for the next run.
void clearDirty(Database& db, const std::string& vaultId, const std::set<std::string>& ids,
                int64_t maxSeq, const std::set<std::string>& ownWrites) {
    auto settled =
        db.prepare("DELETE FROM sync_dirty WHERE vault_id = ? AND item_id = ? AND seq <= ?");
    for (const auto& id : ids) {
        settled.bindAll(vaultId, id, maxSeq);
        settled.run();
        settled.reset();
    }
    // The engine's own writes can leave marks above maxSeq, so these are dropped without a bound;
    // otherwise the next run would take them for user edits.
    auto own = db.prepare("DELETE FROM sync_dirty WHERE vault_id = ? AND item_id = ?");
    for (const auto& id : ownWrites) {
        own.bindAll(vaultId, id);
        own.run();
        own.reset();
    }
}

}  // namespace core::sync::tables
