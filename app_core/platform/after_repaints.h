#pragma once

// Work that may wait until the window has shown what just changed: `fn` runs once the event
// loop has handled the events already waiting, the repaints the change asked for among them
// (Qt posts those at low priority, and this goes in after them). Nothing is dropped: only the
// order changes, and only on the event loop of the GUI thread.
//
//     afterPendingRepaints([] { startTheScan(); });
//     co_await afterPendingRepaints();

#include <coroutine>
#include <functional>

namespace tessaro::platform {

void afterPendingRepaints(std::function<void()> fn);

// The same for a coroutine: it resumes there.
struct PendingRepaintsAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        afterPendingRepaints([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline PendingRepaintsAwaiter afterPendingRepaints() {
    return {};
}

}  // namespace tessaro::platform
