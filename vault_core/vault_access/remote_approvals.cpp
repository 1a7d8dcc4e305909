/*
 * Keeps a table of approval requests that are decided elsewhere and collected by polling. open
 * enters a pending request and passes it to the router; resolve, answer, fail or grantAllPending
 * moves it out of pending; poll reports the state and removes a finished entry. One mutex guards
 * the table, the router and the grant check, but the latter two are run outside it. There is no
 * timer: expired entries are dropped when open, poll or isPending next gets to them.
 */
#include "vault_core/vault_access/remote_approvals.h"

#include "socket_protocol/reply_error.h"
#include "vault_core/crypto/random.h"

namespace core::vault_access {

RemoteApprovals::RemoteApprovals(Clock now, int64_t validityMs)
    : _now(std::move(now)), _validityMs(validityMs) {}

void RemoteApprovals::setRouter(Router router) {
    std::lock_guard lock(_mutex);
    _router = std::move(router);
}

bool RemoteApprovals::hasRouter() {
    std::lock_guard lock(_mutex);
    return static_cast<bool>(_router);
}

void RemoteApprovals::setGrantCheck(GrantCheck check) {
    std::lock_guard lock(_mutex);
    _grantCheck = std::move(check);
}

bool RemoteApprovals::coveredByGrant(const RemoteApprovalRequest& request) {
    GrantCheck check;
    {
        std::lock_guard lock(_mutex);
        check = _grantCheck;
    }
    // Runs on a copy outside the lock, so a slow check does not hold up polls. With no check set
    // the answer is false.
    return check && check(request);
}

// The caller must hold _mutex. Opened at 1000 with a validity of 500, an entry is still there at
// 1499 and gone at 1500.
void RemoteApprovals::dropExpiredLocked(int64_t now) {
    std::erase_if(_approvals, [&](const auto& a) { return a.second.expiresAt <= now; });
}

std::optional<RemoteApprovals::Pending> RemoteApprovals::open(const std::string& requestKey,
                                                              RemoteApprovalRequest request) {
    Router router;
    std::string id;
    int64_t expiresAt = 0;
    {
        std::lock_guard lock(_mutex);
        if (!_router)
            return std::nullopt;
        dropExpiredLocked(_now());
        // A repeated request joins the one still waiting and gets its id, without a second call to
        // the router. An entry already decided does not match, so the same key then opens a new
        // request.
        for (const auto& [existing, a] : _approvals) {
            if (a.requestKey == requestKey && a.state == State::pending)
                return Pending{existing, true};
        }
        router = _router;
        id = crypto::randomToken(16);
        expiresAt = _now() + _validityMs;
        // Entered before the router runs, so that an answer arriving at once finds it.
        _approvals[id] = Approval{requestKey, expiresAt, State::pending, {}, {}};
    }
    request.id = id;
    request.expiresAtMs = expiresAt;
    request.key = requestKey;
    // The router talks to the relay: never under our lock.
    if (!router(request)) {
        // The lock was released for the router, so it is taken again to remove the entry that the
        // router did not accept.
        std::lock_guard lock(_mutex);
        _approvals.erase(id);
        return std::nullopt;
    }
    return Pending{id};
}

// Reply data comes back just for an answered request; the other states, a grant included, come as
// text. A final result can be collected once: a second poll with the same id reads as expired,
// like an unknown id.
std::variant<nlohmann::ordered_json, std::string> RemoteApprovals::poll(const std::string& id) {
    std::lock_guard lock(_mutex);
    dropExpiredLocked(_now());
    const auto it = _approvals.find(id);
    if (it == _approvals.end())
        return ipc::reply_error_text(ipc::ReplyCode::remote_expired);
    switch (it->second.state) {
        case State::pending:
            return ipc::reply_error_text(ipc::ReplyCode::remote_still_pending);
        case State::granted:
            _approvals.erase(it);
            return ipc::reply_error_text(ipc::ReplyCode::remote_granted);
        case State::denied:
            _approvals.erase(it);
            return ipc::reply_error_text(ipc::ReplyCode::remote_denied);
        case State::failed: {
            // Moved out before the erase, which destroys the entry.
            auto error = std::move(it->second.error);
            _approvals.erase(it);
            return error;
        }
        case State::answered: {
            auto data = std::move(it->second.data);
            _approvals.erase(it);
            return data;
        }
    }
    return ipc::reply_error_text(ipc::ReplyCode::remote_expired);
}

void RemoteApprovals::resolve(const std::string& id, bool granted) {
    std::lock_guard lock(_mutex);
    const auto it = _approvals.find(id);
    // Only a pending entry changes, so the first result wins and a later one is ignored. answer
    // and fail keep the same rule.
    if (it != _approvals.end() && it->second.state == State::pending)
        it->second.state = granted ? State::granted : State::denied;
}

void RemoteApprovals::answer(const std::string& id, nlohmann::ordered_json data) {
    std::lock_guard lock(_mutex);
    const auto it = _approvals.find(id);
    if (it != _approvals.end() && it->second.state == State::pending) {
        it->second.state = State::answered;
        it->second.data = std::move(data);
    }
}

void RemoteApprovals::fail(const std::string& id, std::string error) {
    std::lock_guard lock(_mutex);
    const auto it = _approvals.find(id);
    if (it != _approvals.end() && it->second.state == State::pending) {
        it->second.state = State::failed;
        it->second.error = std::move(error);
    }
}

bool RemoteApprovals::isPending(const std::string& id) {
    std::lock_guard lock(_mutex);
    // Dropping first makes an expired request count as not pending even if it was never polled.
    dropExpiredLocked(_now());
    const auto it = _approvals.find(id);
    return it != _approvals.end() && it->second.state == State::pending;
}

// Entries already denied, failed or answered keep their result. Expired ones may still be in the
// table here, but poll drops them before it reads a state.
void RemoteApprovals::grantAllPending() {
    std::lock_guard lock(_mutex);
    for (auto& [id, a] : _approvals) {
        if (a.state == State::pending)
            a.state = State::granted;
    }
}

}  // namespace core::vault_access
