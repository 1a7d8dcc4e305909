/*
 * Keeps test time as a counter of milliseconds beside a map of pending callbacks, so delays pass
 * without waiting. singleShot() files an entry and returns a handle whose destruction cancels it,
 * and advance() moves the counter from deadline to deadline, running what falls due. Handles hold
 * a plain pointer to the clock, so the clock must outlive them.
 */
#pragma once

#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include "design_system/theme/velto_clock.h"

// A clock that moves only when the test advances it; due timers run in order of their deadline.
class FakeVeltoClock : public VeltoClock {
public:
    qint64 nowMs() const override { return _now; }

    std::unique_ptr<VeltoTimer> singleShot(int ms, QObject* context,
                                           std::function<void()> fn) override {
        const int id = ++_nextId;
        _pending.emplace(id, Pending{_now + ms, QPointer<QObject>(context), std::move(fn)});
        return std::make_unique<Handle>(this, id);
    }

    void advance(qint64 ms) {
        const qint64 target = _now + ms;
        while (true) {
            auto next = _pending.end();
            for (auto it = _pending.begin(); it != _pending.end(); ++it) {
                // The strict comparison lets the lower id win a tie, so timers with equal
                // deadlines run in the order they were made.
                if (it->second.due <= target &&
                    (next == _pending.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == _pending.end())
                break;
            _now = next->second.due;
            Pending p = std::move(next->second);
            // The entry is removed before its callback runs, so the callback may start or cancel
            // timers; the search then begins afresh and finds new ones due by the target.
            _pending.erase(next);
            if (p.context)
                p.fn();
        }
        _now = target;
    }

    int pendingCount() const { return int(_pending.size()); }

private:
    struct Pending {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    class Handle : public VeltoTimer {
    public:
        Handle(FakeVeltoClock* clock, int id) : _clock(clock), _id(id) {}
        ~Handle() override { _clock->_pending.erase(_id); }

    private:
        FakeVeltoClock* _clock;
        int _id;
    };

    qint64 _now = 0;
    int _nextId = 0;
    std::map<int, Pending> _pending;
};
