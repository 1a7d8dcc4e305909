#pragma once

// The registration of each core module's functions (one calls_<module>.cpp
// each), all listed in registerAllCalls (calls.cpp), over the parts of the
// core they serve.

#include "vault_core/ffi/core_parts.h"
#include "vault_core/ffi/registry.h"

namespace ffi {

void registerAppCalls(Registry& registry);
void registerVaultAccountCalls(Registry& registry, const CoreParts& core);
void registerVaultsCalls(Registry& registry, const CoreParts& core);
void registerRekeyCalls(Registry& registry, const CoreParts& core);
void registerCryptoCalls(Registry& registry, const CoreParts& core);
void registerTotpCalls(Registry& registry);
void registerBiometricCalls(Registry& registry, const CoreParts& core);
void registerVaultItemCalls(Registry& registry, const CoreParts& core);
void registerWatchtowerCalls(Registry& registry, const CoreParts& core);
void registerAiAccessCalls(Registry& registry, const CoreParts& core);
void registerNativeCalls(Registry& registry, const CoreParts& core);
void registerExchangeCalls(Registry& registry, const CoreParts& core);
void registerSharedVaultCalls(Registry& registry, const CoreParts& core);
void registerSyncCalls(Registry& registry, const CoreParts& core);
void registerLanCalls(Registry& registry, const CoreParts& core);
void registerRelayCalls(Registry& registry, const CoreParts& core);

}  // namespace ffi
