#pragma once

// The items of the account's vaults, one class per concern: reads (lists,
// one item, searches, project stages, the security scan's view), writes,
// versions, attachments, housekeeping and sync. Items owns them, with the
// memory copy they read (ItemMemory) and the write lock and change they share
// (ItemChanges), both internal; a caller reaches the concern it needs
// (items.reads(), items.writes(), ...). The bridge's item calls and the socket
// server both go through these.
//
// Every operation is thread-safe and fails with CoreError: notUnlocked while
// locked, notFound for an item, vault, version or attachment that is not
// there, versionConflict{stored, expected} for a write that names another
// version than the stored one, invalidInput for rejected arguments. Writes
// run one at a time, each one transaction committed before it returns.
//
// Reads are served from memory: an unlock starts opening every vault's items
// on the core's own threads (the unlock does not wait for it; the sealed rows
// are read while it derives its key); an operation
// that needs a vault before it is ready joins that work and waits for it,
// and finds a vault that is not being opened opened for it. Writes keep that
// copy in step and a lock wipes it, stopping any opening under way. Vault selector: an absent vault
// id means the active vault.
//
// Versions: a new item has version 1. updateItem, restoreItemVersion and the
// flag setters raise it by one; trash, restore, use, moves, attachments and
// housekeeping leave it alone. Content replacements (updateItem,
// restoreItemVersion) keep the previous content as a history entry, the last
// kMaxHistory of them per item.

#include <memory>

#include "vault_core/account/account.h"
#include "vault_core/items/item_attachments.h"
#include "vault_core/items/item_housekeeping.h"
#include "vault_core/items/item_reads.h"
#include "vault_core/items/item_sync.h"
#include "vault_core/items/item_versions.h"
#include "vault_core/items/item_writes.h"

namespace core::items {

class ItemMemory;
class ItemChanges;

class Items {
public:
    explicit Items(Account& account);
    ~Items();
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    ItemReads& reads() { return _reads; }
    ItemWrites& writes() { return _writes; }
    ItemVersions& versions() { return _versions; }
    ItemAttachments& attachments() { return _attachments; }
    ItemHousekeeping& housekeeping() { return _housekeeping; }
    ItemSync& sync() { return _sync; }

private:
    // Built first and destroyed last: the memory copy (its opening threads are joined as it
    // goes), then the changes over it; the concern classes only hold references to them.
    const std::unique_ptr<ItemMemory> _memory;
    const std::unique_ptr<ItemChanges> _changes;
    ItemReads _reads;
    ItemWrites _writes;
    ItemVersions _versions;
    ItemAttachments _attachments;
    ItemHousekeeping _housekeeping;
    ItemSync _sync;
};

}  // namespace core::items
