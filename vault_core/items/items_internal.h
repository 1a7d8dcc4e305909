#pragma once

// Pieces shared by the files that implement the item classes. Internal.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vault_core/items/item_index.h"
#include "vault_core/items/item_memory.h"
#include "vault_core/items/item_versions.h"

namespace core::items {

// The list order of indexes in memory, kept until the index changes.
struct ItemMemory::ListOrder {
    uint64_t generation = 0;
    std::vector<const VaultIndex*> indexes;
    std::vector<const IndexedItem*> items;
};

// Edits the indexed copy of an item in place (then refreshes its derived
// facts); nothing when it is not in memory.
template <class F>
void ItemMemory::editIndexed(const std::string& vaultId, const std::string& itemId, F&& f) {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    missedChange(vaultId);
    const auto v = _vaults.find(vaultId);
    if (v != _vaults.end())
        v->second.edit(itemId, std::forward<F>(f));
}

template <class F>
void ItemMemory::forEachIndexed(const std::vector<std::string>& vaults, F&& f) const {
    for (const std::string& id : vaults) {
        const auto v = _vaults.find(id);
        if (v == _vaults.end())
            continue;
        for (const auto& [itemId, item] : v->second.items)
            f(item);
    }
}

// Writes an item row over the stored one of version `storedVersion`
// (re-sealing head and body under the row's current vault and version).
// versionConflict or notFound when the stored row is not that one.
void writeItemRow(store::Database& db, const Session& s, const IndexedItem& item,
                  uint32_t storedVersion);
[[noreturn]] void throwRowChanged(store::Database& db, const std::string& id,
                                  const std::string& vaultId, uint32_t expectedVersion);
void insertItemRow(store::Database& db, const Session& s, const IndexedItem& item);
// Keeps `previous` as a main-line earlier version and drops the oldest ones
// beyond the limit.
void insertHistory(store::Database& db, const Session& s, const IndexedItem& previous);
void touchVault(store::Database& db, const std::string& vaultId, int64_t now);
// The checked name and type of a new attachment; invalidInput when refused.
std::string checkedAttachmentName(const std::string& name);
std::string checkedAttachmentType(const std::string& type);
void checkAttachmentSize(size_t bytes);
// Stores a new attachment of `itemId` (its row sealed under the item's vault).
void insertAttachmentRow(store::Database& db, const Session& s, const std::string& itemId,
                         const std::string& vaultId, const AttachmentDto& dto,
                         std::span<const uint8_t> content);

}  // namespace core::items
