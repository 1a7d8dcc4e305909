#pragma once

// The security scan's report: a score, counts per finding code and the
// findings themselves.

#include <utility>

#include "wire_codec/schema/side.h"

namespace wire::schema {

template <class S>
struct WatchtowerFindingDto {
    Text<S> itemId;
    // "weak_password", "reused_password", "pwned_password", "insecure_website",
    // "missing_totp", "expiring_soon" or "old_password".
    Text<S> code;
    Text<S> severity;  // "critical", "warning", anything else is informational
    Text<S> title;
    std::optional<Text<S>> detail;
    WIRE_RECORD(WatchtowerFindingDto, itemId, code, severity, title, detail)
};

template <class S>
struct WatchtowerReportDto {
    int64_t scannedAt = 0;  // ms
    uint32_t score = 0;     // 0 to 100
    uint32_t issues = 0;
    List<S, std::pair<Text<S>, uint32_t>> counts;  // findings per code
    List<S, WatchtowerFindingDto<S>> findings;
    bool breachCheckIncomplete = false;
    WIRE_RECORD(WatchtowerReportDto, scannedAt, score, issues, counts, findings,
                breachCheckIncomplete)
};

}  // namespace wire::schema
