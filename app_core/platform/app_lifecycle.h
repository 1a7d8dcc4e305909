#pragma once

// The application's lifecycle as App sees it: resumed when a window of the application is in
// front, inactive/hidden when it is not, detached when the application is going away. Services
// that react to it (auto lock, the AutoFill state, resume handlers) listen here.

#include <functional>
#include <memory>
#include <vector>

namespace tessaro::platform {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycle {
public:
    using Listener = std::function<void(AppLifecycleState)>;

    virtual ~AppLifecycle() = default;

    AppLifecycleState state() const { return _state; }

    // Listeners run in the order they were added; the id removes one again.
    int addListener(Listener fn);
    void removeListener(int id);

    // Reports a new state; listeners hear of it only when it differs from the current one.
    void report(AppLifecycleState state);

    // Follows the running Qt application (window activation and quitting), when there is one.
    static std::shared_ptr<AppLifecycle> forApplication();

private:
    AppLifecycleState _state = AppLifecycleState::resumed;
    std::vector<std::pair<int, Listener>> _listeners;
    int _nextId = 1;
};

}  // namespace tessaro::platform
