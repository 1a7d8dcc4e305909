#pragma once

// Where shared vaults live: the location the account's active vault syncs to, through whichever
// back-end it syncs with (a folder, WebDAV, Dropbox, a desktop on the local network), opened with
// the vault's sync secrets. The names are the same in each, so an account syncing to a folder and
// one reaching the same files over WebDAV share. Looked up at each use, so sharing follows sync
// being set up, moved or turned off; without sync there is no location (and the operations that
// need one say "sync not configured"). A location out of reach fails with unavailable
// ("backend unavailable: ...") and says what to do.

#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sync/sync_service.h"

namespace core::sharing {

// `sync` must outlive the resolver.
StorageResolver syncLocationOf(sync::SyncService& sync);

}  // namespace core::sharing
