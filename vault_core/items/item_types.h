#pragma once

// The records of the items API besides the wire types.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/items/item_records.h"

namespace core::items {

// Which vaults an operation covers.
struct VaultScope {
    bool allVaults = false;
    // Without allVaults: this vault, or the active one when absent.
    std::optional<std::string> vaultId;

    static VaultScope active() { return {}; }
    static VaultScope all() { return {true, std::nullopt}; }
    static VaultScope of(std::optional<std::string> id) { return {false, std::move(id)}; }
};

// One decrypted item as the index holds it, lent to a visitor for the length
// of its call.
struct ItemView {
    const ItemSummary& summary;
    const ItemBodyDto& body;
    const std::vector<CustomFieldDto>& customFields;
    const std::optional<ReminderDto>& reminder;
    const std::vector<AttachmentDto>& attachments;
    // The title folded as selectors and the title order compare it.
    std::string_view foldedTitle;
};

// The AI access of a new item.
struct NewItemFlags {
    bool aiReadable = false;
    bool aiUseOnly = false;
};

// A file to attach to a new item (imports and restored backups).
struct NewAttachment {
    std::string fileName;
    std::string mimeType;
    std::vector<uint8_t> content;
};

// A new item with what a plain ItemInput cannot carry: the archive state, a
// reminder and its files, all stored in the one transaction of the batch.
struct NewItem {
    ItemInput input;
    bool archived = false;
    std::optional<ReminderDto> reminder;
    std::vector<NewAttachment> attachments;
    // A fixed id instead of a fresh one (a write that may be applied twice
    // finds its item by it); an item with that id must not exist yet.
    std::optional<std::string> id;
};

// The outcome of picking one item by id or title.
struct Selection {
    enum class Outcome { found, notFound, ambiguous };
    Outcome outcome = Outcome::notFound;
    std::optional<ItemDetail> item;       // found
    std::vector<ItemSummary> candidates;  // ambiguous: the items that matched
};

}  // namespace core::items
