/*
 * Any thread adds work under the lock; the thread inside run_until takes it off the front, one
 * piece at a time.
 */
#include "safari_extension/main_queue.h"

namespace safari {

void MainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(_mutex);
        _work.push_back(std::move(work));
    }
    _posted.notify_one();
}

bool MainQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(_mutex);
            if (!_posted.wait_until(lock, deadline, [&] { return !_work.empty(); }))
                return done();
            work = std::move(_work.front());
            _work.pop_front();
        }
        // Runs with the lock released, so the work may itself call post without blocking on the
        // mutex.
        work();
    }
    return true;
}

}  // namespace safari
