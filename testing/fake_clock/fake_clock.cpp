/*
 * Keeps time as a number that moves only in advance, which fires the timers that fall due on the
 * way, in order. The clock owns the shared state and timers hold it weakly, so either may be
 * destroyed first. A timer's entry lives exactly as long as its FakeTimer, which is why start and
 * stop can rely on finding it.
 */
#include "testing/fake_clock/fake_clock.h"

#include <algorithm>
#include <vector>

namespace tessaro::fakes {

using platform::milliseconds;
using platform::Timer;

struct FakeClock::State {
    struct Entry {
        int id;
        Timer::Kind kind;
        std::shared_ptr<std::function<void()>> fn;
        bool active = false;
        qint64 due = 0;
        qint64 interval = 0;
        quint64 order = 0;  // timers due at the same moment fire in the order they were armed
    };
    qint64 nowMs;
    std::vector<Entry> entries;
    int nextId = 1;
    quint64 nextOrder = 1;

    // The pointer holds only until entries next grows or shrinks.
    Entry* find(int id) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [id](const Entry& e) { return e.id == id; });
        return it == entries.end() ? nullptr : &*it;
    }
};

namespace {

class FakeTimer final : public Timer {
public:
    FakeTimer(std::weak_ptr<FakeClock::State> state, int id) : _state(std::move(state)), _id(id) {}
    ~FakeTimer() override {
        if (auto s = _state.lock()) {
            std::erase_if(s->entries, [this](const auto& e) { return e.id == _id; });
        }
    }
    // Starting an active timer again replaces its due time and moves it behind others due at the
    // same moment.
    void start(milliseconds interval) override {
        auto s = _state.lock();
        if (!s)
            return;
        auto* e = s->find(_id);
        e->active = true;
        e->interval = std::max<qint64>(interval.count(), 0);
        e->due = s->nowMs + e->interval;
        e->order = s->nextOrder++;
    }
    void stop() override {
        if (auto s = _state.lock())
            s->find(_id)->active = false;
    }
    bool isActive() const override {
        auto s = _state.lock();
        return s && s->find(_id)->active;
    }

private:
    std::weak_ptr<FakeClock::State> _state;
    int _id;
};

}  // namespace

FakeClock::FakeClock(QDateTime start) : _state(std::make_shared<State>()) {
    _state->nowMs = start.toMSecsSinceEpoch();
}

FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(_state->nowMs);
}

std::unique_ptr<Timer> FakeClock::createTimer(Timer::Kind kind, std::function<void()> fn) {
    const int id = _state->nextId++;
    _state->entries.push_back(
        {id, kind, std::make_shared<std::function<void()>>(std::move(fn)), false, 0, 0, 0});
    return std::make_unique<FakeTimer>(_state, id);
}

void FakeClock::advance(milliseconds by) {
    const qint64 target = _state->nowMs + std::max<qint64>(by.count(), 0);
    auto keepAlive = _state;  // a callback may destroy this clock's owner
    // Searches afresh each round, since a callback may add, stop or destroy timers. From 0,
    // advance(25) with a 10 ms periodic timer fires at 10 and 20 and ends at 25, with 30 due next.
    for (;;) {
        State::Entry* next = nullptr;
        for (auto& e : keepAlive->entries) {
            if (!e.active || e.due > target)
                continue;
            if (!next || e.due < next->due || (e.due == next->due && e.order < next->order))
                next = &e;
        }
        if (!next)
            break;
        keepAlive->nowMs = std::max(keepAlive->nowMs, next->due);
        if (next->kind == Timer::Kind::periodic) {
            // The step of at least 1 ms lets the loop end for a periodic timer of interval zero.
            next->due += std::max<qint64>(next->interval, 1);
            next->order = keepAlive->nextOrder++;
        } else {
            // Cleared before the callback, so that a callback which starts the timer again is not
            // undone.
            next->active = false;
        }
        auto fn = next->fn;  // the entry may vanish while the callback runs
        (*fn)();
    }
    // A callback may itself have advanced further: one that runs at 5 and advances by 50 inside
    // advance(10) leaves the time at 55, not 10.
    keepAlive->nowMs = std::max(keepAlive->nowMs, target);
}

void FakeClock::advanceTo(const QDateTime& when) {
    advance(milliseconds(std::max<qint64>(when.toMSecsSinceEpoch() - _state->nowMs, 0)));
}

int FakeClock::activeTimerCount() const {
    return static_cast<int>(std::count_if(_state->entries.begin(), _state->entries.end(),
                                          [](const auto& e) { return e.active; }));
}

}  // namespace tessaro::fakes
