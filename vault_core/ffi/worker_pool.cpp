/*
 * Runs jobs on a fixed set of threads that share one queue, with one mutex guarding both the queue
 * and the stop flag.
 */
#include "vault_core/ffi/worker_pool.h"

#include <algorithm>

namespace ffi {

WorkerPool::WorkerPool(size_t threads) {
    _threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        _threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    // The lock is released before joining, because a waking worker needs it to see _stopping and
    // return.
    _wake.notify_all();
    for (auto& t : _threads)
        t.join();
}

bool WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return false;
        _queue.push_back(std::move(job));
    }
    _wake.notify_one();
    return true;
}

size_t WorkerPool::defaultSize() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        // The job runs unlocked, so other workers can take jobs and a job may itself call post.
        job();
    }
}

}  // namespace ffi
