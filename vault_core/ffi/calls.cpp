#include "vault_core/ffi/calls.h"

namespace ffi {

void registerAllCalls(Registry& registry) {
    registerAppCalls(registry);
    registerVaultItemCalls(registry);
    registerWatchtowerCalls(registry);
    registerAiAccessCalls(registry);
}

}  // namespace ffi
