#pragma once

// Where shared vaults live: the folder the account's active vault syncs to. Looked up at each
// use, so sharing follows sync being set up, moved to another folder or turned off; without a
// folder to sync to there is no location (and the operations that need one say "sync not
// configured").

#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sync/sync_service.h"

namespace core::sharing {

// `sync` must outlive the resolver.
StorageResolver syncFolderOf(sync::SyncService& sync);

}  // namespace core::sharing
