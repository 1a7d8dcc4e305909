#pragma once

// The parts of one core that its calls reach: handed to every module's registration by the
// core that owns them (vault_core/core/core.h), which outlives its dispatcher.

#include <memory>

namespace core {
class Account;
namespace derivation {
class Derivations;
}
namespace items {
class Items;
class AiAccessLog;
}  // namespace items
namespace sync {
class SyncService;
}
namespace sharing {
class SharedVaults;
class SharedContent;
}  // namespace sharing
namespace exchange {
class Exchange;
}
namespace native {
class NativeService;
}
namespace relay {
class Relay;
}
namespace vault_access {
class VaultAccess;
}
}  // namespace core

namespace ffi {

struct CoreParts {
    core::Account& account;
    core::items::Items& items;
    core::items::AiAccessLog& aiLog;
    core::sync::SyncService& sync;
    core::sharing::SharedVaults& sharedVaults;
    core::sharing::SharedContent& sharedContent;
    core::exchange::Exchange& exchange;
    core::native::NativeService& native;
    // What the socket server reads items through, put in with its first start.
    std::shared_ptr<core::vault_access::VaultAccess> socketAccess;
    core::relay::Relay& relay;
    // The user's agreements to costly key derivations.
    core::derivation::Derivations& derivations;
};

}  // namespace ffi
