#pragma once

// The phone relay, the core's half: approval on the user's phone of reads that
// arrive at the socket while this desktop's vault is locked.
//
//   locked read --socket--> open(): pending, "remote_pending:<id>" to the client
//   App wakes, hands it over --desktopStart--> POST <api>/relay/requests (sealed)
//   the phone answers --POST <api>/relay/requests/<id>/answer--> sealed envelope
//   desktop polls <api>/relay/requests/<id>/poll, opens the envelope, and gives
//   the waiting client the value (allow, grant) or "remote_denied".
//
// Requests and answers are sealed with keys derived from the relay
// authentication key, which only devices that opened this account know: the
// relay web service sees ids and ciphertext only, and an answer that was not
// sealed by such a device, or was sealed for another request, is refused
// ("relay_unauthenticated"). Each answer is taken once.
//
// A grant ("allow for N minutes") lets the peer that asked (the tool at one
// terminal) read without asking again until it ends. Each request of such a
// peer carries a key pair the desktop makes for it and keeps in memory only
// (the public half rides in the sealed request, and reaches the phone as the
// request's `extra`); the phone's grant seals the account key to it. The
// desktop then opens its keys for the grant alone: the windows stay locked
// (Account::isUnlockedHere), and the socket server answers what that peer
// reads, and nobody else, until the grant runs out, is revoked on the phone
// (asked every grantCheckMs), is ended here, or the user unlocks or locks
// here; then the keys are closed again. A grant without the key (the phone
// sent none) keeps the reply it handed over: the same peer asking the same
// thing again is answered here, once the relay web service confirms that the
// grant was not revoked.
//
// The log and the running grant live in the vault database, sealed under a
// key derived from the authentication key, so they outlive a restart; rows
// are written while the vault is locked (the key comes from App's secure
// storage at registration and at each wake) and read only by someone who can
// open the vault.
//
// The program's core holds one (vault_core/core/core.h); tests make their own,
// for a desktop and for a phone over a second copy of the account.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/vault_access/remote_approvals.h"
#include "vault_core/vault_access/vault_access.h"
#include "wire_codec/schema/relay_types.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/typed.h"

namespace core::relay {

// The records this module answers with, as the bridge carries them.
using RelayDesktopStatusDto = wire::schema::RelayDesktopStatusDto<wire::schema::StdSide>;
using RelayGrantDto = wire::schema::RelayGrantDto<wire::schema::StdSide>;
using RelayKeyPair = wire::schema::RelayKeyPair<wire::schema::StdSide>;
using RelayLogDto = wire::schema::RelayLogDto<wire::schema::StdSide>;
using RelayPendingDto = wire::schema::RelayPendingDto<wire::schema::StdSide>;
using RelayPreviewDto = wire::schema::RelayPreviewDto<wire::schema::StdSide>;
using RelayRequestDto = wire::schema::RelayRequestDto<wire::schema::StdSide>;

struct RelayOptions {
    // How often the desktop asks the relay web service for the answer.
    int64_t pollIntervalMs = 500;
    // How often a grant whose keys are open asks whether it still stands.
    int64_t grantCheckMs = 5000;
    // Wall-clock ms; the system clock when empty.
    std::function<int64_t()> now;
};

class Relay {
public:
    using AccessSource = std::function<std::shared_ptr<vault_access::VaultAccess>()>;

    // `approvals`: those the socket server opens for locked reads (its remoteApprovals()); the
    // relay sends them to the phone and settles them with the phone's answers.
    Relay(Account& account, vault_access::RemoteApprovals& approvals, AccessSource access,
          RelayOptions options = {});
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Becomes the approvals' router and grant check: the socket server's locked
    // reads come here, once this device has a relay set up (its authentication
    // key or group id was asked for).
    void install();

    // --- keys
    RelayKeyPair generateDeviceKey();
    // invalidInput for a secret that is not one of ours.
    std::string devicePubkey(const std::string& secret);
    // The open account's authentication key; notUnlocked while locked.
    std::string authKey();
    std::string groupId(const std::string& authKey);

