// Items read and written for the sync engine.

#include <algorithm>
#include <set>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/item_sync.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

using store::Database;

namespace {

// Stores one losing version as a history row with an alternative key of its own, which sets it
// apart from main-line rows, where alt is NULL. Two alternatives of the same item and version can
// therefore stand side by side.
void insertAlternative(Database& db, const Session& s, const std::string& vaultId,
                       const SyncedAlternative& a) {
    // The row id is made before sealing because the content is sealed under a binding of row id,
    // vault and version; a row whose id, vault or version changes has to be sealed again.
    const std::string id = crypto::randomUuid();
    const std::string alt = "alt-" + crypto::randomToken(12);
    auto plain = encodeStored(HistorySnapshot{a.itemId, a.head, a.body, a.favorite});
    db.run(
        "INSERT INTO item_history (id, item_id, vault_id, version, alt, recorded_at, content) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, a.itemId, vaultId, a.version, alt, a.changedAt,
        s.sealForVault(historyBinding(id, vaultId, a.version), plain));
    wipeValue(plain);
    // Trims by the time of the change, not by insertion. With ten alternatives kept and an
    // eleventh dated between them, the one with the oldest recorded_at goes, and of two with the
    // same time the lower version goes first. Main-line rows are left alone.
    db.run(
        "DELETE FROM item_history WHERE item_id = ? AND alt IS NOT NULL AND id NOT IN ("
        "SELECT id FROM item_history WHERE item_id = ? AND alt IS NOT NULL "
        "ORDER BY recorded_at DESC, version DESC LIMIT ?)",
        a.itemId, a.itemId, static_cast<int64_t>(kMaxAlternatives));
}

// The vault id is assigned after setRow, so the target vault counts whatever the row carries. The
// result has not been through refresh(), so a caller that puts it into the index has to do that
// first.
IndexedItem indexed(const SyncedItem& item, const std::string& vaultId) {
    IndexedItem out;
    out.setRow(item.row);
    out.summary.vaultId = vaultId;
    out.setHead(item.head);
    out.body = item.body;
    out.attachments = item.attachments;
    return out;
}

// Makes the attachment rows of the item those of `next`: new ones are
// inserted with their content, ones `next` no longer holds are deleted.
void writeAttachments(Database& db, const Session& s, const std::string& vaultId,
                      const SyncedWrite& w) {
    const std::string& itemId = w.item.row.id;
    std::set<std::string> wanted;
    for (const auto& a : w.item.attachments)
        wanted.insert(a.id);
    // Works from the local copy the change was decided against, which storedAs has matched with
    // the stored ids. Going from files A and B to B and C deletes A, leaves B's row untouched and
    // inserts C.
    std::set<std::string> present;
    if (w.previous) {
        for (const auto& a : w.previous->attachments) {
            if (wanted.contains(a.id)) {
                present.insert(a.id);
            } else {
                db.run("DELETE FROM attachments WHERE id = ? AND item_id = ? AND vault_id = ?",
                       a.id, itemId, vaultId);
            }
        }
    }
    for (const auto& a : w.item.attachments) {
        if (present.contains(a.id))
            continue;
        const auto data = w.attachmentData.find(a.id);
        // Content is needed for new attachments only. Throwing here ends the caller's transaction,
        // so no item is left listing a file whose content was never stored.
        if (data == w.attachmentData.end()) {
            throw CoreError::internal("the content of attachment " + a.id + " is missing");
        }
        auto meta = encodeStored(AttachmentMeta{itemId, a.fileName, a.mimeType, a.size});
        db.run(
            "INSERT OR REPLACE INTO attachments (id, item_id, vault_id, version, created_at, "
            "meta, data) VALUES (?, ?, ?, ?, ?, ?, ?)",
            a.id, itemId, vaultId, kAttachmentVersion, a.createdAt,
            s.sealForVault(attachmentMetaBinding(a.id, vaultId), meta),
            s.sealForVault(attachmentDataBinding(a.id, vaultId), data->second));
    }
}

bool exists(Database& db, const std::string& vaultId, const std::string& id) {
    auto q = db.query("SELECT 1 FROM items WHERE id = ? AND vault_id = ?", id, vaultId);
    return q.step();
}

// Whether the stored row is still the copy a change was decided against:
// every fact that travels, and the same attachments (a change of any of them
// is one the next run must look at, not one to write over).
bool storedAs(Database& db, const std::string& vaultId, const SyncedItem& planned) {
    const ItemRow& p = planned.row;
    auto q = db.query(
        "SELECT version, created_at, updated_at, archived_at, deleted_at, favorite, "
        "watchtower_ignored, ai_readable, ai_use_only FROM items WHERE id = ? AND vault_id = ?",
        p.id, vaultId);
    if (!q.step())
        return false;
    // The last-use time is left out of the comparison on purpose: it belongs to this device, and
    // using an item meanwhile is no reason to skip the write.
    if (static_cast<uint32_t>(q.int64(0)) != p.version || q.int64(1) != p.createdAt ||
        q.int64(2) != p.updatedAt || q.optionalInt64(3) != p.archivedAt ||
        q.optionalInt64(4) != p.deletedAt || (q.int64(5) != 0) != p.favorite ||
        (q.int64(6) != 0) != p.watchtowerIgnored || (q.int64(7) != 0) != p.aiReadable ||
        (q.int64(8) != 0) != p.aiUseOnly) {
        return false;
    }
    // Compared as sets, so the order of the attachments does not matter; a file added or removed
    // here makes the row count as changed.
    std::set<std::string> stored, expected;
    auto files =
        db.query("SELECT id FROM attachments WHERE item_id = ? AND vault_id = ?", p.id, vaultId);
    while (files.step())
        stored.insert(files.text(0));
    for (const auto& a : planned.attachments)
        expected.insert(a.id);
    return stored == expected;
}

}  // namespace

