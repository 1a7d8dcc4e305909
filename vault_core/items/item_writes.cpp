// Item writes: create, replace, the flag setters, trash, use and moves.

#include "vault_core/items/item_writes.h"

#include <limits>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

using store::Database;

// ------------------------------------------------------------- row writes

void writeItemRow(Database& db, const Session& s, const IndexedItem& item, uint32_t storedVersion) {
    // Writes every column of the row, but only while the stored version is still `storedVersion`.
    // The item may already carry its next version: with 4 stored and 5 in the item, the update
    // looks for 4 and sets 5. Head and body are sealed with the same ItemRow that fills the plain
    // columns, so those values must be final before the call.
    const ItemRow r = item.row();
    db.run(
        "UPDATE items SET version = ?, created_at = ?, updated_at = ?, last_used_at = ?, "
        "archived_at = ?, deleted_at = ?, favorite = ?, watchtower_ignored = ?, ai_readable = ?, "
        "ai_use_only = ?, head = ?, body = ?, title_tag = ? WHERE id = ? AND vault_id = ? AND "
        "version = ?",
        r.version, r.createdAt, r.updatedAt, r.lastUsedAt, r.archivedAt, r.deletedAt,
        r.favorite ? 1 : 0, r.watchtowerIgnored ? 1 : 0, r.aiReadable ? 1 : 0, r.aiUseOnly ? 1 : 0,
        sealHead(s, r, item.head()), sealBody(s, r, item.body),
        titleTagOf(s, r.vaultId, item.summary.title), r.id, r.vaultId, storedVersion);
    // No row matched, so the item is gone or has another version. The throw also keeps the rest of
    // the caller's transaction from going on.
    if (db.changes() != 1)
        throwRowChanged(db, r.id, r.vaultId, storedVersion);
}

void throwRowChanged(Database& db, const std::string& id, const std::string& vaultId,
                     uint32_t expectedVersion) {
    // The row changed without this process knowing (another writer of the file).
    auto now = db.query("SELECT version FROM items WHERE id = ? AND vault_id = ?", id, vaultId);
    // Does not return normally: a missing row is reported as not found, any other as a conflict
    // naming the stored and the expected version. If 6 is stored where 4 was expected, the
    // conflict carries 6 and 4.
    if (!now.step())
        throw CoreError::notFound();
    throw CoreError::versionConflict(static_cast<uint32_t>(now.int64(0)), expectedVersion);
}

// The counterpart of writeItemRow for an item without a row. It has no version condition, so the
// caller sees to it that the id is free. Attachments are stored separately, after this row, as
// they refer to it.
void insertItemRow(Database& db, const Session& s, const IndexedItem& item) {
    const ItemRow r = item.row();
    db.run(
        "INSERT INTO items (id, vault_id, version, created_at, updated_at, last_used_at, "
        "archived_at, deleted_at, favorite, watchtower_ignored, ai_readable, ai_use_only, head, "
        "body, title_tag) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        r.id, r.vaultId, r.version, r.createdAt, r.updatedAt, r.lastUsedAt, r.archivedAt,
        r.deletedAt, r.favorite ? 1 : 0, r.watchtowerIgnored ? 1 : 0, r.aiReadable ? 1 : 0,
        r.aiUseOnly ? 1 : 0, sealHead(s, r, item.head()), sealBody(s, r, item.body),
        titleTagOf(s, r.vaultId, item.summary.title));
}

