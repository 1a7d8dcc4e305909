#pragma once

// What every writer of items shares: the one-writer-at-a-time lock and the change of one item
// in one transaction (checked against the version the caller saw, stored, and put into the
// memory copy). Items owns one, over its ItemMemory. Internal to the items module.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "vault_core/account/account.h"
#include "vault_core/account/session.h"
#include "vault_core/items/item_records.h"

namespace core::items {

struct IndexedItem;
class ItemMemory;

class ItemChanges {
public:
    ItemChanges(Account& account, ItemMemory& memory) : _account(account), _memory(memory) {}
    ItemChanges(const ItemChanges&) = delete;
    ItemChanges& operator=(const ItemChanges&) = delete;

    // One change of one item, applied by change.
    struct Change {
        // The version the caller last saw; checked when present.
        std::optional<uint32_t> expectedVersion;
        bool bumpVersion = false;
        // Keep the previous content as an earlier version (when it differs).
        bool keepPrevious = false;
        // Raise the vault's last-change time.
        bool touchVault = true;
        std::function<void(IndexedItem& item, int64_t now)> apply;
    };

    // One writer at a time; taken inside the session, before the index.
    std::mutex& writeMutex() { return _writeMutex; }
    // Applies one change to one item in one transaction. Caller holds the session.
    ItemSummary change(const Session& s, const std::string& itemId,
                       const std::optional<std::string>& vaultId, const Change& change);
    // A change that checks the version and raises it (the flag setters).
    ItemSummary versionedChange(const std::string& itemId, uint32_t expectedVersion,
                                const std::optional<std::string>& vaultId,
                                const std::function<void(IndexedItem&, int64_t now)>& apply);

private:
    Account& _account;
    ItemMemory& _memory;
    std::mutex _writeMutex;
};

}  // namespace core::items
