#include "vault_core/ffi/calls.h"

namespace ffi {

void registerAllCalls(Registry& registry) {
    registerAppCalls(registry);
    registerVaultAccountCalls(registry);
    registerVaultsCalls(registry);
    registerRekeyCalls(registry);
    registerCryptoCalls(registry);
    registerTotpCalls(registry);
    registerBiometricCalls(registry);
    registerVaultItemCalls(registry);
    registerWatchtowerCalls(registry);
    registerAiAccessCalls(registry);
    registerNativeCalls(registry);
    registerExchangeCalls(registry);
    registerSharedVaultCalls(registry);
    registerSyncCalls(registry);
    registerLanCalls(registry);
}

}  // namespace ffi
