/*
 * Provides the list of deleted vaults as an asynchronous value, fetched in a coroutine from the
 * vault info service.
 */
#include "vault_ui/shell/vault_providers.h"

namespace tessaro {

const state::FutureProvider<QList<DeletedVaultEntry>> deletedVaultsProvider{
    "deletedVaultsProvider",
    [](state::Ref ref) -> QCoro::Task<QList<DeletedVaultEntry>> {
        auto service = ref.read(vaultInfoServiceProvider);
        co_return co_await service->listDeletedVaults();
    },
    state::Lifetime::autoDispose};

}  // namespace tessaro
