// The change of one item that every writer shares.

#include "vault_core/items/item_changes.h"

#include <limits>

#include "vault_core/common/core_error.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/item_memory.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

using store::Database;

// Works on a copy: the item is taken from the index, edited by the callback, stored, and only then
// put back, so a failure on the way leaves the indexed item unedited.
ItemSummary ItemChanges::change(const Session& s, const std::string& itemId,
                                const std::optional<std::string>& vaultId, const Change& c) {
    const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
    std::lock_guard writer(_writeMutex);
    // The lambda returns by value, which makes this a copy.
    IndexedItem next = _memory.readIndex([&] { return _memory.itemIn(vault, itemId); });
    const uint32_t stored = next.summary.version;
    // Without an expected version this check is skipped. With 7 stored and 6 expected it throws.
    if (c.expectedVersion && *c.expectedVersion != stored)
        throw CoreError::versionConflict(stored, *c.expectedVersion);
    IndexedItem previous = next;
    // The destructor wipes the old copy on each way out, including the early return and
    // exceptions.
    struct WipeOnExit {
        IndexedItem& item;
        ~WipeOnExit() { wipeItem(item); }
    } wipePrevious{previous};
    const int64_t now = _account.now();
    c.apply(next, now);
    if (c.bumpVersion) {
        // Adding 1 to the largest uint32_t would wrap to 0.
        if (stored == std::numeric_limits<uint32_t>::max())
            throw CoreError::internal("the item's version cannot be raised any further");
        // A raised version is stored even if the content is equal; the comparison below serves
        // only changes that keep the version.
        next.summary.version = stored + 1;
    } else if (next.row() == previous.row() && next.head() == previous.head() &&
               next.body == previous.body) {
        return next.summary;  // nothing to store
    }
    try {
        _account.store().write([&](Database& db) {
            writeItemRow(db, s, next, stored);
            if (c.keepPrevious &&
                !sameContent(previous.head(), previous.body, next.head(), next.body)) {
                insertHistory(db, s, previous);
            }
            if (c.touchVault)
                touchVault(db, vault, now);
        });
    } catch (const CoreError& e) {
        // After other errors the index stays, since the edited copy has not reached it.
        if (e.kind() == CoreError::Kind::versionConflict || e.kind() == CoreError::Kind::notFound)
            _memory.invalidate();  // the memory copy is behind the file
        throw;
    }
    // Refresh first, then copy the summary, then move the item away: the caller's summary matches
    // the indexed one.
    next.refresh();
    ItemSummary out = next.summary;
    _memory.replaceInIndex(std::move(next));
    return out;
}

// Enters the session itself and keeps no history. With 4 stored and 4 expected, the item ends at
// version 5.
ItemSummary ItemChanges::versionedChange(
    const std::string& itemId, uint32_t expectedVersion, const std::optional<std::string>& vaultId,
    const std::function<void(IndexedItem&, int64_t now)>& apply) {
    return _account.withSession([&](const Session& s) {
        return change(s, itemId, vaultId, Change{expectedVersion, true, false, true, apply});
    });
}

}  // namespace core::items
