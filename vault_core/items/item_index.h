#pragma once

// The decrypted items of the open vaults, kept in memory from the first use
// after an unlock until the next lock, so that lists, searches and single
// reads never touch the disk or decrypt again. Writes keep it in step.
// Internal to the items module; not thread-safe by itself (Items guards it).

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault_core/account/session.h"
#include "vault_core/items/item_types.h"
#include "vault_core/items/stored_item.h"
#include "vault_core/store/database.h"

namespace core::items {

struct IndexedItem {
    ItemRow row;
    StoredHead head;
    StoredBody body;
    std::vector<AttachmentDto> attachments;  // oldest first
    // Derived from the above by refresh().
    ItemSummary summary;
    std::string searchText;
    std::string foldedTitle;  // what selectors are compared with

    void refresh();
    ItemView view() const {
        return {summary, body.body, body.customFields, body.reminder, attachments};
    }
    ItemDetail detail() const;
};

struct VaultIndex {
    // Tells a vault from a later one of the same id: a digest of its wrapped
    // key, which every new vault draws afresh.
    uint64_t identity = 0;
    std::unordered_map<std::string, IndexedItem> items;
    // Rows that failed to open, with the reason; reads of them fail with it.
    std::unordered_map<std::string, std::string> unreadable;
};

// The list row of an item.
ItemSummary summarize(const ItemRow& row, const StoredHead& head, const StoredBody& body);

// Reads and opens every item and attachment of one vault.
VaultIndex loadVaultIndex(store::Database& db, const Session& session, const std::string& vaultId,
                          uint64_t identity);

// Zeroes every decrypted value, then empties the index.
void wipeIndex(std::map<std::string, VaultIndex>& vaults);
void wipeItem(IndexedItem& item);

// Seals and opens the records of one item row.
std::vector<uint8_t> sealHead(const Session& s, const ItemRow& row, const StoredHead& head);
std::vector<uint8_t> sealBody(const Session& s, const ItemRow& row, const StoredBody& body);

}  // namespace core::items
