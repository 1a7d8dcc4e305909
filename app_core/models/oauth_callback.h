#pragma once

#include <QString>
#include <optional>

namespace tessaro {

// An OAuth redirect that arrived as a tessaro://oauth/<provider> link, handed to the screen that
// started the sign-in. receivedAt keeps two identical redirects apart.
struct OauthCallback {
    QString provider;
    std::optional<QString> code;
    std::optional<QString> error;
    std::optional<QString> state;
    qint64 receivedAt = 0;  // epoch milliseconds

    bool operator==(const OauthCallback&) const = default;
};

}  // namespace tessaro
