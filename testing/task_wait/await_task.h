#pragma once

// Runs the event loop until a task completes, then returns its value or
// rethrows its failure. Fails (throws) when it does not complete in time.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace bridge_test {

template <class T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
    bool done() const { return value.has_value() || error != nullptr; }
};

template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value.emplace();
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    if (out->loop != nullptr)
        out->loop->quit();
}

template <class T>
T awaitTask(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto out = std::make_shared<Outcome<T>>();
    auto driver = drive(std::move(task), out);
    if (!out->done()) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(timeout);
        out->loop = &loop;
        loop.exec();
        out->loop = nullptr;
    }
    if (!out->done())
        throw std::runtime_error("the task did not complete in time");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// A task held in a variable: waited for the same way (it is used up).
template <class T>
T awaitTask(QCoro::Task<T>& task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return awaitTask(std::move(task), timeout);
}

// The failure a task ends with (nullptr when it succeeds).
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace bridge_test
