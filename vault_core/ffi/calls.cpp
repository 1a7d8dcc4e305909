#include "vault_core/ffi/calls.h"

namespace ffi {

void registerAllCalls(Registry& registry) {
    registerAppCalls(registry);
}

}  // namespace ffi
