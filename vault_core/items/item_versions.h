#pragma once

// The earlier versions of items: the main line's history, alternatives kept beside it (a sync
// conflict's losing side), reading one and making it current again. Thread-safe; errors as
// items.h says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/item_types.h"

namespace core::items {

class ItemMemory;
class ItemChanges;

// Earlier versions kept per item on the main line, and alternatives beside it.
inline constexpr size_t kMaxHistory = 10;
inline constexpr size_t kMaxAlternatives = 10;

class ItemVersions {
public:
    ItemVersions(Account& account, ItemMemory& memory, ItemChanges& changes)
        : _account(account), _memory(memory), _changes(changes) {}
    ItemVersions(const ItemVersions&) = delete;
    ItemVersions& operator=(const ItemVersions&) = delete;

    // Earlier versions, newest first; an alternative after the main-line
    // entry of the same version.
    std::vector<ItemHistoryEntryDto> listItemHistory(const std::string& itemId,
                                                     const std::optional<std::string>& vaultId);
    ItemDetail getItemHistory(const std::string& itemId, uint32_t version,
                              const std::optional<std::string>& alt,
                              const std::optional<std::string>& vaultId);
    // Makes that content current again, as a new version.
    ItemSummary restoreItemVersion(const std::string& itemId, uint32_t version,
                                   const std::optional<std::string>& alt,
                                   const std::optional<std::string>& vaultId);
    // Keeps a change that was not applied (a sync conflict's losing side)
    // beside the main line as version `version`; returns its key.
    std::string recordAlternativeVersion(const std::string& itemId,
                                         const std::optional<std::string>& vaultId,
                                         uint32_t version, const ItemInput& content,
                                         int64_t changedAt);

private:
    Account& _account;
    ItemMemory& _memory;
    ItemChanges& _changes;
};

}  // namespace core::items
