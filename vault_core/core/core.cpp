/*
 * Wires the parts together by reference, registers the calls over them, and takes everything down
 * by hand. Since the parts hold no ownership of the ones they are given here, apart from the
 * shared item layers, the order of building and of release is what keeps those references valid.
 */
#include "vault_core/core/core.h"

#include "vault_core/exchange/exchange.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/entry_points.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/native/native_service.h"
#include "vault_core/sharing/shared_content.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sharing/sync_location.h"

namespace core {

namespace {

// Replaces whatever derivations pointer the caller had set, so sync uses this core's own object.
sync::SyncServiceOptions withDerivations(sync::SyncServiceOptions options,
                                         derivation::Derivations& derivations) {
    options.derivations = &derivations;
    return options;
}

}  // namespace

// Members are initialised in the order core.h declares them, not the order written here, so a
// field moved there can be dereferenced before it exists. The options are moved out one member at
// a time, which leaves bundleKdf and workerThreads readable further down.
Core::Core(CoreOptions options)
    : _derivations(std::make_unique<derivation::Derivations>()),
      _account(std::make_unique<Account>(std::move(options.account))),
      _items(std::make_unique<items::Items>(*_account)),
      _aiLog(std::make_unique<items::AiAccessLog>(*_account)),
      _sync(std::make_unique<sync::SyncService>(
          *_account, *_items, withDerivations(std::move(options.sync), *_derivations))),
      // Shared vaults live where the active vault syncs to.
      _sharedVaults(
          std::make_unique<sharing::SharedVaults>(*_account, sharing::syncLocationOf(*_sync))),
      _sharedContent(std::make_unique<sharing::SharedContent>(*_account, *_items, *_sharedVaults)),
      _exchange(std::make_unique<exchange::Exchange>(
          *_account, *_items, *_derivations,
          options.bundleKdf.value_or(exchange::defaultBundleKdf()))),
      _native(std::make_unique<native::NativeService>(*_account, std::move(options.native))),
      _socketAccess(std::make_shared<native::ItemsVaultAccess>(*_account, *_items, *_aiLog)),
      // The relay reads what a phone approves through an item layer of its own.
      _relayAccess(std::make_shared<native::ItemsVaultAccess>(*_account, *_items, *_aiLog)),
      _relay(std::make_unique<relay::Relay>(
          *_account, _native->remoteApprovals(), [access = _relayAccess] { return access; },
          std::move(options.relay))),
      _parts(std::make_unique<ffi::CoreParts>(
          ffi::CoreParts{*_account, *_items, *_aiLog, *_sync, *_sharedVaults, *_sharedContent,
                         *_exchange, *_native, _socketAccess, *_relay, *_derivations})),
      _dispatcher(std::make_unique<ffi::Dispatcher>(
          options.workerThreads != 0 ? options.workerThreads : ffi::WorkerPool::defaultSize())) {
    // If this throws, the destructor does not run and the members are released in reverse
    // declaration order.
    ffi::registerAllCalls(_dispatcher->registry(), *_parts);
}

Core::~Core() {
    // No new call, then no running one.
    if (_attached)
        ffi::detachEntryPoints(*_dispatcher);
    // The registered calls were given *_parts, so the dispatcher goes first.
    _dispatcher.reset();
    _parts.reset();
    // No request on the socket, then no exchange with the relay web service.
    _native->stopNativeSocket();
    _relay->stopAll();
    // The relay was built with the native service's approvals, so it is released before that
    // service.
    _relay.reset();
    _relayAccess.reset();
    // This drops only the core's share: a pointer obtained from socketAccess() keeps the layer
    // alive, while the account and items it was built over are destroyed below.
    _socketAccess.reset();
    _native.reset();
    _exchange.reset();
    _sharedContent.reset();
    _sharedVaults.reset();
    _sync.reset();
    _aiLog.reset();
    _items.reset();
    _account.reset();
    _derivations.reset();
}

// The flag stays set when another core attaches later, so the destructor passes its own dispatcher
// to name the core that is letting go.
void Core::attachEntryPoints() {
    ffi::attachEntryPoints(*_dispatcher);
    _attached = true;
}

}  // namespace core
