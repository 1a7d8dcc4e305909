/*
 * Starts the vault scan by sending three optional values to the core and returning a task for the
 * decoded report.
 */
#include "apps/tessaro/bridge_generated/api/watchtower.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<WatchtowerReportDto> VeltoBridgeApiImpl::watchtowerWatchtowerScan(
    std::optional<int64_t> now, std::optional<bool> checkBreaches,
    std::optional<int32_t> tzOffsetMinutes) {
    return _handler.call<WatchtowerReportDto>(fn::watchtower::watchtowerScan, now, checkBreaches,
                                              tzOffsetMinutes);
}

}  // namespace bridge

namespace watchtower {

// The plain values convert to present optionals, so false is sent as a present false and not as
// absent. For example, (false, 480) is written as absent, present false, present 480.
QCoro::Task<bridge::WatchtowerReportDto> watchtowerScan(bool checkBreaches,
                                                        int32_t tzOffsetMinutes) {
    // The moment of the scan is the core's own clock.
    return bridge::VeltoBridge::instance().api().watchtowerWatchtowerScan(
        std::nullopt, checkBreaches, tzOffsetMinutes);
}

}  // namespace watchtower
