// The totp module: the current one-time code of an item's seed.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/totp/totp.h"

namespace ffi {
namespace {

// `atMs`: the moment in ms since the epoch, as every time on the bridge; now
// when absent (App always sends it absent).
TotpCode generateTotp(const std::string& seed, const std::optional<uint64_t>& atMs) {
    std::optional<uint64_t> seconds;
    if (atMs)
        seconds = *atMs / 1000;
    return core::totp::generateTotp(seed, seconds);
}

}  // namespace

void registerTotpCalls(Registry& registry) {
    registry.add(fn::totp::generateTotp, typed(&generateTotp));
}

}  // namespace ffi
