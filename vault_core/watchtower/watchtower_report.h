#pragma once

// The scan report, field by field in the order it crosses the bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::watchtower {

// Finding codes, in the order of the report's counts.
inline constexpr std::string_view kWeakPassword = "weak_password";
inline constexpr std::string_view kReusedPassword = "reused_password";
inline constexpr std::string_view kPwnedPassword = "pwned_password";
inline constexpr std::string_view kInsecureWebsite = "insecure_website";
inline constexpr std::string_view kMissingTotp = "missing_totp";
inline constexpr std::string_view kExpiringSoon = "expiring_soon";
inline constexpr std::string_view kOldPassword = "old_password";
inline constexpr std::string_view kFindingCodes[] = {
    kWeakPassword, kReusedPassword, kPwnedPassword, kInsecureWebsite,
    kMissingTotp,  kExpiringSoon,   kOldPassword};

inline constexpr std::string_view kCritical = "critical";
inline constexpr std::string_view kWarning = "warning";
inline constexpr std::string_view kInfo = "info";

// One problem of one item. The title is Chinese and has the form
// "「<item title>」<clause>", the clause's first number being the figure of the
// finding (other items sharing the password, breaches, plain-HTTP addresses,
// days to expiry, years unchanged); an expired item's clause holds "已过期".
// The app parses that form to build its sentences in either language. The
// detail is language-neutral (titles, addresses, dates) or absent.
struct WatchtowerFindingDto {
    std::string itemId;
    std::string code;
    std::string severity;
    std::string title;
    std::optional<std::string> detail;

    bool operator==(const WatchtowerFindingDto&) const = default;
};

struct WatchtowerReportDto {
    int64_t scannedAt = 0;
    // 0 to 100; 100 only when nothing was found.
    uint32_t score = 100;
    // The number of recommendations: one per finding.
    uint32_t issues = 0;
    // Every finding code with its number of findings, in kFindingCodes order.
    std::vector<std::pair<std::string, uint32_t>> counts;
    // Most urgent first: by severity, then by how much the kind matters.
    std::vector<WatchtowerFindingDto> findings;
    bool breachCheckIncomplete = false;

    bool operator==(const WatchtowerReportDto&) const = default;
};

}  // namespace core::watchtower
