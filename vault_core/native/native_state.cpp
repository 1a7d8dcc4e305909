/*
 * Builds the state that connection threads share, and guards the two parts that can be replaced
 * later: the vault access handle and the token. Both getters return copies made under the mutex,
 * so a thread that fetched a handle can go on using it after another thread swaps in a new one.
 */
#include "vault_core/native/native_state.h"

#include "vault_core/native/bridge_peer.h"

namespace core::native {

// The initialisers read the member `options`, not the moved-from parameter, so `options` and then
// `clock` must stay declared before the members built from them.
NativeState::NativeState(Account& account_, NativeOptions options_)
    : account(account_),
      options(std::move(options_)),
      clock(options.clock ? *options.clock : systemClock()),
      confirms(clock, options.maxPendingConfirms),
      grants(clock),
      remote([&clock = clock] { return clock.nowMs(); }, options.remoteApprovalTtlMs),
      inbox([&account_] { return account_.store().dataDir() / "ai_inbox"; },
            options.maxInboxEntries),
      browsers(clock, options.fillTtlMs, options.maxQueuedFills,
               [programs = options.browserBridgePrograms,
                browsers = options.bridgeParents](const PeerIdentity& peer) {
                   return bridgeCheckSwitchedOff() || isTrustedBridge(peer.pid, programs, browsers);
               }) {}

std::shared_ptr<vault_access::VaultAccess> NativeState::vaultAccess() const {
    std::lock_guard lock(_mutex);
    return _access;
}

void NativeState::setVaultAccess(std::shared_ptr<vault_access::VaultAccess> access) {
    std::lock_guard lock(_mutex);
    _access = std::move(access);
}

std::string NativeState::token() const {
    std::lock_guard lock(_mutex);
    return _token;
}

void NativeState::setToken(std::string token) {
    std::lock_guard lock(_mutex);
    _token = std::move(token);
}

}  // namespace core::native
