#pragma once

// The core's watchtower module: the security scan of the active vault.

#include <QCoro/QCoroTask>
#include <cstdint>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace watchtower {

// Scans the active vault now. `tzOffsetMinutes` is the local offset from UTC
// (480 for UTC+8), which decides the calendar days of expiry findings; with
// `checkBreaches` the core asks the breach range service about the passwords.
QCoro::Task<bridge::WatchtowerReportDto> watchtowerScan(bool checkBreaches,
                                                        int32_t tzOffsetMinutes);

}  // namespace watchtower