    // --- desktop role
    std::optional<RelayPendingDto> pending(const std::string& id);
    void desktopStart(const std::string& apiBase, const std::string& accountToken,
                      const std::string& deviceSecret, const std::string& authKey,
                      const std::string& id);
    std::optional<RelayDesktopStatusDto> desktopStatus(const std::string& id);
    // The woken request failed on App's side (envelope absent, allowed false).
    void putAnswer(const std::string& id, const std::optional<std::string>& envelope, bool allowed,
                   const std::optional<std::string>& error);
    std::optional<RelayGrantDto> activeGrant();
    bool endGrantHere();
    std::vector<RelayLogDto> history();

    // --- phone role
    std::string answerAllow(const RelayRequestDto& request);
    std::string answerDeny(const RelayRequestDto& request);
    std::string answerGrant(const RelayRequestDto& request, uint32_t minutes);
    RelayPreviewDto preview(const std::string& target, const std::optional<std::string>& field);
    // A request as the relay web service hands it to the phone: opened with
    // the authentication key; relay_unauthenticated when it was not sealed by
    // one of the account's devices.
    static RelayRequestDto openRequest(const std::string& authKey, const std::string& id,
                                       const std::string& sealed);

    // Waits until every exchange with the relay web service has ended (tests).
    void stopAll();

private:
    struct Tracked;
    struct Grant {
        std::string requestId, client;
        int64_t untilMs = 0;
        uint32_t minutes = 0;
        std::vector<std::string> items;
        int64_t logSeq = 0;
        // The peer and request it covers (a digest), and the reply it handed over.
        std::string scope;
        std::string reply;
        WIRE_RECORD(Grant, requestId, client, untilMs, minutes, items, logSeq, scope, reply)
    };

    // The running grant's keys, open for the peer it was given to.
    struct GrantKeys {
        std::string requestId;
        std::string peer;  // digest of the peer's key
        std::string apiBase, token;
    };

    bool route(const vault_access::RemoteApprovalRequest& request);
    // Whether the running grant lets this read through at once (its keys are open for
    // this peer); the read is then one of the grant's items.
    bool coversRead(const vault_access::RemoteApprovalRequest& request);
    void exchange(std::shared_ptr<Tracked> tracked, std::string apiBase, std::string token,
                  std::string authKey);
    void settle(Tracked& tracked, const std::string& envelope, const std::string& authKey,
                const std::string& apiBase, const std::string& token);
    // Ends the grant whose keys are open when it ran out, was revoked on the
    // phone, or the windows were unlocked or locked meanwhile.
    void watchGrant(std::string grantId);
    // Whether the grant with open keys still stands; ends it when not.
    bool keysStandLocked();
    void setStatus(Tracked& tracked, std::string status, std::optional<std::string> detail,
                   std::string outcome);
    std::string answer(const RelayRequestDto& request, const std::string& kind, uint32_t minutes);
    // `keepKeys`: a grant that follows at once keeps the open keys.
    void endGrantLocked(std::string reason, bool keepKeys = false);
    // The phone revoked the grant: its log row says so, then it ends.
    void revokeGrantLocked();
    void logPhone(const RelayRequestDto& request, std::string outcome);
    int64_t nowMs() const;

    // A read that the running grant covers: answered from it when the relay
    // web service says the grant still stands. False when it does not.
    bool serveFromGrant(Tracked& tracked,
                        const std::function<bool(const std::string& grantId)>& stands);
    // The sealed store: rows of the log and the grant (under _mutex).
    void learnAuthKeyLocked(const std::string& authKey);
    int64_t addRowLocked(RelayLogDto row);
    void saveRowLocked(int64_t seq);
    void saveGrantLocked();
    void ensureRowLocked(Tracked& tracked);
    RelayLogDto* rowLocked(int64_t seq);

    Account& _account;
    vault_access::RemoteApprovals& _approvals;
    AccessSource _access;
    RelayOptions _options;

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    // The key the log and the grant are sealed with; set once this device has
    // registered with an authentication key: only then can a phone be asked.
    std::optional<crypto::SecretBytes> _storeKey;
    std::map<std::string, std::shared_ptr<Tracked>> _tracked;
    std::optional<Grant> _grant;
    std::optional<GrantKeys> _keys;
    // The rows this run writes to, by their number in the store.
    std::map<int64_t, RelayLogDto> _rows;
    std::vector<std::thread> _threads;
};

}  // namespace core::relay
