#pragma once

// Everything the socket server keeps between requests, shared by the
// connection threads and the desktop-facing calls of NativeService.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "vault_core/account/account.h"
#include "vault_core/native/ai_inbox.h"
#include "vault_core/native/browser_hub.h"
#include "vault_core/native/cli_confirm_queue.h"
#include "vault_core/native/locked_waits.h"
#include "vault_core/native/native_options.h"
#include "vault_core/native/terminal_grants.h"
#include "vault_core/vault_access/remote_approvals.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native {

struct NativeState {
    NativeState(Account& account, NativeOptions options);

    Account& account;
    const NativeOptions options;
    NativeClock& clock;
    CliConfirmQueue confirms;
    TerminalGrants grants;
    vault_access::RemoteApprovals remote;
    AiInbox inbox;
    BrowserHub browsers;
    LockedWaits lockedWaits;

    // The desktop said the vault is unlocked (pushLockState), and it is.
    bool unlocked() const { return pushedUnlocked.load() && account.isUnlocked(); }
    std::atomic<bool> pushedUnlocked{false};
    // A write went through the socket since the desktop last asked.
    std::atomic<bool> externalMutation{false};

    std::shared_ptr<vault_access::VaultAccess> vaultAccess() const;
    void setVaultAccess(std::shared_ptr<vault_access::VaultAccess> access);
    std::string token() const;
    void setToken(std::string token);

private:
    mutable std::mutex _mutex;
    std::shared_ptr<vault_access::VaultAccess> _access;
    std::string _token;
};

}  // namespace core::native
