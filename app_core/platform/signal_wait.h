#pragma once

// Waits in a coroutine for a Qt signal, with an optional time limit. Await a named object
// (g++ 12 mishandles temporary awaiters, QCoro's own signal awaiter among them); copies of it,
// which the coroutine machinery may make, share one wait.
//
//     SignalWait wait(outcome, &Outcome::finished, 200ms);
//     const bool fired = co_await wait;    // false: the time ran out first

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace tessaro::platform {

class SignalWait {
    struct State {
        std::chrono::milliseconds limit{0};
        std::function<QMetaObject::Connection(std::weak_ptr<State>)> connect;
        QMetaObject::Connection connection;
        std::unique_ptr<QTimer> timer;
        std::coroutine_handle<> waiting;
        bool fired = false;

        ~State() { QObject::disconnect(connection); }
        static void finish(const std::weak_ptr<State>& weak, bool fired) {
            auto s = weak.lock();
            if (!s || !s->waiting)
                return;
            QObject::disconnect(s->connection);
            if (s->timer)
                s->timer->stop();
            s->fired = fired;
            std::exchange(s->waiting, nullptr).resume();
        }
    };

public:
    template <class Sender, class Signal>
    SignalWait(Sender* sender, Signal signal,
               std::chrono::milliseconds limit = std::chrono::milliseconds(0))
        : _state(std::make_shared<State>()) {
        _state->limit = limit;
        _state->connect = [sender, signal](std::weak_ptr<State> weak) {
            return QObject::connect(sender, signal, sender, [weak] { State::finish(weak, true); });
        };
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        _state->waiting = h;
        std::weak_ptr<State> weak = _state;
        _state->connection = _state->connect(weak);
        if (_state->limit.count() > 0) {
            _state->timer = std::make_unique<QTimer>();
            _state->timer->setSingleShot(true);
            QObject::connect(_state->timer.get(), &QTimer::timeout,
                             [weak] { State::finish(weak, false); });
            _state->timer->start(_state->limit);
        }
    }
    bool await_resume() const noexcept { return _state->fired; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace tessaro::platform
