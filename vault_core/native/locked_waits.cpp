/*
 * Keeps the newest 16 waiting requests in memory under one mutex and hands out copies, so no
 * caller holds a reference into the queue.
 */
#include "vault_core/native/locked_waits.h"

namespace core::native {

void LockedWaits::record(WaitingRequest request) {
    std::lock_guard lock(_mutex);
    _requests.push_back(std::move(request));
    while (_requests.size() > kKept)
        _requests.pop_front();
}

std::optional<WaitingRequest> LockedWaits::find(const std::optional<std::string>& remoteId,
                                                int64_t nowMs, int64_t maxAgeMs) {
    std::lock_guard lock(_mutex);
    for (auto it = _requests.rbegin(); it != _requests.rend(); ++it) {
        // Age counts only without a remoteId: at maxAgeMs 120000, an entry exactly 120000 ms old
        // still matches.
        if (remoteId ? it->remoteId == remoteId : nowMs - it->atMs <= maxAgeMs)
            return *it;
    }
    return std::nullopt;
}

void LockedWaits::clear() {
    std::lock_guard lock(_mutex);
    _requests.clear();
}

}  // namespace core::native
