/*
 * Keeps one process-wide time source, the system clocks unless another is installed.
 */
#include "ipc_client/wait_clock.h"

#include <atomic>
#include <thread>

namespace ipc {
namespace {

class SystemClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    std::uint64_t wall_secs() override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);  // resumes after signals for the remaining time
    }
};

SystemClock g_system;
// The pointer is never null, so wait_clock can dereference it without a check.
std::atomic<WaitClock*> g_clock{&g_system};

}  // namespace

WaitClock& wait_clock() {
    return *g_clock.load();
}

// Only the pointer is kept: an installed clock must stay alive until it is replaced.
void set_wait_clock(WaitClock* clock) {
    g_clock.store(clock ? clock : &g_system);
}

}  // namespace ipc
