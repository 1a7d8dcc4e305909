#pragma once

// The native module of the core: the application socket and everything the
// desktop does with it. The program's core (vault_core/core/core.h) holds
// one; tests make their own over a temporary account and socket folder.
//
// The item layer plugs in through setVaultAccess(); until it does, requests
// that need items answer "internal error: this build of the core cannot open
// items yet" and AI writes stay in the inbox.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/native/native_options.h"
#include "vault_core/native/native_state.h"
#include "vault_core/native/native_types.h"
#include "vault_core/native/request_dispatcher.h"
#include "vault_core/native/socket_listener.h"

namespace core::native {

class NativeService {
public:
    explicit NativeService(Account& account, NativeOptions options = {});
    ~NativeService();
    NativeService(const NativeService&) = delete;
    NativeService& operator=(const NativeService&) = delete;

    // Starts listening (a second call while listening does nothing). Throws
    // CoreError: io for the folder, files or socket; unavailable when another
    // running instance serves the socket.
    void startNativeSocket();
    // Denies what waits, closes every connection, removes our socket and token.
    void stopNativeSocket();
    bool listening() const { return _listener.running(); }
    // Where it listens (after a start).
    std::optional<ipc_path::IpcPaths> paths() const;

    // The desktop's side of confirmations: one request at a time, each
    // answered once.
    std::optional<CliConfirmRequest> pollPendingCliConfirm();
    void resolveCliConfirm(uint64_t id, bool allow);

    // Told after every unlock (true) and lock (false). An unlock applies the
    // AI inbox; a lock denies waiting confirmations and ends read grants and fills.
    void pushLockState(bool unlocked);
    // True once after any write through the socket.
    bool takeExternalMutation();
    // The AI writes applied since the last call, each reported once.
    std::vector<AiInboxEntry> takeAiInboxReport();

    // The active tab of the browser (`browser` is "chrome", "firefox", ...;
    // any connected one when absent), waiting at most `waitMs` ms.
    std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                      uint32_t waitMs);
    // Queues a fill of the item into the tab of `origin`; the fill's id as
    // text. `field`: "all", "username", "password", or absent (all). Throws
    // CoreError: notUnlocked while locked, invalidInput for a bad origin or field.
    // How many browser extensions are announced on the socket now.
    size_t connectedBrowserCount() { return _state.browsers.announcedCount(); }
    std::string enqueueAutofill(const std::string& itemId, const std::string& origin,
                                const std::optional<std::string>& field);

    // The request a locked desktop was woken for: the one waiting for the phone approval
    // `remoteId`, else the latest one of the last two minutes.
    std::optional<WaitingRequest> waitingRequest(const std::optional<std::string>& remoteId);

    // The item layer.
    void setVaultAccess(std::shared_ptr<vault_access::VaultAccess> access);
    // The approvals of locked reads on the phone: the phone relay routes and settles them
    // (the core hands it these); the router decides whether a locked read is sent to the phone.
    void setRemoteApprovalRouter(vault_access::RemoteApprovals::Router router);
    vault_access::RemoteApprovals& remoteApprovals() { return _state.remote; }

    // Looks at every deadline again: for clocks that jump (tests).
    void clockChanged();

private:
    void applyInbox();

    NativeState _state;
    RequestDispatcher _dispatcher;
    SocketListener _listener;
    mutable std::mutex _startMutex;
    std::optional<ipc_path::IpcPaths> _paths;
    std::mutex _inboxMutex;
    std::vector<AiInboxEntry> _report;
};

}  // namespace core::native
