#pragma once

// The files attached to items: add, read, remove. The item's version stays. Thread-safe; errors
// as items.h says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/item_records.h"

namespace core::items {

class ItemMemory;
class ItemChanges;

// The largest attachment (exactly this many bytes is accepted).
inline constexpr size_t kMaxAttachmentBytes = 52'428'800;

class ItemAttachments {
public:
    ItemAttachments(Account& account, ItemMemory& memory, ItemChanges& changes)
        : _account(account), _memory(memory), _changes(changes) {}
    ItemAttachments(const ItemAttachments&) = delete;
    ItemAttachments& operator=(const ItemAttachments&) = delete;

    AttachmentDto addAttachment(const std::string& itemId, const std::string& fileName,
                                const std::string& mimeType, std::span<const uint8_t> content,
                                const std::optional<std::string>& vaultId);
    std::vector<uint8_t> readAttachment(const std::string& itemId, const std::string& attachmentId,
                                        const std::optional<std::string>& vaultId);
    void removeAttachment(const std::string& itemId, const std::string& attachmentId,
                          const std::optional<std::string>& vaultId);

private:
    Account& _account;
    ItemMemory& _memory;
    ItemChanges& _changes;
};

}  // namespace core::items
