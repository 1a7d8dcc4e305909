#pragma once

// Values about the account's vaults that the frame and the vault screens share.

#include <QList>

#include "app_core/models/vault_info.h"
#include "app_core/services/providers.h"

namespace tessaro {

// The vaults that were deleted and can still be restored. The sidebar counts them into the
// trash; a failed or pending load counts as none.
extern const state::FutureProvider<QList<DeletedVaultEntry>> deletedVaultsProvider;

}  // namespace tessaro
