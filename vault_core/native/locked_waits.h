#pragma once

// What the socket's clients are waiting for while the vault is locked: each read (or write)
// that was answered "vault_locked" or sent on to the phone, as the socket itself proves it
// (the request, and the client as it named itself on an authenticated connection). The desktop
// shows the one that woke it, "who wants what", instead of any text the wake link carries,
// which anyone can open.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace core::native {

struct WaitingRequest {
    std::string client;  // "tessaro" for a terminal, else the AI client's own name
    std::string action;  // what it asks, as the confirmations word it ("read the field …")
    bool ai = false;
    int64_t atMs = 0;
    std::optional<std::string> remoteId;  // the phone approval it waits for
};

class LockedWaits {
public:
    void record(WaitingRequest request);
    // The request waiting for the phone approval `remoteId`; without one, the latest request
    // of the last `maxAgeMs` (the one that woke the desktop). None when nothing waits.
    std::optional<WaitingRequest> find(const std::optional<std::string>& remoteId, int64_t nowMs,
                                       int64_t maxAgeMs);
    void clear();

private:
    static constexpr size_t kKept = 16;
    std::mutex _mutex;
    std::deque<WaitingRequest> _requests;  // oldest first
};

}  // namespace core::native