// Keeps the given state as a main-line entry, so it has to be called with the item as it was
// before the change. The entry is dated with that state's own updatedAt, which is when the version
// came about, not when it was replaced.
void insertHistory(Database& db, const Session& s, const IndexedItem& previous) {
    const ItemRow r = previous.row();
    const std::string id = crypto::randomUuid();
    auto plain = encodeStored(HistorySnapshot{r.id, previous.head(), previous.body, r.favorite});
    db.run(
        "INSERT INTO item_history (id, item_id, vault_id, version, alt, recorded_at, content) "
        "VALUES (?, ?, ?, ?, NULL, ?, ?)",
        id, r.id, r.vaultId, r.version, r.updatedAt,
        s.sealForVault(historyBinding(id, r.vaultId, r.version), plain));
    wipeValue(plain);
    // Keeps the ten highest versions: with 1 to 10 stored, adding 11 deletes 1. Alternatives have
    // a limit of their own and do not count here.
    db.run(
        "DELETE FROM item_history WHERE item_id = ? AND alt IS NULL AND id NOT IN ("
        "SELECT id FROM item_history WHERE item_id = ? AND alt IS NULL "
        "ORDER BY version DESC, recorded_at DESC LIMIT ?)",
        r.id, r.id, static_cast<int64_t>(kMaxHistory));
}

void touchVault(Database& db, const std::string& vaultId, int64_t now) {
    // Taking the maximum keeps the time from going backwards when the clock does: a vault at 500
    // touched at 400 stays at 500.
    db.run("UPDATE vaults SET updated_at = max(updated_at, ?) WHERE id = ?", now, vaultId);
}

// ----------------------------------------------------------------- create

namespace {

// Whether the secrets the scan checks differ: a new password.
bool passwordsChanged(const ItemBodyDto& before, const ItemBodyDto& after) {
    return scannedPasswords(before) != scannedPasswords(after);
}

// Replaces what an ItemInput describes and leaves the rest of the item, such as its reminder,
// attachments and AI flags, as it was. The favorite flag is part of the input too, but the callers
// set it themselves.
void applyInput(IndexedItem& item, InputContent content, int64_t now) {
    // Has to be worked out first, since the old body is overwritten below. The host is likewise
    // taken from the new body before that body is moved away.
    const bool changed = passwordsChanged(item.body.body, content.body.body);
    item.summary.title = std::move(content.head.title);
    item.summary.subtitle = std::move(content.head.subtitle);
    item.summary.tags = std::move(content.head.tags);
    item.summary.host = primaryHost(content.body.body);
    item.body.body = std::move(content.body.body);
    item.body.customFields = std::move(content.body.customFields);
    // The time moves when the passwords differ or when none was recorded yet. Changing only the
    // title of an item with a recorded time keeps that time; removing the last password clears it;
    // a first password sets it to now.
    if (changed || !item.body.passwordChangedAt) {
        item.body.passwordChangedAt =
            scannedPasswords(item.body.body).empty() ? std::nullopt : std::optional(now);
    }
    item.summary.updatedAt = now;
}

}  // namespace

ItemSummary ItemWrites::createItem(const ItemInput& input,
                                   const std::optional<std::string>& vaultId,
                                   const NewItemFlags& flags) {
    // One input gives exactly one summary, so front() is always there.
    return createItems({input}, vaultId, flags).front();
}

std::vector<ItemSummary> ItemWrites::createItems(const std::vector<ItemInput>& inputs,
                                                 const std::optional<std::string>& vaultId,
                                                 const NewItemFlags& flags) {
    // Plain inputs become NewItems that are not archived and have no reminder, no files and no
    // fixed id, so both forms share one path.
    std::vector<NewItem> items;
    items.reserve(inputs.size());
    for (const auto& input : inputs)
        items.push_back(NewItem{input, false, std::nullopt, {}});
    return createItems(std::move(items), vaultId, flags);
}

