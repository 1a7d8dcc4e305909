#pragma once

// Whether the app may ask the user how it is working out: once per feature version, never to a
// new user, at least 120 days apart, never after "never".

#include <QString>
#include <optional>

namespace tessaro {

class EngagementGate {
public:
    // "1.4.2+17" -> "1.4"; "2" -> "2.0"; "" -> "0".
    static QString featureVersionOf(const QString& version);
    static bool shouldAsk(qint64 askedAt, const std::optional<QString>& askedVersion,
                          const QString& currentVersion, qint64 firstLaunchAt, bool never,
                          qint64 now, qint64 unlockCount);
};

}  // namespace tessaro
