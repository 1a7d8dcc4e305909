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
// One instance serves the process (shared()); tests make their own, for a
// desktop and for a phone over a second copy of the account.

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
#include "vault_core/ffi/wire_types.h"
#include "vault_core/native/native_service.h"
#include "vault_core/native/vault_access.h"

namespace core::relay {

struct RelayOptions {
    // How often the desktop asks the relay web service for the answer.
    int64_t pollIntervalMs = 500;
    // Wall-clock ms; the system clock when empty.
    std::function<int64_t()> now;
};

class Relay {
public:
    using AccessSource = std::function<std::shared_ptr<native::VaultAccess>()>;

    Relay(Account& account, native::NativeService& native, AccessSource access,
          RelayOptions options = {});
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    static Relay& shared();

    // Routes the socket server's locked reads here, once this device has a
    // relay set up (its authentication key or group id was asked for).
    void install();

    // --- keys
    ffi::RelayKeyPair generateDeviceKey();
    // invalidInput for a secret that is not one of ours.
    std::string devicePubkey(const std::string& secret);
    // The open account's authentication key; notUnlocked while locked.
    std::string authKey();
    std::string groupId(const std::string& authKey);

    // --- desktop role
    std::optional<ffi::RelayPendingDto> pending(const std::string& id);
    void desktopStart(const std::string& apiBase, const std::string& accountToken,
                      const std::string& deviceSecret, const std::string& authKey,
                      const std::string& id);
    std::optional<ffi::RelayDesktopStatusDto> desktopStatus(const std::string& id);
    // The woken request failed on App's side (envelope absent, allowed false).
    void putAnswer(const std::string& id, const std::optional<std::string>& envelope, bool allowed,
                   const std::optional<std::string>& error);
    std::optional<ffi::RelayGrantDto> activeGrant();
    bool endGrantHere();
    std::vector<ffi::RelayLogDto> history();

    // --- phone role
    std::string answerAllow(const ffi::RelayRequestDto& request);
    std::string answerDeny(const ffi::RelayRequestDto& request);
    std::string answerGrant(const ffi::RelayRequestDto& request, uint32_t minutes);
    ffi::RelayPreviewDto preview(const std::string& target,
                                 const std::optional<std::string>& field);
    // A request as the relay web service hands it to the phone: opened with
    // the authentication key; relay_unauthenticated when it was not sealed by
    // one of the account's devices.
    static ffi::RelayRequestDto openRequest(const std::string& authKey, const std::string& id,
                                            const std::string& sealed);

    // Waits until every exchange with the relay web service has ended (tests).
    void stopAll();

private:
    struct Tracked;
    struct Grant {
        std::string requestId, client;
        int64_t untilMs = 0;
        std::vector<std::string> items;
        size_t logRow = 0;
    };

    bool route(const native::RemoteApprovalRequest& request);
    void exchange(std::shared_ptr<Tracked> tracked, std::string apiBase, std::string token,
                  std::string authKey);
    void settle(Tracked& tracked, const std::string& envelope, const std::string& authKey);
    void setStatus(Tracked& tracked, std::string status, std::optional<std::string> detail,
                   std::string outcome);
    std::string answer(const ffi::RelayRequestDto& request, const std::string& kind,
                       uint32_t minutes);
    void endGrantLocked(std::string reason);
    void logPhone(const ffi::RelayRequestDto& request, std::string outcome);
    int64_t nowMs() const;

    Account& _account;
    native::NativeService& _native;
    AccessSource _access;
    RelayOptions _options;

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    // Set once this device has registered with an authentication key: only
    // then can a phone be asked.
    bool _configured = false;
    std::map<std::string, std::shared_ptr<Tracked>> _tracked;
    std::optional<Grant> _grant;
    std::vector<ffi::RelayLogDto> _log;
    std::vector<std::thread> _threads;
};

}  // namespace core::relay