// Prepares all items in memory, stores them in one transaction and then adds them to the index.
// The summaries come back in the order of the items, and either the whole batch is stored or none
// of it.
std::vector<ItemSummary> ItemWrites::createItems(std::vector<NewItem> items,
                                                 const std::optional<std::string>& vaultId,
                                                 const NewItemFlags& flags) {
    // Inputs and files are checked before the session, the writer lock and the transaction are
    // taken, so a refused entry ends the batch before anything is stored. contents[i] belongs to
    // items[i] from here on.
    std::vector<InputContent> contents;
    contents.reserve(items.size());
    for (auto& item : items) {
        contents.push_back(contentFromInput(item.input));
        for (auto& a : item.attachments) {
            a.fileName = checkedAttachmentName(a.fileName);
            a.mimeType = checkedAttachmentType(a.mimeType);
            checkAttachmentSize(a.content.size());
        }
    }
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        std::lock_guard writer(_changes.writeMutex());
        // One time serves the whole batch, so its items, their files and the vault's touch carry
        // the same moment.
        const int64_t now = _account.now();
        std::vector<IndexedItem> created(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            IndexedItem& item = created[i];
            item.summary.id = items[i].id.value_or(crypto::randomUuid());
            item.summary.vaultId = vault;
            item.summary.version = 1;
            item.summary.createdAt = now;
            item.summary.favorite = items[i].input.favorite;
            item.summary.aiReadable = flags.aiReadable;
            // Use-only without readable is stored as false, the same rule setAiAccess keeps.
            item.summary.aiUseOnly = flags.aiReadable && flags.aiUseOnly;
            if (items[i].archived)
                item.summary.archivedAt = now;
            applyInput(item, std::move(contents[i]), now);
            if (items[i].reminder) {
                item.body.reminder = reminders::prepared(*items[i].reminder, now);
                const auto& r = *item.body.reminder;
                // Only a recurring reminder without an anchor counts from the day it was set, so
                // only that one gets a start time.
                if (r.kind == ReminderKindDto::recurring && !r.anchor)
                    item.body.reminderSetAt = now;
            }
            for (const auto& a : items[i].attachments) {
                // Only the description goes into the item. The content stays in
                // items[i].attachments at the same position, which is how the insert below pairs
                // the two by k.
                item.attachments.push_back(
                    AttachmentDto{crypto::randomUuid(), a.fileName, a.mimeType,
                                  static_cast<int64_t>(a.content.size()), now});
            }
        }
        _account.store().write([&](Database& db) {
            for (size_t i = 0; i < created.size(); ++i) {
                // The item's row goes in first because attachment rows refer to it by foreign key.
                insertItemRow(db, s, created[i]);
                for (size_t k = 0; k < created[i].attachments.size(); ++k) {
                    insertAttachmentRow(db, s, created[i].id(), vault, created[i].attachments[k],
                                        items[i].attachments[k].content);
                }
            }
            touchVault(db, vault, now);
        });
        // Reached only when the transaction went through, so a failed batch leaves the index as it
        // was. Each item is refreshed before its summary is copied, and copied before it is moved
        // into the index.
        std::vector<ItemSummary> out;
        out.reserve(created.size());
        for (auto& item : created) {
            item.refresh();
            out.push_back(item.summary);
            _memory.replaceInIndex(std::move(item));
        }
        return out;
    });
}

ItemSummary ItemWrites::updateItem(const std::string& itemId, uint32_t expectedVersion,
                                   const ItemInput& input,
                                   const std::optional<std::string>& vaultId) {
    // The input is parsed before the session is entered, so an input that is refused changes
    // nothing.
    InputContent content = contentFromInput(input);
    return _account.withSession([&](const Session& s) {
        ItemChanges::Change c;
        c.expectedVersion = expectedVersion;
        c.bumpVersion = true;
        c.keepPrevious = true;
        // The parsed content is moved out when this runs, so the change can be applied once only.
        // The references it captures stay valid because the change is carried out before this call
        // returns.
        c.apply = [&](IndexedItem& item, int64_t now) {
            item.summary.favorite = input.favorite;
            applyInput(item, std::move(content), now);
        };
        return _changes.change(s, itemId, vaultId, c);
    });
}

// ------------------------------------------------------------------ trash

void ItemWrites::deleteItem(const std::string& itemId, const std::optional<std::string>& vaultId) {
    _account.withSession([&](const Session& s) {
        ItemChanges::Change c;
        c.apply = [](IndexedItem& item, int64_t now) {
            // Deleting an item that is already in the trash keeps its first deletion time.
            if (!item.summary.deletedAt)
                item.summary.deletedAt = now;
        };
        _changes.change(s, itemId, vaultId, c);
    });
}

