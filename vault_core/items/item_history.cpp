// Earlier versions of items: the list, one version as a whole item, restoring
// one as a new version, and alternatives kept beside the main line.

#include "vault_core/items/item_versions.h"

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

using store::Database;

namespace {

// A decrypted snapshot and the recorded_at of its row. Whoever receives one wipes `snapshot` after
// use, as the callers below do.
struct StoredVersion {
    int64_t changedAt = 0;
    HistorySnapshot snapshot;
};

// The version (version, alt) of an item, or notFound.
StoredVersion readVersion(Database& db, const Session& s, const std::string& itemId,
                          const std::string& vaultId, uint32_t version,
                          const std::optional<std::string>& alt) {
    // `alt IS ?` also matches when the bound value is null, so a call without `alt` finds the row
    // of the main line; with `=` a null would match nothing. Should several rows fit, the one
    // recorded last is taken.
    auto q = db.query(
        "SELECT id, recorded_at, content FROM item_history WHERE item_id = ? AND vault_id = ? "
        "AND version = ? AND alt IS ? ORDER BY recorded_at DESC LIMIT 1",
        itemId, vaultId, version, alt);
    if (!q.step())
        throw CoreError::notFound();
    StoredVersion out;
    out.changedAt = q.int64(1);
    // The content opens only under the binding it was sealed with: the history row's own id, the
    // vault and the version. A sealed value copied to another row or version therefore fails here.
    std::string plain = s.openForVault(historyBinding(q.text(0), vaultId, version), q.blob(2));
    try {
        out.snapshot = decodeStored<HistorySnapshot>(plain, "earlier version");
    } catch (...) {
        wipeValue(plain);
        throw;
    }
    wipeValue(plain);
    // The binding does not cover the item_id column, so the id inside the sealed snapshot is
    // compared with the one asked for. Without this, a row whose item_id was changed would show
    // another item's content.
    if (out.snapshot.itemId != itemId) {
        wipeValue(out.snapshot);
        throw CoreError::corrupted(
            "an earlier version of item " + itemId +
            " belongs to another item; the vault file may have been altered");
    }
    return out;
}

}  // namespace

// Reads clear columns only; no content is opened. The item is looked up in the memory copy before
// the store is read, and the pointer that look-up yields is not used.
std::vector<ItemHistoryEntryDto> ItemVersions::listItemHistory(
    const std::string& itemId, const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        _memory.readIndex([&] { return &_memory.itemIn(vault, itemId); });
        return _account.store().read([&](Database& db) {
            std::vector<ItemHistoryEntryDto> out;
            // `alt IS NOT NULL` is 0 for the main line and 1 for alternatives, so within a version
            // the main line comes first. Versions 2, 3 and an alternative of 3 are listed as 3,
            // its alternative, 2.
            auto q = db.query(
                "SELECT version, alt, recorded_at FROM item_history WHERE item_id = ? AND "
                "vault_id = ? ORDER BY version DESC, alt IS NOT NULL, recorded_at DESC",
                itemId, vault);
            while (q.step()) {
                out.push_back(
                    {itemId, static_cast<uint32_t>(q.int64(0)), q.int64(2), q.optionalText(1)});
            }
            return out;
        });
    });
}

// Builds the detail from two sources: the row as it is now, and the content as it was then.
ItemDetail ItemVersions::getItemHistory(const std::string& itemId, uint32_t version,
                                        const std::optional<std::string>& alt,
                                        const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        // The row is taken by value, so nothing refers to the memory copy once readIndex has
        // returned.
        const ItemRow current =
            _memory.readIndex([&] { return _memory.itemIn(vault, itemId).row(); });
        StoredVersion v = _account.store().read(
            [&](Database& db) { return readVersion(db, s, itemId, vault, version, alt); });
        // Only the version, the time of change and the favourite mark come from the past.
        // Creation, archive and trash times and the AI flags are those of the item today.
        ItemRow row = current;
        row.version = version;
        row.updatedAt = v.changedAt;
        row.favorite = v.snapshot.favorite;
        // The attachment list stays empty and the SecurityDto at its defaults: a snapshot holds
        // neither.
        ItemDetail detail{summarize(row, v.snapshot.head, v.snapshot.body),
                          v.snapshot.body.body,
                          v.snapshot.body.customFields,
                          {},
                          SecurityDto{},
                          v.snapshot.body.reminder};
        // `detail` holds its own copies of the content, so the snapshot can be wiped before it is
        // returned.
        wipeValue(v.snapshot);
        return detail;
    });
}

