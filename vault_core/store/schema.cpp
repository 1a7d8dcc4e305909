#include "vault_core/store/schema.h"

#include <algorithm>
#include <string>

#include "vault_core/common/core_error.h"

namespace core::store {
namespace {

// migrations[i] turns schema i into schema i + 1. Never edit a shipped entry.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE account (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    account_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    key_generation INTEGER NOT NULL,
    kdf_algorithm INTEGER NOT NULL,
    kdf_opslimit INTEGER NOT NULL,
    kdf_memlimit INTEGER NOT NULL,
    kdf_salt BLOB NOT NULL,
    password_wrap BLOB NOT NULL,
    recovery_salt BLOB,
    recovery_wrap BLOB,
    fingerprint TEXT NOT NULL,
    hint TEXT,
    active_vault_id TEXT NOT NULL
) STRICT;

CREATE TABLE vaults (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    version INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted_at INTEGER,
    name BLOB NOT NULL,
    key_wrap BLOB
) STRICT;

CREATE TABLE items (
    id TEXT PRIMARY KEY,
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_used_at INTEGER,
    archived_at INTEGER,
    deleted_at INTEGER,
    favorite INTEGER NOT NULL DEFAULT 0,
    watchtower_ignored INTEGER NOT NULL DEFAULT 0,
    ai_readable INTEGER NOT NULL DEFAULT 0,
    ai_use_only INTEGER NOT NULL DEFAULT 0,
    head BLOB NOT NULL,
    body BLOB NOT NULL
) STRICT;
CREATE INDEX items_by_vault ON items(vault_id);

CREATE TABLE item_history (
    id TEXT PRIMARY KEY,
    item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    alt TEXT,
    recorded_at INTEGER NOT NULL,
    content BLOB NOT NULL
) STRICT;
CREATE INDEX item_history_by_item ON item_history(item_id, version);
CREATE INDEX item_history_by_vault ON item_history(vault_id);

CREATE TABLE attachments (
    id TEXT PRIMARY KEY,
    item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    meta BLOB NOT NULL,
    data BLOB NOT NULL
) STRICT;
CREATE INDEX attachments_by_item ON attachments(item_id);
CREATE INDEX attachments_by_vault ON attachments(vault_id);
)sql",
    // 1 -> 2: biometric unlock, one wrapped copy of the account key per vault,
    // so turning it on for one vault never voids another's.
    R"sql(
CREATE TABLE biometric_keys (
    vault_id TEXT PRIMARY KEY REFERENCES vaults(id) ON DELETE CASCADE,
    key_generation INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    account_key_wrap BLOB NOT NULL
) STRICT;
)sql",
    // 2 -> 3: the log of reads by AI clients.
    R"sql(
CREATE TABLE ai_access_log (
    id TEXT PRIMARY KEY,
    at INTEGER NOT NULL,
    entry BLOB NOT NULL
) STRICT;
CREATE INDEX ai_access_log_by_time ON ai_access_log(at);
)sql",
    // 3 -> 4: sharing: this account's identity, the identities it pinned and
    // the shared vaults it belongs to (all sealed under the account key).
    R"sql(
CREATE TABLE sharing_identity (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    generation INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    identity BLOB NOT NULL
) STRICT;
CREATE TABLE identity_pins (
    account_id TEXT PRIMARY KEY,
    pinned_at INTEGER NOT NULL,
    pin BLOB NOT NULL
) STRICT;
CREATE TABLE shared_vaults (
    id TEXT PRIMARY KEY,
    version INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    state BLOB NOT NULL
) STRICT;
)sql",
    // 4 -> 5: sync and the LAN server. Everything written here about the
    // sync location is ids, times, versions and hashes of sealed files; the
    // back-end secrets, the LAN identity and the pairing verifiers are sealed.
    // sync_dirty lists items changed since they were last synced, filled by
    // the triggers below for vaults that sync, so a run looks at the changed
    // items only.
    R"sql(
CREATE TABLE sync_config (
    vault_id TEXT PRIMARY KEY REFERENCES vaults(id) ON DELETE CASCADE,
    provider TEXT NOT NULL,
    location TEXT,
    username TEXT,
    cert_fingerprint TEXT,
    lan_host TEXT,
    lan_port INTEGER,
    lan_fingerprint TEXT,
    conflict_strategy TEXT NOT NULL,
    remote_vault TEXT NOT NULL,
    configured_at INTEGER NOT NULL,
    secrets_version INTEGER NOT NULL,
    secrets BLOB
) STRICT;

CREATE TABLE sync_state (
    vault_id TEXT PRIMARY KEY REFERENCES vaults(id) ON DELETE CASCADE,
    index_id TEXT,
    generation INTEGER,
    manifest_etag TEXT,
    republish INTEGER NOT NULL DEFAULT 0,
    last_success_at INTEGER,
    last_error_at INTEGER,
    last_error TEXT,
    warnings TEXT NOT NULL DEFAULT '[]',
    published_wrap BLOB
) STRICT;

