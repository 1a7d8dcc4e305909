/*
 * Wires the item classes of one account to a single shared memory copy and change object.
 */
#include "vault_core/items/items.h"

#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_memory.h"

namespace core::items {

Items::Items(Account& account)
    : _memory(std::make_unique<ItemMemory>(account)),
      _changes(std::make_unique<ItemChanges>(account, *_memory)),
      _reads(account, *_memory),
      _writes(account, *_memory, *_changes),
      _versions(account, *_memory, *_changes),
      _attachments(account, *_memory, *_changes),
      _housekeeping(account, *_memory, *_changes),
      _sync(account, *_memory, *_changes) {}

// Out of line because deleting the two unique_ptr members needs their complete types.
Items::~Items() = default;

}  // namespace core::items
