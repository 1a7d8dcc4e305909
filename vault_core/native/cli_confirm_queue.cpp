/*
 * Blocks each asking thread on one condition variable until its entry holds an answer. One mutex
 * guards the state, and an entry stays in _entries only while it has no answer: whoever sets the
 * answer also removes the entry and notifies. The asking thread keeps its own shared_ptr, so it
 * can still read the answer after that removal. Deadlines are in _clock time and are checked by
 * ask on each wake-up and by poll, resolve and recheck.
 */
#include "vault_core/native/cli_confirm_queue.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace core::native {
namespace {
// How often a waiting request looks whether its client is still there.
constexpr int64_t kAbandonCheckMs = 200;
}  // namespace

CliConfirmQueue::CliConfirmQueue(NativeClock& clock, size_t maxPending)
    : _clock(clock), _maxPending(maxPending) {}

CliConfirmQueue::Answer CliConfirmQueue::ask(std::string op, std::string detail, int64_t ttlMs,
                                             std::function<bool()> abandoned) {
    std::unique_lock lock(_mutex);
    if (!_accepting)
        return Answer::cancelled;
    if (_entries.size() >= _maxPending)
        return Answer::busy;
    auto entry = std::make_shared<Entry>();
    entry->request = CliConfirmRequest{_nextId++, std::move(op), std::move(detail)};
    // A negative ttlMs counts as 0; the deadline is then already due, so ask returns expired
    // without waiting.
    entry->deadline = _clock.nowMs() + std::max<int64_t>(ttlMs, 0);
    _entries.push_back(entry);
    _changed.notify_all();
    while (!entry->answer) {
        const int64_t now = _clock.nowMs();
        if (now >= entry->deadline) {
            expireDueLocked(now);
            break;
        }
        int64_t wait = entry->deadline - now;
        if (abandoned)
            wait = std::min(wait, kAbandonCheckMs);
        // wait_for does not follow _clock, so the loop reads that clock again after every wake-up,
        // spurious ones included.
        _changed.wait_for(lock, std::chrono::milliseconds(wait));
        // abandoned runs with _mutex held, so it must not call back into this queue. An answer
        // that is already there wins.
        if (!entry->answer && abandoned && abandoned()) {
            // Nobody waits for this answer any more: its dialog has nothing to decide.
            std::erase(_entries, entry);
            entry->answer = Answer::expired;
            _changed.notify_all();
        }
    }
    return *entry->answer;
}

// The caller holds _mutex. A deadline equal to now is due, as in ask, so an asker that calls this
// at its deadline is sure to find its own answer set.
void CliConfirmQueue::expireDueLocked(int64_t now) {
    for (auto it = _entries.begin(); it != _entries.end();) {
        const auto& e = *it;
        if (e->deadline > now) {
            ++it;
            continue;
        }
        e->answer = Answer::expired;
        it = _entries.erase(it);
    }
    _changed.notify_all();
}

std::optional<CliConfirmRequest> CliConfirmQueue::poll() {
    std::lock_guard lock(_mutex);
    expireDueLocked(_clock.nowMs());
    for (const auto& e : _entries) {
        if (e->presented)
            return e->request;
    }
    if (_entries.empty())
        return std::nullopt;
    _entries.front()->presented = true;
    return _entries.front()->request;
}

void CliConfirmQueue::resolve(uint64_t id, bool allow) {
    std::lock_guard lock(_mutex);
    expireDueLocked(_clock.nowMs());
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const auto& e) { return e->request.id == id; });
    if (it == _entries.end())
        return;
    (*it)->answer = allow ? Answer::allowed : Answer::denied;
    _entries.erase(it);
    _changed.notify_all();
}

void CliConfirmQueue::cancelAll() {
    std::lock_guard lock(_mutex);
    for (const auto& e : _entries)
        e->answer = Answer::cancelled;
    _entries.clear();
    _accepting = false;
    _changed.notify_all();
}

void CliConfirmQueue::accept() {
    std::lock_guard lock(_mutex);
    _accepting = true;
}

void CliConfirmQueue::recheck() {
    std::lock_guard lock(_mutex);
    expireDueLocked(_clock.nowMs());
}

size_t CliConfirmQueue::pendingCount() {
    std::lock_guard lock(_mutex);
    return _entries.size();
}

}  // namespace core::native
