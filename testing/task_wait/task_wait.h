#pragma once

// Waits for a coroutine in a test, running the event loop meanwhile, and passes on what it
// threw. A task that does not finish within the limit fails the test instead of hanging it
// (a fake clock that was not advanced, for example). The same wait as awaitTask, under the
// name the App's tests use.

#include <chrono>
#include <utility>

#include <qcoro/qcorotask.h>

#include "testing/task_wait/await_task.h"

namespace tessaro::fakes {

template <class T>
T waitForTask(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return bridge_test::awaitTask(std::move(task), limit);
}

template <class T>
T waitForTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return bridge_test::awaitTask(std::move(task), limit);
}

}  // namespace tessaro::fakes
