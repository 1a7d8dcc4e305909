/*
 * Draws bounded random numbers from libsodium, initialising the library on first use.
 */
#include "vault_core/generator/random_source.h"

#include <sodium.h>

#include <mutex>

#include "vault_core/common/core_error.h"

namespace core::generator {

uint32_t randomBelow(uint32_t upperBound) {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init returns 1 when it was already initialised, so a negative result alone means
    // failure.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        throw CoreError::internal("the system random source is unavailable");
    }
    return randombytes_uniform(upperBound);
}

}  // namespace core::generator
