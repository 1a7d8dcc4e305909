#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A serial queue run by one thread, the one that calls run_until: the
// "main queue" on which the handler completes its requests.
namespace safari {

class MainQueue {
public:
    // Thread-safe; the work runs later on the queue's thread.
    void post(std::function<void()> work);

    // Runs posted work, in order, until `done` holds (checked before waiting
    // and after every item) or `timeout` passes. Returns `done()`.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<std::function<void()>> _work;
};

}  // namespace safari
