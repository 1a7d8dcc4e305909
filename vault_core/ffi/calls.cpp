/*
 * Fills one registry with the calls of the core's modules by running their register functions in
 * turn. The app and TOTP calls are registered without the core's parts; the others receive them to
 * work on.
 */
#include "vault_core/ffi/calls.h"

namespace ffi {

void registerAllCalls(Registry& registry, const CoreParts& core) {
    registerAppCalls(registry);
    registerVaultAccountCalls(registry, core);
    registerVaultsCalls(registry, core);
    registerRekeyCalls(registry, core);
    registerCryptoCalls(registry, core);
    registerTotpCalls(registry);
    registerBiometricCalls(registry, core);
    registerVaultItemCalls(registry, core);
    registerWatchtowerCalls(registry, core);
    registerAiAccessCalls(registry, core);
    registerNativeCalls(registry, core);
    registerExchangeCalls(registry, core);
    registerSharedVaultCalls(registry, core);
    registerSyncCalls(registry, core);
    registerLanCalls(registry, core);
    registerRelayCalls(registry, core);
}

}  // namespace ffi
