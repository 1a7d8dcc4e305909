#pragma once

// Waits for a coroutine in a test, running the event loop meanwhile, and passes on what it
// threw. A task that does not finish within the limit fails the test instead of hanging it
// (a fake clock that was not advanced, for example).

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro::fakes {

template <class T>
T waitForTask(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                result = co_await task;
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }();
    if (!done) {
        guard.start(limit);
        loop.exec();
    }
    if (!done) throw std::runtime_error("the task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class T>
T waitForTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return waitForTask(task, limit);
}

}  // namespace tessaro::fakes
