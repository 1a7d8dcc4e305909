#pragma once

// The frontmost application as the host reports it, and what smart paste and the quick access
// panel look up from it: which browser it is, which web domains belong to it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace tessaro {

enum class BrowserIdentity { chrome, safari, firefox, edge, brave };

// Its name is the browser argument of the active-tab request ("chrome").
QString browserIdentityName(BrowserIdentity b);

struct ForegroundApp {
    QString identity;  // bundle identifier, or the executable name on other systems
    QString name;
    std::optional<QByteArray> iconPng;

    // From the host's answer to the capture call; absent unless it is a map with an identity or
    // a name.
    static std::optional<ForegroundApp> fromChannel(const QVariant& reply);

    std::optional<BrowserIdentity> browser() const;
    // Web domains whose saved logins belong to this application (empty when unknown).
    QStringList knownDomains() const;
    // For log lines only.
    QString toString() const;

    bool operator==(const ForegroundApp&) const = default;
};

}  // namespace tessaro
