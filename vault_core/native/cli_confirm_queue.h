#pragma once

// Socket requests that wait for the user's answer in the desktop window.
// A connection thread asks and blocks; the window polls for one request at a
// time and answers it once. A request nobody answers expires at its deadline
// and counts as a denial, so the client hears "no" before its own time-out;
// one whose client went away ends at once. An answer applies only to the
// request it names, and only while that request still waits: a late one
// changes nothing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "vault_core/native/native_clock.h"
#include "vault_core/native/native_types.h"

namespace core::native {

class CliConfirmQueue {
public:
    enum class Answer {
        allowed,
        denied,     // the user said no (or the window could not show the dialog)
        expired,    // nobody answered in time
        busy,       // too many requests already wait
        cancelled,  // the vault locked or the server stopped
    };

    CliConfirmQueue(NativeClock& clock, size_t maxPending);

    // Queues a request and waits for its answer until `ttlMs` has passed, or
    // until `abandoned` says the client is gone (it is asked a few times a
    // second).
    Answer ask(std::string op, std::string detail, int64_t ttlMs,
               std::function<bool()> abandoned = {});

    // The request for the window, or none. While a handed-out request waits,
    // it is handed out again and no other is: the window sees that the one
    // it shows has ended when another id, or none, comes back.
    std::optional<CliConfirmRequest> poll();
    // The window's answer; an unknown, ended or repeated id changes nothing.
    void resolve(uint64_t id, bool allow);

    // Denies everything that waits, and every request asked from now on,
    // until accept() (lock, stop).
    void cancelAll();
    void accept();
    // Looks at every deadline again (after a test clock moved).
    void recheck();

    size_t pendingCount();

private:
    struct Entry {
        CliConfirmRequest request;
        int64_t deadline = 0;
        bool presented = false;
        std::optional<Answer> answer;
    };

    void expireDueLocked(int64_t now);

    NativeClock& _clock;
    size_t _maxPending;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::shared_ptr<Entry>> _entries;  // oldest first, unanswered only
    uint64_t _nextId = 1;
    bool _accepting = true;
};

}  // namespace core::native
