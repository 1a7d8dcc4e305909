#pragma once

// A small fixed set of threads that run queued jobs in order of arrival.
// Destruction stops accepting work, lets running jobs finish and drops the
// ones not started.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ffi {

class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Returns false once the pool is stopping (the job is not run).
    bool post(std::function<void()> job);

    size_t threadCount() const { return _threads.size(); }

    // The pool size the dispatcher uses: 2 to 4 threads, by the machine.
    static size_t defaultSize();

private:
    void work();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace ffi
