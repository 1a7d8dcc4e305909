#pragma once

// The time the native module's deadlines use: confirmation expiry, read
// grants, approvals and fills. Tests install a clock they move by hand and
// then call NativeService::clockChanged() so every waiter looks again.

#include <cstdint>

namespace core::native {

class NativeClock {
public:
    virtual ~NativeClock() = default;
    // Wall-clock milliseconds since the Unix epoch.
    virtual int64_t nowMs() = 0;
};

// The system clock.
NativeClock& systemClock();

}  // namespace core::native
