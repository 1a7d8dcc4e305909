#pragma once

// Approvals of reads that arrived while the vault was locked and that were
// sent on to the user's phone ("remote_pending:<id>"). The socket server holds
// them and opens one for such a read; the client polls with cli_remote_poll
// until the approval is settled. The phone side (the relay, which the core
// hands the server's approvals) routes them and settles them through resolve()
// or answer(); an unlock settles every pending one as granted, so the client
// sends its request again and the unlocked vault answers it. Approvals are
// valid for 10 minutes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace core::vault_access {

// What the relay needs to ask the phone.
struct RemoteApprovalRequest {
    std::string id;
    std::string detail;                 // the sentence shown on the phone
    std::optional<std::string> client;  // the AI client's own name (a label)
    std::string request;                // the request as the inbox keeps it (no token)
    bool ai = false;                    // asked by an AI client rather than a terminal
    // Who asks what, as the socket proves it (peer and request): a grant
    // covers later requests with the same key.
    std::string key;
    // Who asks, as the socket proves it (the user and the terminal, else the
    // process): a phone's grant for a while covers what this peer reads.
    std::string peer;
    int64_t expiresAtMs = 0;  // when the approval lapses
};

class RemoteApprovals {
public:
    // Sends a new approval to the phone; false when no phone can be asked
    // (the request then answers "vault_locked" and waits for an unlock).
    using Router = std::function<bool(const RemoteApprovalRequest&)>;

    // `now`: wall-clock milliseconds, the clock of the server that opens the approvals.
    using Clock = std::function<int64_t()>;
    RemoteApprovals(Clock now, int64_t validityMs);

    void setRouter(Router router);
    bool hasRouter();
    // Whether a running grant from the phone lets this read through without
    // asking (never called under our lock).
    using GrantCheck = std::function<bool(const RemoteApprovalRequest&)>;
    void setGrantCheck(GrantCheck check);
    bool coveredByGrant(const RemoteApprovalRequest& request);

    // For a locked read: the approval it waits for (answered "remote_pending:<id>"), `again`
    // when the same request from the same peer is already pending; none when nothing could be
    // routed.
    struct Pending {
        std::string id;
        bool again = false;
    };
    std::optional<Pending> open(const std::string& requestKey, RemoteApprovalRequest request);

    // The answer to cli_remote_poll: the reply data the phone supplied, or
    // one of the codes "remote_pending", "remote_granted", "remote_denied",
    // "remote_expired" (also for an unknown id).
    std::variant<nlohmann::ordered_json, std::string> poll(const std::string& id);

    void resolve(const std::string& id, bool granted);
    // The phone answered with the reply record itself.
    void answer(const std::string& id, nlohmann::ordered_json data);
    // The approval could not be asked or answered: the poll answers `error`.
    void fail(const std::string& id, std::string error);
    // Whether the approval still waits for an answer.
    bool isPending(const std::string& id);
    // The vault was unlocked here: every pending approval counts as granted.
    void grantAllPending();

private:
    enum class State { pending, granted, denied, answered, failed };
    struct Approval {
        std::string requestKey;
        int64_t expiresAt = 0;
        State state = State::pending;
        nlohmann::ordered_json data;
        std::string error;
    };
    void dropExpiredLocked(int64_t now);

    Clock _now;
    int64_t _validityMs;
    std::mutex _mutex;
    Router _router;
    GrantCheck _grantCheck;
    std::map<std::string, Approval> _approvals;
};

}  // namespace core::vault_access
