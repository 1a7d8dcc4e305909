/*
 * Translates finding kinds and severities between the core's text and the enums, and answers small
 * questions about findings and reports. Both directions of the kind code read one table, so they
 * cannot disagree.
 */
#include "app_core/models/watchtower_models.h"

#include <array>

namespace tessaro {

namespace {
// Indexed by the enum's numeric value, so the order must match WatchtowerFindingKind: missingTotp
// is 4 and picks "missing_totp".
constexpr std::array<const char*, 8> kCodes = {
    "weak_password", "reused_password", "pwned_password", "insecure_website",
    "missing_totp",  "expiring_soon",   "old_password",   "unknown"};
}

QString watchtowerFindingCode(WatchtowerFindingKind kind) {
    return QString::fromLatin1(kCodes[static_cast<size_t>(kind)]);
}

WatchtowerFindingKind watchtowerFindingKindFromCode(const QString& code) {
    for (size_t i = 0; i < kCodes.size(); ++i) {
        if (code == QLatin1String(kCodes[i]))
            return static_cast<WatchtowerFindingKind>(i);
    }
    return WatchtowerFindingKind::unknown;
}

WatchtowerSeverity watchtowerSeverityFromText(const QString& text) {
    if (text == QStringLiteral("critical"))
        return WatchtowerSeverity::critical;
    if (text == QStringLiteral("warning"))
        return WatchtowerSeverity::warning;
    return WatchtowerSeverity::info;
}

bool WatchtowerFinding::isExpired() const {
    // Depends on the wording of the core's message, as no field carries the expiry.
    return kind == WatchtowerFindingKind::expiringSoon && title.contains(QStringLiteral("已过期"));
}

WatchtowerReport WatchtowerReport::empty() {
    WatchtowerReport r;
    r.scannedAt = QDateTime::fromMSecsSinceEpoch(0);
    return r;
}

}  // namespace tessaro
