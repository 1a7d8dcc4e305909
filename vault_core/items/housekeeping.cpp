// The housekeeping the application runs after every unlock. Each task is
// idempotent: run again, it finds nothing to do and answers 0. None of them
// raises a version: they fill in what was missing, the content stays.

#include "vault_core/items/item_housekeeping.h"

#include <algorithm>

#include "base/ascii.h"
#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/reminder_schedule.h"

namespace core::items {

using store::Database;

// Deletes for good the items that have been in the trash for more than the given days, and returns
// how many. The rows go first and the index follows once the write has returned, so a failed write
// leaves the items in memory as they were.
uint32_t ItemHousekeeping::purgeExpiredTrash(uint32_t days) {
    return _account.withSession([&](const Session& s) {
        const auto vaults = _memory.openScope(s, VaultScope::all());
        // Held from the query to the last index change, so that no other holder of this mutex
        // changes an item in between.
        std::lock_guard writer(_changes.writeMutex());
        const int64_t now = _account.now();
        // The comparison is strict: with 30 days, an item deleted exactly 30 days ago stays and
        // one deleted a millisecond earlier goes.
        const int64_t cutoff = now - int64_t{days} * reminders::kDayMs;
        std::vector<std::pair<std::string, std::string>> purged;  // vault, item
        _account.store().write([&](Database& db) {
            for (const std::string& vault : vaults) {
                auto q = db.query(
                    "SELECT id FROM items WHERE vault_id = ? AND deleted_at IS NOT NULL AND "
                    "deleted_at < ?",
                    vault, cutoff);
                // Marks where this vault's items begin in the shared list. The ids are collected
                // in full before any row is deleted, and a vault that lost nothing is not touched.
                const size_t before = purged.size();
                while (q.step())
                    purged.emplace_back(vault, q.text(0));
                for (size_t i = before; i < purged.size(); ++i)
                    db.run("DELETE FROM items WHERE id = ?", purged[i].second);
                if (purged.size() > before)
                    touchVault(db, vault, now);
            }
        });
        for (const auto& [vault, id] : purged)
            _memory.eraseFromIndex(vault, id);
        return static_cast<uint32_t>(purged.size());
    });
}

// Selects just the items whose host is missing and can be worked out. Those without any host to
// find are passed over, or they would be rewritten after every unlock.
uint32_t ItemHousekeeping::backfillItemHosts() {
    return rewriteWhere(
        [](const IndexedItem& item) {
            return !item.summary.host && primaryHost(item.body.body).has_value();
        },
        [](IndexedItem& item) { item.summary.host = primaryHost(item.body.body); });
}

namespace {

// Ignores ASCII case in the stored tag, but not in the other argument, which must be lower case.
// Comparing lengths first avoids lowering tags that cannot match.
bool isLegacyAiTag(const std::string& tag, std::string_view which) {
    return tag.size() == which.size() && base::lowerAscii(tag) == which;
}

bool hasTag(const IndexedItem& item, std::string_view which) {
    return std::any_of(item.summary.tags.begin(), item.summary.tags.end(),
                       [&](const std::string& t) { return isLegacyAiTag(t, which); });
}

}  // namespace

// Replaces the two old tags with the summary's flags. Removing the tags is also what keeps an item
// from being selected again.
uint32_t ItemHousekeeping::migrateAiReadableTags() {
    return rewriteWhere(
        [](const IndexedItem& item) {
            return hasTag(item, kLegacyAiReadableTag) || hasTag(item, kLegacyAiUseOnlyTag);
        },
        [](IndexedItem& item) {
            // Read before the tags are erased; afterwards the answer would be lost.
            const bool useOnly = hasTag(item, kLegacyAiUseOnlyTag);
            std::erase_if(item.summary.tags, [](const std::string& t) {
                return isLegacyAiTag(t, kLegacyAiReadableTag) ||
                       isLegacyAiTag(t, kLegacyAiUseOnlyTag);
            });
            item.summary.aiReadable = true;
            // Both tags: the narrower access wins.
            item.summary.aiUseOnly = item.summary.aiUseOnly || useOnly;
        });
}

// Gives a creation time to items that have none. For an item last changed at 500 with kept
// versions from 300 and 400 the query yields 300; without any versions it yields 500.
uint32_t ItemHousekeeping::backfillItemCreatedAt() {
    return _account.withSession([&](const Session& s) {
        const auto vaults = _memory.openScope(s, VaultScope::all());
        std::lock_guard writer(_changes.writeMutex());
        const int64_t now = _account.now();
        struct Fix {
            std::string vault, id;
            int64_t createdAt;
        };
        std::vector<Fix> fixes;
        _account.store().write([&](Database& db) {
            for (const std::string& vault : vaults) {
                // The earliest time known of the item: its oldest kept version
                // or its last change; now only when neither is recorded.
                auto q = db.query(
                    "SELECT i.id, min(i.updated_at, coalesce((SELECT min(h.recorded_at) FROM "
                    "item_history h WHERE h.item_id = i.id AND h.recorded_at > 0), i.updated_at)) "
                    "FROM items i WHERE i.vault_id = ? AND i.created_at <= 0",
                    vault);
                while (q.step()) {
                    const int64_t known = q.int64(1);
                    // A row is selected while its time is zero or less, so storing such a value
                    // would bring it back on the next run.
                    fixes.push_back({vault, q.text(0), known > 0 ? known : now});
                }
            }
            for (const auto& f : fixes) {
                db.run("UPDATE items SET created_at = ? WHERE id = ?", f.createdAt, f.id);
                touchVault(db, f.vault, now);
            }
        });
        // After the write has returned, so the index never shows a time the store refused. The
        // items are edited in place, without rewriting their sealed content.
        for (const auto& f : fixes) {
            _memory.editIndexed(f.vault, f.id,
                                [&](IndexedItem& item) { item.summary.createdAt = f.createdAt; });
        }
        return static_cast<uint32_t>(fixes.size());
    });
}

// Shared by the tasks that change an item's summary: picks the items that need it, edits copies,
// writes their rows, then swaps the copies into the index. needed must turn false once edit has
// run, or the same items are rewritten each time.
uint32_t ItemHousekeeping::rewriteWhere(const std::function<bool(const IndexedItem&)>& needed,
                                        const std::function<void(IndexedItem&)>& edit) {
    return _account.withSession([&](const Session& s) {
        const auto vaults = _memory.openScope(s, VaultScope::all());
        std::lock_guard writer(_changes.writeMutex());
        std::vector<IndexedItem> changed = _memory.readIndex([&] {
            std::vector<IndexedItem> out;
            _memory.forEachIndexed(vaults, [&](const IndexedItem& item) {
                if (!needed(item))
                    return;
                out.push_back(item);
                // Edits the copy. Readers of the index go on seeing the old item until its row is
                // stored.
                edit(out.back());
            });
            return out;
        });
        // The usual case after the first run: no write transaction is opened at all.
        if (changed.empty())
            return uint32_t{0};
        const int64_t now = _account.now();
        _account.store().write([&](Database& db) {
            for (const auto& item : changed) {
                // Passes the item's present version along, so the rewrite does not count as a new
                // one.
                writeItemRow(db, s, item, item.summary.version);
                touchVault(db, item.vaultId(), now);
            }
        });
        for (auto& item : changed) {
            item.refresh();
            _memory.replaceInIndex(std::move(item));
        }
        // Moving the items out leaves the vector's length unchanged, so the count still holds.
        return static_cast<uint32_t>(changed.size());
    });
}

size_t ItemHousekeeping::itemsInMemory() {
    return _memory.itemsInMemory();
}

size_t ItemHousekeeping::openingsUnderWay() {
    return _memory.openingsUnderWay();
}

void ItemHousekeeping::invalidate() {
    _memory.invalidate();
}

}  // namespace core::items