void ItemWrites::restoreItem(const std::string& itemId, const std::optional<std::string>& vaultId) {
    _account.withSession([&](const Session& s) {
        ItemChanges::Change c;
        // Clears the deletion time whether or not it is set, so restoring an item outside the
        // trash leaves that field as it was.
        c.apply = [](IndexedItem& item, int64_t) { item.summary.deletedAt.reset(); };
        _changes.change(s, itemId, vaultId, c);
    });
}

// Removes the row for good, by id and vault alone; the item does not have to be in the trash
// first. No history entry is written, as the history goes with the row.
void ItemWrites::permanentlyDeleteItem(const std::string& itemId,
                                       const std::optional<std::string>& vaultId) {
    _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        std::lock_guard writer(_changes.writeMutex());
        _account.store().write([&](Database& db) {
            // History and attachments go with it (foreign keys cascade).
            db.run("DELETE FROM items WHERE id = ? AND vault_id = ?", itemId, vault);
            // Thrown inside the transaction, so neither the vault's time nor the index changes for
            // an unknown id.
            if (db.changes() == 0)
                throw CoreError::notFound();
            touchVault(db, vault, _account.now());
        });
        // The index entry goes only after the transaction; if that throws, the item stays listed,
        // as it is still stored.
        _memory.eraseFromIndex(vault, itemId);
    });
}

// ------------------------------------------------------------ flag setters

ItemSummary ItemWrites::setFavorite(const std::string& itemId, bool favorite,
                                    uint32_t expectedVersion,
                                    const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(
        itemId, expectedVersion, vaultId,
        [&](IndexedItem& item, int64_t) { item.summary.favorite = favorite; });
}

ItemSummary ItemWrites::setArchived(const std::string& itemId, bool archived,
                                    uint32_t expectedVersion,
                                    const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(itemId, expectedVersion, vaultId,
                                    [&](IndexedItem& item, int64_t now) {
                                        // Archiving again keeps the first time: an item archived
                                        // at 100 and archived again at 200 stays at 100. Only
                                        // unarchiving in between gives it a new one.
                                        if (!archived) {
                                            item.summary.archivedAt.reset();
                                        } else if (!item.summary.archivedAt) {
                                            item.summary.archivedAt = now;
                                        }
                                    });
}

ItemSummary ItemWrites::setWatchtowerIgnored(const std::string& itemId, bool ignored,
                                             uint32_t expectedVersion,
                                             const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(
        itemId, expectedVersion, vaultId,
        [&](IndexedItem& item, int64_t) { item.summary.watchtowerIgnored = ignored; });
}

ItemSummary ItemWrites::setAiAccess(const std::string& itemId, bool aiReadable, bool aiUseOnly,
                                    uint32_t expectedVersion,
                                    const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(itemId, expectedVersion, vaultId,
                                    [&](IndexedItem& item, int64_t) {
                                        item.summary.aiReadable = aiReadable;
                                        // "Use only" is a kind of access: nothing without access.
                                        item.summary.aiUseOnly = aiReadable && aiUseOnly;
                                    });
}

ItemSummary ItemWrites::setReminder(const std::string& itemId,
                                    const std::optional<ReminderDto>& reminder,
                                    uint32_t expectedVersion,
                                    const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(
        itemId, expectedVersion, vaultId, [&](IndexedItem& item, int64_t now) {
            // Copied before the reminder is overwritten, as the comparison below needs the old
            // one.
            const std::optional<ReminderDto> before = item.body.reminder;
            if (!reminder) {
                item.body.reminder.reset();
                item.body.reminderSetAt.reset();
                return;
            }
            item.body.reminder = reminders::prepared(*reminder, now);
            const auto& r = *item.body.reminder;
            // Reminders with an anchor, or of another kind, do not count from the day they were
            // set, so they carry no reminderSetAt.
            const bool interval = r.kind == ReminderKindDto::recurring && !r.anchor;
            // The same interval keeps counting from when it was first set.
            const bool sameInterval =
                interval && before && !before->anchor && before->kind == r.kind &&
                before->intervalDays == r.intervalDays && item.body.reminderSetAt;
            // A 30-day interval set at 100 and saved again as 30 days keeps 100; saved as 60 days
            // it starts over at now. Switching to an anchor clears the start, so going back to 30
            // days later also starts over.
            if (!interval) {
                item.body.reminderSetAt.reset();
            } else if (!sameInterval) {
                item.body.reminderSetAt = now;
            }
        });
}

