#pragma once

// Housekeeping over every open vault, and the memory copy's upkeep: the trash purge and the
// migrations of old rows (each answers how many items it changed and, run again, 0), the
// counts of what is in memory, and the invalidation after a change made without the item
// classes. The versions stay. Thread-safe; errors as items.h says.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "vault_core/account/account.h"

namespace core::items {

struct IndexedItem;
class ItemMemory;
class ItemChanges;

// Legacy tags that marked an item as open to AI clients (compared ignoring case).
inline constexpr std::string_view kLegacyAiReadableTag = "ai-readable";
inline constexpr std::string_view kLegacyAiUseOnlyTag = "ai-use-only";

class ItemHousekeeping {
public:
    ItemHousekeeping(Account& account, ItemMemory& memory, ItemChanges& changes)
        : _account(account), _memory(memory), _changes(changes) {}
    ItemHousekeeping(const ItemHousekeeping&) = delete;
    ItemHousekeeping& operator=(const ItemHousekeeping&) = delete;

    uint32_t purgeExpiredTrash(uint32_t days);
    uint32_t backfillItemHosts();
    uint32_t backfillItemCreatedAt();
    uint32_t migrateAiReadableTags();

    // How many decrypted items the memory copy holds: in memory, and in openings under way.
    size_t itemsInMemory();
    // How many vaults are being opened (their sealed rows being read, also
    // ahead of an unlock, or their items being opened).
    size_t openingsUnderWay();
    // Forgets the decrypted copy; the next operation reads the store again.
    // For code that changed item rows without the item classes.
    void invalidate();

private:
    // Stores `edit`ed copies of the items of every open vault that `needed`
    // picks, keeping their versions; answers how many.
    uint32_t rewriteWhere(const std::function<bool(const IndexedItem&)>& needed,
                          const std::function<void(IndexedItem&)>& edit);

    Account& _account;
    ItemMemory& _memory;
    ItemChanges& _changes;
};

}  // namespace core::items