std::vector<SyncedItem> ItemSync::syncedItems(const std::string& vaultId,
                                              const std::vector<std::string>& ids) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        return _memory.readIndex([&] {
            std::vector<SyncedItem> out;
            const auto v = _memory.vaults().find(vault);
            if (v == _memory.vaults().end())
                return out;
            out.reserve(ids.size());
            for (const auto& id : ids) {
                // An unreadable item must not be left out quietly like an unknown id, since the
                // caller takes a missing id to mean that the vault does not hold the item. One
                // such id fails the whole call.
                if (v->second.unreadable.contains(id)) {
                    throw CoreError::corrupted("item " + id +
                                               " cannot be read on this device, so it was not "
                                               "synced; restore it from a backup");
                }
                const auto it = v->second.items.find(id);
                if (it == v->second.items.end())
                    continue;
                const IndexedItem& item = it->second;
                out.push_back({item.row(), item.head(), item.body, item.attachments});
            }
            return out;
        });
    });
}

// Each write is checked against the stored row inside the transaction, then either skipped or
// stored with its history and attachments. A skipped item does not stop the others, while an
// exception leaves the whole batch to the transaction's owner.
SyncedApplyResult ItemSync::writeSynced(Database& db, const Session& s, const std::string& vaultId,
                                        const std::vector<SyncedWrite>& writes,
                                        const std::vector<SyncedAlternative>& alternatives,
                                        int64_t now) {
    SyncedApplyResult result;
    for (const SyncedWrite& w : writes) {
        const std::string& id = w.item.row.id;
        // With a local copy, the row must still match it; without one, the id must not exist in
        // this vault. An item created here meanwhile under the same id is thus skipped, not
        // overwritten.
        const bool asPlanned =
            w.previous ? storedAs(db, vaultId, *w.previous) : !exists(db, vaultId, id);
        if (!asPlanned) {
            result.skipped.push_back(id);
            continue;
        }
        IndexedItem next = indexed(w.item, vaultId);
        if (w.previous) {
            next.summary.lastUsedAt = w.previous->row.lastUsedAt;
            const IndexedItem previous = indexed(*w.previous, vaultId);
            // The replaced content is kept in one place at most: beside the main line if it lost a
            // conflict, otherwise in the main-line history, and there only if the content differs.
            // A write that changes just a flag, such as favorite, adds no history entry.
            if (w.previousLost) {
                insertAlternative(db, s, vaultId,
                                  {id, previous.summary.version, previous.summary.updatedAt,
                                   previous.head(), previous.body, previous.summary.favorite});
            } else if (!sameContent(previous.head(), previous.body, next.head(), next.body)) {
                insertHistory(db, s, previous);
            }
            // The condition is the version of the local copy, because the new row may already
            // carry a higher one: a local 3 replaced by an incoming 5 is updated where version =
            // 3.
            writeItemRow(db, s, next, w.previous->row.version);
        } else {
            next.summary.lastUsedAt.reset();
            insertItemRow(db, s, next);
        }
        writeAttachments(db, s, vaultId, w);
        result.written.push_back(id);
    }
    // Runs after the writes, so an alternative can belong to an item this same batch has just
    // inserted. One whose item is not in the vault is dropped without being reported.
    for (const auto& a : alternatives) {
        if (exists(db, vaultId, a.itemId))
            insertAlternative(db, s, vaultId, a);
    }
    if (!writes.empty())
        touchVault(db, vaultId, now);
    return result;
}

SyncedApplyResult ItemSync::applySynced(
    const std::string& vaultId, const std::vector<SyncedWrite>& writes,
    const std::vector<SyncedAlternative>& alternatives,
    const std::function<void(Database&, const SyncedApplyResult&)>& alsoInTransaction) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        // Held from before the stored rows are checked until the index is updated, so another
        // writer that takes this mutex cannot slip in between.
        std::lock_guard writer(_changes.writeMutex());
        SyncedApplyResult result;
        try {
            _account.store().write([&](Database& db) {
                result = writeSynced(db, s, vault, writes, alternatives, _account.now());
                if (alsoInTransaction)
                    alsoInTransaction(db, result);
            });
        } catch (...) {
            _memory.invalidate();  // whatever the memory copy saw, the file is as before
            throw;
        }
        // The index follows only once the transaction is through, and only for written ids; a
        // skipped item keeps its newer local entry. The entry is built again from the write with
        // the same last-use rule as in writeSynced, so index and row agree.
        std::set<std::string> written(result.written.begin(), result.written.end());
        for (const SyncedWrite& w : writes) {
            if (!written.contains(w.item.row.id))
                continue;
            IndexedItem next = indexed(w.item, vault);
            if (w.previous)
                next.summary.lastUsedAt = w.previous->row.lastUsedAt;
            else
                next.summary.lastUsedAt.reset();
            next.refresh();
            _memory.replaceInIndex(std::move(next));
        }
        return result;
    });
}

}  // namespace core::items