ItemSummary ItemWrites::markReminderDone(const std::string& itemId, uint32_t expectedVersion,
                                         const std::optional<std::string>& vaultId) {
    return _changes.versionedChange(
        itemId, expectedVersion, vaultId, [&](IndexedItem& item, int64_t now) {
            // Throwing from within the change gives it up before the item is altered. For an item
            // with a reminder, reminderSetAt is left alone here; only the reminder itself is
            // replaced.
            if (!item.body.reminder)
                throw CoreError::invalidInput("the item has no reminder to mark done");
            item.body.reminder = reminders::markedDone(*item.body.reminder, now);
        });
}

void ItemWrites::recordItemUse(const std::string& itemId,
                               const std::optional<std::string>& vaultId) {
    _account.withSession([&](const Session& s) {
        // Records a use without an expected version and with the three flags off, since a use is
        // not an edit of the content. The time stays with this device and is not compared or sent
        // when items are synced.
        ItemChanges::Change c{
            std::nullopt, false, false, false,
            [](IndexedItem& item, int64_t now) { item.summary.lastUsedAt = now; }};
        _changes.change(s, itemId, vaultId, c);
    });
}

// ------------------------------------------------------------------ moves

namespace {

// Re-seals an item's row, history and attachments for another vault, in
// the transaction of the caller. The id and the version stay.
void moveRows(Database& db, const Session& s, const IndexedItem& item, const std::string& to) {
    // Two rows are needed: `r` with the source vault finds the stored rows and opens what was
    // sealed there, `moved` with the target vault seals the head and body anew. The item passed in
    // must therefore still name its source vault.
    const ItemRow r = item.row();
    ItemRow moved = r;
    moved.vaultId = to;
    db.run(
        "UPDATE items SET vault_id = ?, head = ?, body = ?, title_tag = ? WHERE id = ? AND "
        "vault_id = ? AND version = ?",
        to, sealHead(s, moved, item.head()), sealBody(s, moved, item.body),
        titleTagOf(s, to, item.summary.title), r.id, r.vaultId, r.version);
    if (db.changes() != 1)
        throwRowChanged(db, r.id, r.vaultId, r.version);

    // Holds sealed rows of either table: history uses `version` and `a` for its content,
    // attachments use `a` for the metadata and `b` for the file, with version 0.
    struct Sealed {
        std::string id;
        int64_t version;
        std::vector<uint8_t> a, b;
    };
    std::vector<Sealed> rows;
    auto history =
        db.query("SELECT id, version, content FROM item_history WHERE item_id = ? AND vault_id = ?",
                 r.id, r.vaultId);
    // All rows are read before the first is updated, because the updates change vault_id, the very
    // column the query selects by. The same goes for the attachments below.
    while (history.step())
        rows.push_back({history.text(0), history.int64(1), history.blob(2), {}});
    for (auto& h : rows) {
        const auto version = static_cast<uint64_t>(h.version);
        // Opened with the binding of the old vault and sealed with that of the new one; row id and
        // version stay the same in both. Changing vault_id alone would leave content that no
        // longer opens under its row's binding. The plain text is wiped once it has been sealed
        // again.
        std::string plain = s.openForVault(historyBinding(h.id, r.vaultId, version), h.a);
        db.run("UPDATE item_history SET vault_id = ?, content = ? WHERE id = ?", to,
               s.sealForVault(historyBinding(h.id, to, version), plain), h.id);
        wipeValue(plain);
    }
    // The vector is used again for the attachments, so the history rows must go, or they would be
    // handled as files.
    rows.clear();
    auto files =
        db.query("SELECT id, meta, data FROM attachments WHERE item_id = ? AND vault_id = ?", r.id,
                 r.vaultId);
    while (files.step())
        rows.push_back({files.text(0), 0, files.blob(1), files.blob(2)});
    for (auto& f : rows) {
        // Metadata and content are sealed under separate bindings, so each is opened and sealed by
        // itself.
        std::string meta = s.openForVault(attachmentMetaBinding(f.id, r.vaultId), f.a);
        std::string data = s.openForVault(attachmentDataBinding(f.id, r.vaultId), f.b);
        db.run("UPDATE attachments SET vault_id = ?, meta = ?, data = ? WHERE id = ?", to,
               s.sealForVault(attachmentMetaBinding(f.id, to), meta),
               s.sealForVault(attachmentDataBinding(f.id, to), data), f.id);
        wipeValue(meta);
        wipeValue(data);
    }
}

}  // namespace

