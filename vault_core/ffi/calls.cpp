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
}

}  // namespace ffi
