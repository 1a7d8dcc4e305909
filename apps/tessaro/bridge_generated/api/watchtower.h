#pragma once

// The core's watchtower module: the security scan of the active vault.

#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_WATCHTOWER_CALLS(X)                                                      \
    /* Scans the active vault now, at the core's own clock (the time stays               \
       absent). `tzOffsetMinutes` is the local offset from UTC (480 for                  \
       UTC+8), which decides the calendar days of expiry findings; with                  \
       `checkBreaches` the core asks the breach range service about the                  \
       passwords. */                                                                     \
    X(watchtower, watchtowerScan, watchtowerWatchtowerScan, bridge::WatchtowerReportDto, \
      FIXED(std::optional<int64_t>), PRESENT(bool, checkBreaches),                       \
      PRESENT(int32_t, tzOffsetMinutes))

TESSARO_WATCHTOWER_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
