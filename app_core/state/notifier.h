#pragma once

// A state holder with methods: a service or controller whose `state()` observers follow.
//
//     class Counter : public state::Notifier<int> {
//     public:
//         Counter() : Notifier(0) {}
//         void increment() { setState(state() + 1); }
//     };
//
// Reached through a NotifierProvider; a container watches it and tells its listeners about
// every change. Outside a container, addListener() observes it directly.

#include <algorithm>
#include <concepts>
#include <functional>
#include <utility>
#include <vector>

namespace tessaro::state {

template <class S>
class Notifier {
public:
    using State = S;
    using Listener = std::function<void(const S& previous, const S& next)>;

    virtual ~Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    const S& state() const { return _state; }

    // Listeners run in the order they were added, after every real change of the state.
    int addListener(Listener fn) {
        const int id = _nextId++;
        _listeners.emplace_back(id, std::move(fn));
        return id;
    }
    void removeListener(int id) {
        std::erase_if(_listeners, [id](const auto& l) { return l.first == id; });
    }

protected:
    explicit Notifier(S initial) : _state(std::move(initial)) {}

    // Replaces the state. Nothing is reported when the new state equals the old one.
    void setState(S next) {
        if constexpr (std::equality_comparable<S>) {
            if (next == _state)
                return;
        }
        S previous = std::exchange(_state, std::move(next));
        stateChanged(previous, _state);
        std::vector<int> ids;
        ids.reserve(_listeners.size());
        for (const auto& l : _listeners)
            ids.push_back(l.first);
        for (int id : ids) {
            auto it = std::find_if(_listeners.begin(), _listeners.end(),
                                   [id](const auto& l) { return l.first == id; });
            if (it == _listeners.end())
                continue;  // removed by an earlier listener
            Listener fn = it->second;
            fn(previous, _state);
        }
    }

    // Runs before the listeners on every real change; subclasses drop what they derived.
    virtual void stateChanged(const S& /*previous*/, const S& /*next*/) {}

private:
    S _state;
    std::vector<std::pair<int, Listener>> _listeners;
    int _nextId = 1;
};

}  // namespace tessaro::state
