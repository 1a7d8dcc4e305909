#pragma once

// A clock that stands still until a test moves it. Timers fire only inside advance(), in the
// order they fall due, with now() set to each one's due time while it runs.
//
//     auto clock = std::make_shared<tessaro::fakes::FakeClock>();
//     ProviderContainer c({clockProvider.overrideWithValue(clock)});
//     ...
//     clock->advance(4s);   // the 4-second debounce runs here

#include <QDateTime>
#include <memory>

#include "app_core/platform/clock.h"

namespace tessaro::fakes {

class FakeClock final : public platform::Clock {
public:
    // 15 January 2024, 09:00 local time, unless told otherwise.
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 15), QTime(9, 0)));
    ~FakeClock() override;

    QDateTime now() const override;
    std::unique_ptr<platform::Timer> createTimer(platform::Timer::Kind kind,
                                                 std::function<void()> fn) override;

    // Moves time forward by `by`, running every timer that falls due on the way (also those
    // that the callbacks start), then leaves now() at the end of the step.
    void advance(platform::milliseconds by);
    void advanceTo(const QDateTime& when);

    // Timers currently armed.
    int activeTimerCount() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace tessaro::fakes
