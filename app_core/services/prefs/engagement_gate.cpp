/*
 * Reduces a version to major.minor and decides whether to ask through a chain of early refusals,
 * using only the caller's values and keeping no state.
 */
#include "app_core/services/prefs/engagement_gate.h"

#include <QStringList>

namespace tessaro {

QString EngagementGate::featureVersionOf(const QString& version) {
    const QStringList pieces = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    const QString major = pieces.value(0).trimmed();
    if (major.isEmpty())
        return QStringLiteral("0");
    QString minor = pieces.value(1).trimmed();
    if (minor.isEmpty())
        minor = QStringLiteral("0");
    return major + QLatin1Char('.') + minor;
}

bool EngagementGate::shouldAsk(qint64 askedAt, const std::optional<QString>& askedVersion,
                               const QString& currentVersion, qint64 firstLaunchAt, bool never,
                               qint64 now, qint64 unlockCount) {
    constexpr double kDay = 86'400'000.0;
    if (never)
        return false;
    // Compares exact text, so both must have the same form: "1.4" does not match "1.4.2".
    if (askedVersion && *askedVersion == currentVersion)
        return false;
    if (unlockCount < 10)
        return false;
    // A zero would otherwise look like decades of use and pass the seven-day test.
    if (firstLaunchAt <= 0)
        return false;
    // Fractional days: 6.9 refuses, exactly 7 passes.
    if (double(now - firstLaunchAt) / kDay < 7)
        return false;
    if (askedAt > 0 && double(now - askedAt) / kDay < 120)
        return false;
    return true;
}

}  // namespace tessaro
