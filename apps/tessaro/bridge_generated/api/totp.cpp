#include "apps/tessaro/bridge_generated/api/totp.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<TotpCode> VeltoBridgeApiImpl::totpGenerateTotp(QString seed) {
    // The time stays absent: the code of the current moment.
    return _handler.call<TotpCode>(fn::totp::generateTotp, seed, std::optional<uint64_t>());
}

}  // namespace bridge

namespace totp {

QCoro::Task<bridge::TotpCode> generateTotp(QString seed) {
    return bridge::VeltoBridge::instance().api().totpGenerateTotp(std::move(seed));
}

}  // namespace totp
