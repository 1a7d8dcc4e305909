#pragma once

// Items as they travel between devices: every stored fact of an item but its
// last-use time, which stays with the device that used it. The sync engine
// reads items as SyncedItem and writes what came from the sync location as
// SyncedWrite; ItemSync keeps the history, the conflict losers and the memory
// copy in step.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/account/session.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/stored_item.h"

namespace core::items {

struct SyncedItem {
    ItemRow row;  // lastUsedAt is this device's and does not travel
    StoredHead head;
    StoredBody body;
    std::vector<AttachmentDto> attachments;  // oldest first
};

// One item to store as it came from the sync location.
struct SyncedWrite {
    SyncedItem item;
    // The local copy the change was decided against (none: the item must not
    // exist here). When the stored row is no longer that version the write is
    // skipped: the item changed here meanwhile and the next run decides again.
    std::optional<SyncedItem> previous;
    // The local copy lost a conflict: it is kept as an alternative version,
    // not as the previous main-line version.
    bool previousLost = false;
    // The content of the attachments this device does not hold yet, by id.
    std::map<std::string, std::vector<uint8_t>> attachmentData;
};

// A version that lost a conflict against this device's copy, kept beside
// the item's main line.
struct SyncedAlternative {
    std::string itemId;
    uint32_t version = 0;
    int64_t changedAt = 0;
    StoredHead head;
    StoredBody body;
    bool favorite = false;
};

struct SyncedApplyResult {
    std::vector<std::string> written;  // item ids
    std::vector<std::string> skipped;  // changed here meanwhile
};

class ItemMemory;
class ItemChanges;

class ItemSync {
public:
    ItemSync(Account& account, ItemMemory& memory, ItemChanges& changes)
        : _account(account), _memory(memory), _changes(changes) {}
    ItemSync(const ItemSync&) = delete;
    ItemSync& operator=(const ItemSync&) = delete;

    // The items with these ids of one vault; ids it does not hold are left out.
    std::vector<SyncedItem> syncedItems(const std::string& vaultId,
                                        const std::vector<std::string>& ids);
    // Stores items that came from the sync location, and the losers of
    // conflicts this device won, in one transaction with `alsoInTransaction`.
    SyncedApplyResult applySynced(
        const std::string& vaultId, const std::vector<SyncedWrite>& writes,
        const std::vector<SyncedAlternative>& alternatives,
        const std::function<void(store::Database&, const SyncedApplyResult&)>& alsoInTransaction);
    // The same rows, written in the caller's transaction by a caller that
    // holds the keys exclusively (a key takeover); the memory copy is not
    // touched, so the caller invalidates it afterwards.
    static SyncedApplyResult writeSynced(store::Database& db, const Session& s,
                                         const std::string& vaultId,
                                         const std::vector<SyncedWrite>& writes,
                                         const std::vector<SyncedAlternative>& alternatives,
                                         int64_t now);

private:
    Account& _account;
    ItemMemory& _memory;
    ItemChanges& _changes;
};

}  // namespace core::items
