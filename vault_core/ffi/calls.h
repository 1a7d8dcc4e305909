#pragma once

// The registration of each core module's functions (one calls_<module>.cpp
// each), all listed in registerAllCalls (calls.cpp).

#include "vault_core/ffi/registry.h"

namespace core::sharing {
class SharedContent;
}

namespace ffi {

// The items of the shared vaults of the process's account (calls_shared_vault.cpp); the sync
// calls run them with every sync.
core::sharing::SharedContent& sharedContent();

void registerAppCalls(Registry& registry);
void registerVaultAccountCalls(Registry& registry);
void registerVaultsCalls(Registry& registry);
void registerRekeyCalls(Registry& registry);
void registerCryptoCalls(Registry& registry);
void registerTotpCalls(Registry& registry);
void registerBiometricCalls(Registry& registry);
void registerVaultItemCalls(Registry& registry);
void registerWatchtowerCalls(Registry& registry);
void registerAiAccessCalls(Registry& registry);
void registerNativeCalls(Registry& registry);
void registerExchangeCalls(Registry& registry);
void registerSharedVaultCalls(Registry& registry);
void registerSyncCalls(Registry& registry);
void registerLanCalls(Registry& registry);
void registerRelayCalls(Registry& registry);

}  // namespace ffi