CREATE TABLE sync_entries (
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    item_id TEXT NOT NULL,
    shard INTEGER NOT NULL,
    blob TEXT,
    content_hash BLOB,
    version INTEGER,
    updated_at INTEGER,
    synced_hash BLOB,
    PRIMARY KEY (vault_id, item_id)
) STRICT, WITHOUT ROWID;
CREATE INDEX sync_entries_by_shard ON sync_entries(vault_id, shard);

CREATE TABLE sync_shards (
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    shard INTEGER NOT NULL,
    blob TEXT NOT NULL,
    PRIMARY KEY (vault_id, shard)
) STRICT, WITHOUT ROWID;

CREATE TABLE sync_attachments (
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    attachment_id TEXT NOT NULL,
    item_id TEXT NOT NULL,
    blob TEXT NOT NULL,
    PRIMARY KEY (vault_id, attachment_id)
) STRICT, WITHOUT ROWID;

CREATE TABLE sync_conflicts (
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    item_id TEXT NOT NULL,
    local_updated_at INTEGER NOT NULL,
    remote_updated_at INTEGER NOT NULL,
    local_version INTEGER NOT NULL,
    remote_version INTEGER NOT NULL,
    PRIMARY KEY (vault_id, item_id)
) STRICT, WITHOUT ROWID;

-- No foreign key: a vault's deletion cascades into its items, whose triggers
-- write here while the vault row goes away.
CREATE TABLE sync_dirty (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    vault_id TEXT NOT NULL,
    item_id TEXT NOT NULL
) STRICT;
CREATE INDEX sync_dirty_by_vault ON sync_dirty(vault_id, item_id);

CREATE TRIGGER sync_dirty_item_insert AFTER INSERT ON items
WHEN EXISTS (SELECT 1 FROM sync_config WHERE vault_id = NEW.vault_id)
BEGIN
    INSERT INTO sync_dirty (vault_id, item_id) VALUES (NEW.vault_id, NEW.id);
END;
CREATE TRIGGER sync_dirty_item_delete AFTER DELETE ON items
WHEN EXISTS (SELECT 1 FROM sync_config WHERE vault_id = OLD.vault_id)
BEGIN
    INSERT INTO sync_dirty (vault_id, item_id) VALUES (OLD.vault_id, OLD.id);
END;
-- Every column but the last-use time and the sealed values travels; the sealed
-- values change with their version or times, and are re-sealed alone by a
-- key rotation, which is no change.
CREATE TRIGGER sync_dirty_item_update AFTER UPDATE ON items
WHEN NEW.version IS NOT OLD.version OR NEW.vault_id IS NOT OLD.vault_id
    OR NEW.created_at IS NOT OLD.created_at OR NEW.updated_at IS NOT OLD.updated_at
    OR NEW.archived_at IS NOT OLD.archived_at OR NEW.deleted_at IS NOT OLD.deleted_at
    OR NEW.favorite IS NOT OLD.favorite OR NEW.watchtower_ignored IS NOT OLD.watchtower_ignored
    OR NEW.ai_readable IS NOT OLD.ai_readable OR NEW.ai_use_only IS NOT OLD.ai_use_only
BEGIN
    INSERT INTO sync_dirty (vault_id, item_id)
        SELECT NEW.vault_id, NEW.id
        WHERE EXISTS (SELECT 1 FROM sync_config WHERE vault_id = NEW.vault_id);
    INSERT INTO sync_dirty (vault_id, item_id)
        SELECT OLD.vault_id, OLD.id
        WHERE OLD.vault_id IS NOT NEW.vault_id
          AND EXISTS (SELECT 1 FROM sync_config WHERE vault_id = OLD.vault_id);
END;
CREATE TRIGGER sync_dirty_attachment_insert AFTER INSERT ON attachments
WHEN EXISTS (SELECT 1 FROM sync_config WHERE vault_id = NEW.vault_id)
BEGIN
    INSERT INTO sync_dirty (vault_id, item_id) VALUES (NEW.vault_id, NEW.item_id);
END;
CREATE TRIGGER sync_dirty_attachment_delete AFTER DELETE ON attachments
WHEN EXISTS (SELECT 1 FROM sync_config WHERE vault_id = OLD.vault_id)
BEGIN
    INSERT INTO sync_dirty (vault_id, item_id) VALUES (OLD.vault_id, OLD.item_id);
END;

CREATE TABLE lan_identity (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    public_key BLOB NOT NULL,
    secret_key BLOB NOT NULL,
    port INTEGER
) STRICT;

