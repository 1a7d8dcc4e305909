#pragma once

// The core as a program runs it: its composition root. The program that runs the core owns one
// (tessaro-desktop, the core harness, a test); it builds every part once, in the order each
// needs the ones before it, hands each the references it uses, and stops them in reverse:
//
//   start  0 derivations      the user's agreements to costly key derivations (imports,
//                             bundles, joins)
//          1 account          the store of the data folder, the keys and the lock state
//          2 items            the vaults' items: their memory copy and one class per
//                             concern over it (reads, writes, versions, ...), over the account
//          3 AI access log    the reads by AI and command-line clients, over the account
//          4 sync and LAN     the back-ends, the runs, the LAN server, over account and items
//          5 sharing          shared vaults at the sync location, and their items here
//          6 exchange         bundles and share envelopes, over account and items
//          7 socket server    the application socket (not listening yet) and the item layer
//                             it reads through (put in at its first start)
//          8 phone relay      over the account and the socket server's approvals of locked
//                             reads
//          9 calls            the dispatcher with every module's calls over 0-8, its worker
//                             pool started with the first call
//         10 entry points     only once attached (attachEntryPoints): App's calls reach 9
//
//   stop  10 entry points let go    no new call arrives
//          9 worker pool joined     every running call answered
//          7 socket closed          no request runs any more (listener threads joined)
//          8 relay's exchanges end  then 8 .. 0 are destroyed in reverse
//
// No part reaches another through a static: a test makes as many Cores as it likes in one
// process, each over a data folder (and socket folder) of its own. Thread-safe as its parts are.

#include <cstddef>
#include <memory>

#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/ffi/core_parts.h"
#include "vault_core/native/native_options.h"
#include "vault_core/relay/relay.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
class Dispatcher;
}

namespace core {

namespace exchange {
class Exchange;
}
namespace native {
class NativeService;
}
namespace sharing {
class SharedVaults;
class SharedContent;
}  // namespace sharing

struct CoreOptions {
    // The data folder, key derivation and clock of the account.
    AccountOptions account = AccountOptions::fromEnvironment();
    sync::SyncServiceOptions sync;
    native::NativeOptions native;
    relay::RelayOptions relay;
    // The key derivation of new encrypted bundles; libsodium's "moderate" when absent.
    std::optional<crypto::KdfParams> bundleKdf;
    // Threads that run App's calls; the pool's own choice when 0.
    size_t workerThreads = 0;
};

class Core {
public:
    explicit Core(CoreOptions options = CoreOptions());
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    derivation::Derivations& derivations() { return *_derivations; }
    Account& account() { return *_account; }
    items::Items& items() { return *_items; }
    items::AiAccessLog& aiLog() { return *_aiLog; }
    sync::SyncService& sync() { return *_sync; }
    sharing::SharedVaults& sharedVaults() { return *_sharedVaults; }
    sharing::SharedContent& sharedContent() { return *_sharedContent; }
    exchange::Exchange& exchange() { return *_exchange; }
    native::NativeService& native() { return *_native; }
    relay::Relay& relay() { return *_relay; }
    ffi::Dispatcher& dispatcher() { return *_dispatcher; }
    // The item layer the socket server reads through (native().setVaultAccess puts it in).
    std::shared_ptr<vault_access::VaultAccess> socketAccess() { return _socketAccess; }

    // Makes this the core the C entry points answer for (the one of the program), until it
    // stops or another core is attached.
    void attachEntryPoints();

private:
    std::unique_ptr<derivation::Derivations> _derivations;
    std::unique_ptr<Account> _account;
    std::unique_ptr<items::Items> _items;
    std::unique_ptr<items::AiAccessLog> _aiLog;
    std::unique_ptr<sync::SyncService> _sync;
    std::unique_ptr<sharing::SharedVaults> _sharedVaults;
    std::unique_ptr<sharing::SharedContent> _sharedContent;
    std::unique_ptr<exchange::Exchange> _exchange;
    std::unique_ptr<native::NativeService> _native;
    std::shared_ptr<vault_access::VaultAccess> _socketAccess;
    std::shared_ptr<vault_access::VaultAccess> _relayAccess;
    std::unique_ptr<relay::Relay> _relay;
    std::unique_ptr<ffi::CoreParts> _parts;
    std::unique_ptr<ffi::Dispatcher> _dispatcher;
    bool _attached = false;
};

}  // namespace core
