#pragma once

// The writes of items: create, replace, the flag setters, trash and restore, the permanent
// delete, the last-use stamp and moves between vaults. One writer at a time (ItemChanges), each
// write one transaction committed before it returns, the memory copy kept in step. Thread-safe;
// errors and versions as items.h says.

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

class ItemWrites {
public:
    ItemWrites(Account& account, ItemMemory& memory, ItemChanges& changes)
        : _account(account), _memory(memory), _changes(changes) {}
    ItemWrites(const ItemWrites&) = delete;
    ItemWrites& operator=(const ItemWrites&) = delete;

    ItemSummary createItem(const ItemInput& input, const std::optional<std::string>& vaultId,
                           const NewItemFlags& flags = {});
    // Many new items in one transaction (imports): all of them or none.
    std::vector<ItemSummary> createItems(const std::vector<ItemInput>& inputs,
                                         const std::optional<std::string>& vaultId,
                                         const NewItemFlags& flags = {});
    // The same with archive states, reminders and attachments. invalidInput
    // for an attachment name or file the single addAttachment would refuse.
    std::vector<ItemSummary> createItems(std::vector<NewItem> items,
                                         const std::optional<std::string>& vaultId,
                                         const NewItemFlags& flags = {});
    ItemSummary updateItem(const std::string& itemId, uint32_t expectedVersion,
                           const ItemInput& input, const std::optional<std::string>& vaultId);
    void deleteItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    void restoreItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    void permanentlyDeleteItem(const std::string& itemId,
                               const std::optional<std::string>& vaultId);
    ItemSummary setFavorite(const std::string& itemId, bool favorite, uint32_t expectedVersion,
                            const std::optional<std::string>& vaultId);
    ItemSummary setArchived(const std::string& itemId, bool archived, uint32_t expectedVersion,
                            const std::optional<std::string>& vaultId);
    ItemSummary setReminder(const std::string& itemId, const std::optional<ReminderDto>& reminder,
                            uint32_t expectedVersion, const std::optional<std::string>& vaultId);
    ItemSummary markReminderDone(const std::string& itemId, uint32_t expectedVersion,
                                 const std::optional<std::string>& vaultId);
    ItemSummary setWatchtowerIgnored(const std::string& itemId, bool ignored,
                                     uint32_t expectedVersion,
                                     const std::optional<std::string>& vaultId);
    ItemSummary setAiAccess(const std::string& itemId, bool aiReadable, bool aiUseOnly,
                            uint32_t expectedVersion, const std::optional<std::string>& vaultId);
    // Stamps the last-use time; the version stays.
    void recordItemUse(const std::string& itemId, const std::optional<std::string>& vaultId);
    // Moves the item, with its history and attachments, keeping its id.
    std::string moveItem(const std::string& itemId, const std::optional<std::string>& fromVaultId,
                         const std::string& toVaultId);
    uint32_t moveAllItems(const std::string& fromVaultId, const std::string& toVaultId);

private:
    Account& _account;
    ItemMemory& _memory;
    ItemChanges& _changes;
};

}  // namespace core::items
