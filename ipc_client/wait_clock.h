#pragma once

#include <chrono>
#include <cstdint>

namespace ipc {

// The time source of the waits and of the wake throttle. Tests install a
// manual one so that no test sleeps through a wait.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    // Monotonic time, for deadlines.
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Wall-clock whole seconds since the Unix epoch (0 before it).
    virtual std::uint64_t wall_secs() = 0;
    // Sleeps the whole duration, also when interrupted.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

WaitClock& wait_clock();
// Installs `clock` for the whole process; nullptr restores the system clock.
void set_wait_clock(WaitClock* clock);

}  // namespace ipc