// Moves one item with its history and files and returns its id, which stays the same. Both vaults
// are opened before the writer lock is taken, the order the other writes here follow too.
std::string ItemWrites::moveItem(const std::string& itemId,
                                 const std::optional<std::string>& fromVaultId,
                                 const std::string& toVaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string from = _memory.openScope(s, VaultScope::of(fromVaultId)).front();
        const std::string to = _memory.openScope(s, VaultScope::of(toVaultId)).front();
        std::lock_guard writer(_changes.writeMutex());
        // Takes a copy under the index lock, so the sealing and storing below can go on without
        // holding it. The lookup comes before the comparison of the vaults, so it takes place for
        // a move within one vault as well.
        IndexedItem item = _memory.readIndex([&] { return _memory.itemIn(from, itemId); });
        if (from == to)
            return itemId;
        const int64_t now = _account.now();
        _account.store().write([&](Database& db) {
            moveRows(db, s, item, to);
            touchVault(db, from, now);
            touchVault(db, to, now);
        });
        // The vault id changes only now, as moveRows needs the old one. The old entry is erased by
        // its source vault, then the item is entered under the new one; without the erase it would
        // be listed in both.
        _memory.eraseFromIndex(from, itemId);
        item.summary.vaultId = to;
        item.refresh();
        _memory.replaceInIndex(std::move(item));
        return itemId;
    });
}

// Moves the items the index holds for the vault, archived and trashed ones included, and returns
// how many there were. It is one transaction: if a single item fails, none is moved. The same
// vault twice, or an empty one, gives 0 and touches neither vault's time.
uint32_t ItemWrites::moveAllItems(const std::string& fromVaultId, const std::string& toVaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string from = _memory.openScope(s, VaultScope::of(fromVaultId)).front();
        const std::string to = _memory.openScope(s, VaultScope::of(toVaultId)).front();
        if (from == to)
            return uint32_t{0};
        std::lock_guard writer(_changes.writeMutex());
        // Copies the items out, because the loop at the end erases from the very map this one
        // walks through.
        std::vector<IndexedItem> moving = _memory.readIndex([&] {
            std::vector<IndexedItem> out;
            if (const auto v = _memory.vaults().find(from); v != _memory.vaults().end()) {
                for (const auto& [id, item] : v->second.items)
                    out.push_back(item);
            }
            return out;
        });
        if (moving.empty())
            return uint32_t{0};
        const int64_t now = _account.now();
        _account.store().write([&](Database& db) {
            for (const auto& item : moving)
                moveRows(db, s, item, to);
            touchVault(db, from, now);
            touchVault(db, to, now);
        });
        // Runs after the transaction, with the steps in the same order as in moveItem: the id is
        // read for the erase before the item is moved into the index. The moved-from items stay in
        // the vector, so its size still gives the count.
        for (auto& item : moving) {
            _memory.eraseFromIndex(from, item.id());
            item.summary.vaultId = to;
            item.refresh();
            _memory.replaceInIndex(std::move(item));
        }
        return static_cast<uint32_t>(moving.size());
    });
}

}  // namespace core::items
