#pragma once

// The product's app-config document: the lowest version online features still accept, the
// latest release and one announcement. A member that is null counts as missing (the cache
// writer itself writes nulls for absent parts).

#include <QList>
#include <QString>
#include <optional>

#include <nlohmann/json.hpp>

namespace tessaro {

// Only ever built valid: a parsable version, an https URL, a 64-digit lower-case SHA-256.
struct LatestRelease {
    QString version;
    QString url;
    QString sha256;
    std::optional<qint64> size;  // bytes, at least 1
    std::optional<QString> notes;

    // Absent when the release is not valid; throws std::invalid_argument for a member of the
    // wrong kind.
    static std::optional<LatestRelease> fromJson(const nlohmann::json& map);
    nlohmann::ordered_json toJson() const;
    bool operator==(const LatestRelease&) const = default;
};

struct Announcement {
    QString id;
    QString text;
    QString level = QStringLiteral("info");  // "warning" is the one level told apart
    QString url;                             // empty without a link

    static Announcement fromJson(const nlohmann::json& map);
    nlohmann::ordered_json toJson() const;
    bool operator==(const Announcement&) const = default;
};

struct AppConfig {
    std::optional<QString> minVersion;
    std::optional<LatestRelease> latest;
    std::optional<Announcement> announcement;

    // Throws std::invalid_argument when "min_version" (or a text member of "latest") has
    // another kind than text; an invalid release is simply dropped.
    static AppConfig fromJson(const nlohmann::json& map);
    // Always all three members, null for an absent part.
    nlohmann::ordered_json toJson() const;

    // One to four dot-separated numbers, from the part before the first "+".
    static std::optional<QList<int>> parseVersion(const QString& text);
    // -1, 0 or 1; a missing position counts as 0, so 1.2 equals 1.2.0.
    static int compareVersions(const QList<int>& a, const QList<int>& b);
    // True only when both versions parse and the current one is lower than minVersion.
    bool needsUpdate(const QString& currentVersion) const;

    bool operator==(const AppConfig&) const = default;
};

}  // namespace tessaro