// Goes through ItemChanges like an ordinary edit, so the restored content becomes a new version;
// the history row it came from is only read.
ItemSummary ItemVersions::restoreItemVersion(const std::string& itemId, uint32_t version,
                                             const std::optional<std::string>& alt,
                                             const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        StoredVersion v = _account.store().read(
            [&](Database& db) { return readVersion(db, s, itemId, vault, version, alt); });
        ItemChanges::Change c;
        c.bumpVersion = true;
        c.keepPrevious = true;
        c.apply = [&](IndexedItem& item, int64_t now) {
            // The content comes back; flags and the reminder stay as they are now.
            const bool passwordChanged =
                scannedPasswords(item.body.body) != scannedPasswords(v.snapshot.body.body);
            item.summary.title = v.snapshot.head.title;
            item.summary.subtitle = v.snapshot.head.subtitle;
            item.summary.tags = v.snapshot.head.tags;
            // Worked out from the restored content rather than copied from the snapshot's head, so
            // the host fits the addresses even when that head holds none.
            item.summary.host = primaryHost(v.snapshot.body.body);
            item.body.body = v.snapshot.body.body;
            item.body.customFields = v.snapshot.body.customFields;
            // The comparison above has to run before the body is replaced; afterwards both sides
            // would be equal and the time would never move. Restoring a version with the same
            // password keeps the present passwordChangedAt.
            if (passwordChanged)
                item.body.passwordChangedAt = now;
            item.summary.updatedAt = now;
        };
        // `apply` reads `v` by reference, so the snapshot may be wiped only after this call has
        // returned.
        auto out = _changes.change(s, itemId, vault, c);
        wipeValue(v.snapshot);
        return out;
    });
}

// Adds a history row beside the main line and leaves the current item as it is. The returned label
// is what getItemHistory and restoreItemVersion take as `alt`.
std::string ItemVersions::recordAlternativeVersion(const std::string& itemId,
                                                   const std::optional<std::string>& vaultId,
                                                   uint32_t version, const ItemInput& content,
                                                   int64_t changedAt) {
    InputContent input = contentFromInput(content);
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        // Held until the row is stored, so that no other writer using this mutex comes between the
        // look-up of the item and the insert.
        std::lock_guard writer(_changes.writeMutex());
        _memory.readIndex([&] { return &_memory.itemIn(vault, itemId); });
        input.head.host = primaryHost(input.body.body);
        // Chosen before sealing, because the row id is part of the binding that readVersion later
        // rebuilds from the stored row.
        const std::string id = crypto::randomUuid();
        std::string alt = "alt-" + crypto::randomToken(12);
        auto plain =
            encodeStored(HistorySnapshot{itemId, input.head, input.body, content.favorite});
        _account.store().write([&](Database& db) {
            db.run(
                "INSERT INTO item_history (id, item_id, vault_id, version, alt, recorded_at, "
                "content) VALUES (?, ?, ?, ?, ?, ?, ?)",
                id, itemId, vault, version, alt, changedAt,
                s.sealForVault(historyBinding(id, vault, version), plain));
            // Keeps the kMaxAlternatives latest alternatives by recorded_at, not by order of
            // insertion; main-line rows have a null `alt` and are not touched. With a limit of 2
            // and times 10, 30 and 20, the one from 10 goes.
            db.run(
                "DELETE FROM item_history WHERE item_id = ? AND alt IS NOT NULL AND id NOT IN ("
                "SELECT id FROM item_history WHERE item_id = ? AND alt IS NOT NULL "
                "ORDER BY recorded_at DESC, version DESC LIMIT ?)",
                itemId, itemId, static_cast<int64_t>(kMaxAlternatives));
        });
        wipeValue(plain);
        wipeValue(input.head);
        wipeValue(input.body);
        return alt;
    });
}

}  // namespace core::items
