#pragma once

// The security scan: weak, reused, breached, plain-HTTP, missing two-factor,
// expiring and long-unchanged secrets of a vault, as one report.

#include <span>

#include "vault_core/watchtower/breach_lookup.h"
#include "vault_core/watchtower/scan_item.h"
#include "vault_core/watchtower/watchtower_report.h"

namespace core::watchtower {

// A password unchanged for this many whole years is reported as old.
inline constexpr int kOldPasswordYears = 2;
// Without a reminder of its own, an expiry is reported this many days ahead.
inline constexpr uint32_t kDefaultExpiryLeadDays = 30;
// Within this many days an expiry is a warning rather than information.
inline constexpr int64_t kUrgentExpiryDays = 7;

// Scans the items: trashed ones take no part; ignored ones get no findings
// and do not count towards the score, but their passwords still count as
// reuse for the others. With options.checkBreaches the distinct password
// hashes go to `breaches`; an absent or failing lookup only marks the report
// incomplete. Pure apart from that lookup.
WatchtowerReportDto watchtowerScan(std::span<const ScanItem> items, const ScanOptions& options,
                                   BreachLookup* breaches = nullptr);

}  // namespace core::watchtower
