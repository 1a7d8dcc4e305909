/*
 * Reads wall time, which can jump either way when the system time is set.
 */
#include "vault_core/native/native_clock.h"

#include <chrono>

namespace core::native {

NativeClock& systemClock() {
    struct System final : NativeClock {
        int64_t nowMs() override {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        }
    };
    // Static, so the returned reference outlives the call.
    static System clock;
    return clock;
}

}  // namespace core::native
