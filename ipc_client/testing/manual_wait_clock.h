#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ipc_client/wait_clock.h"

namespace fake_ipc {

// A wait clock that only moves when told to: sleeping advances it at once,
// so a 60-second wait runs in the time its round trips take.
class ManualWaitClock final : public ipc::WaitClock {
public:
    explicit ManualWaitClock(std::uint64_t wall_secs = 1'700'000'000)
        : _wall_ms(wall_secs * 1000) {}

    std::chrono::steady_clock::time_point now() override {
        std::lock_guard lock(_mutex);
        return std::chrono::steady_clock::time_point(_elapsed);
    }
    std::uint64_t wall_secs() override {
        std::lock_guard lock(_mutex);
        return (_wall_ms + static_cast<std::uint64_t>(_elapsed.count())) / 1000;
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::lock_guard lock(_mutex);
        _sleeps.push_back(duration);
        _elapsed += duration;
    }
    void advance(std::chrono::milliseconds duration) {
        std::lock_guard lock(_mutex);
        _elapsed += duration;
    }
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(_mutex);
        return _sleeps;
    }
    std::chrono::milliseconds elapsed() const {
        std::lock_guard lock(_mutex);
        return _elapsed;
    }

private:
    mutable std::mutex _mutex;
    std::uint64_t _wall_ms;
    std::chrono::milliseconds _elapsed{0};
    std::vector<std::chrono::milliseconds> _sleeps;
};

// Installs a clock for the lifetime of the guard.
class ScopedWaitClock {
public:
    explicit ScopedWaitClock(ipc::WaitClock& clock) { ipc::set_wait_clock(&clock); }
    ~ScopedWaitClock() { ipc::set_wait_clock(nullptr); }
    ScopedWaitClock(const ScopedWaitClock&) = delete;
    ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;
};

}  // namespace fake_ipc
