#pragma once

// The core's security report and its findings.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace tessaro {

enum class WatchtowerFindingKind {
    weakPassword,
    reusedPassword,
    pwnedPassword,
    insecureWebsite,
    missingTotp,
    expiringSoon,
    oldPassword,
    unknown,
};

// The core's code ("weak_password", ...).
QString watchtowerFindingCode(WatchtowerFindingKind kind);
// The kind whose code equals the text exactly, else unknown.
WatchtowerFindingKind watchtowerFindingKindFromCode(const QString& code);

enum class WatchtowerSeverity { info, warning, critical };
// "critical" and "warning" by name, any other text info.
WatchtowerSeverity watchtowerSeverityFromText(const QString& text);

struct WatchtowerFinding {
    QString itemId;
    WatchtowerFindingKind kind = WatchtowerFindingKind::unknown;
    WatchtowerSeverity severity = WatchtowerSeverity::info;
    QString title;  // the core's message
    std::optional<QString> detail;

    // An expiring-soon finding whose message says it has already expired.
    bool isExpired() const;
    bool operator==(const WatchtowerFinding&) const = default;
};

struct WatchtowerReport {
    QDateTime scannedAt;
    int score = 100;  // 0..100, 100 meaning nothing to fix
    int issueCount = 0;
    QMap<WatchtowerFindingKind, int> counts;
    QList<WatchtowerFinding> findings;
    bool breachCheckIncomplete = false;

    // What is shown while no scan result exists: scanned at the epoch, score 100, nothing found.
    static WatchtowerReport empty();
    int countOf(WatchtowerFindingKind kind) const { return counts.value(kind, 0); }
    bool operator==(const WatchtowerReport&) const = default;
};

}  // namespace tessaro