CREATE TABLE lan_devices (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    paired_at INTEGER NOT NULL,
    last_seen_at INTEGER,
    verifier BLOB NOT NULL
) STRICT;
)sql",
    // 5 -> 6: the title tag of each item (see keyedColumns), so that a read by
    // title right after an unlock opens the few rows that may hold it instead
    // of every row. Rows of older stores get theirs at their first opening.
    R"sql(
ALTER TABLE items ADD COLUMN title_tag INTEGER;
CREATE INDEX items_by_title_tag ON items(vault_id, title_tag);
)sql",
    // 6 -> 7: the lineages of each vault's index at its sync location that this
    // device has seen (ids, generations, times): kept across republishing and
    // setting sync up again, so a location that puts an older index back is
    // refused whatever lineage it belongs to.
    R"sql(
CREATE TABLE sync_lineages (
    vault_id TEXT NOT NULL REFERENCES vaults(id) ON DELETE CASCADE,
    remote_vault TEXT NOT NULL,
    index_id TEXT NOT NULL,
    key_generation INTEGER NOT NULL,
    generation INTEGER NOT NULL,
    written_at INTEGER NOT NULL,
    current INTEGER NOT NULL,
    seen_at INTEGER NOT NULL,
    PRIMARY KEY (vault_id, remote_vault, index_id)
) STRICT;
)sql",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

constexpr SealedColumn kSealed[] = {
    // Vault names: under the account key, bound to the vault row.
    {"vaults", "name", "id", "id", "version", KeyScope::account, Tally::none},
    // Item list facts (kind, title, subtitle, tags, host, reminder) and the full content.
    {"items", "head", "id", "vault_id", "version", KeyScope::vault, Tally::items},
    {"items", "body", "id", "vault_id", "version", KeyScope::vault, Tally::none},
    {"item_history", "content", "id", "vault_id", "version", KeyScope::vault, Tally::none},
    // Attachment file name, type and size; and the file itself.
    {"attachments", "meta", "id", "vault_id", "version", KeyScope::vault, Tally::attachments},
    {"attachments", "data", "id", "vault_id", "version", KeyScope::vault, Tally::none},
    // The log of AI and command-line reads: account-wide (under the account
    // key, no vault) and written once (version 1), hence the two constants.
    {"ai_access_log", "entry", "id", "''", "1", KeyScope::account, Tally::none},
    // Sharing: the identity's key pairs (one row, its generation as version),
    // pinned identities of others, and each shared vault's key and members.
    {"sharing_identity", "identity", "'self'", "''", "generation", KeyScope::account, Tally::none},
    {"identity_pins", "pin", "account_id", "''", "1", KeyScope::account, Tally::none},
    {"shared_vaults", "state", "id", "''", "version", KeyScope::account, Tally::none},
    // Sync back-end secrets (WebDAV password, Dropbox tokens, LAN pairing
    // token), per vault; the LAN server's identity key and its pairings.
    {"sync_config", "secrets", "vault_id", "vault_id", "secrets_version", KeyScope::account,
     Tally::none},
    {"lan_identity", "secret_key", "'lan'", "''", "1", KeyScope::account, Tally::none},
    {"lan_devices", "verifier", "id", "''", "1", KeyScope::account, Tally::none},
};

constexpr KeyedColumn kKeyed[] = {
    {"items", "title_tag"},
};

int64_t userVersion(Database& db) {
    auto s = db.prepare("PRAGMA user_version");
    s.step();
    return s.int64(0);
}

uint16_t clampSchema(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
}

}  // namespace

std::span<const SealedColumn> sealedColumns() {
    return kSealed;
}

std::span<const KeyedColumn> keyedColumns() {
    return kKeyed;
}

void migrate(Database& db) {
    auto check = [&](int64_t stored) {
        if (stored > kSchemaVersion)
            throw CoreError::unsupportedSchema(clampSchema(stored));
        if (stored > 0 && stored < kOldestMigratableSchema) {
            throw CoreError::schemaTooOld(clampSchema(stored));
        }
    };
    check(userVersion(db));
    if (userVersion(db) == kSchemaVersion)
        return;

    db.exec("BEGIN IMMEDIATE");
    try {
        // Another process may have migrated while we waited for the write lock.
        const int64_t stored = userVersion(db);
        check(stored);
        if (stored == 0) {
            auto s = db.prepare("SELECT count(*) FROM sqlite_master");
            s.step();
            if (s.int64(0) != 0) {
                throw CoreError::corrupted(
                    "the vault file is a database of another program; move it away or set "
                    "TESSARO_DATA_DIR to another folder");
            }
        }
        for (int64_t v = stored; v < kSchemaVersion; ++v)
            db.exec(kMigrations[v]);
        db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        db.exec("COMMIT");
    } catch (...) {
        db.rollbackQuietly();
        throw;
    }
}

}  // namespace core::store
