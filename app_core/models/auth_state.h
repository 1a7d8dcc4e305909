#pragma once

// The authentication state that the unlock screens and the router follow.

#include <QString>
#include <variant>

namespace tessaro {

enum class AuthErrorKind {
    invalidCredentials,
    notFound,
    alreadyExists,
    corrupted,
    unsupportedSchema,
    schemaTooOld,
    unavailable,
    internal,
};

// The Chinese sentence for an error kind; `detail` is the error's own text (may be empty).
QString friendlyMessage(AuthErrorKind kind, const QString& detail);

struct AuthInitializing {
    bool operator==(const AuthInitializing&) const = default;
};
struct AuthLocked {
    bool wasUnlocked = false;  // closed after being open (lock or password change)
    bool operator==(const AuthLocked&) const = default;
};
struct AuthUnlocked {
    bool operator==(const AuthUnlocked&) const = default;
};
struct AuthError {
    QString message;  // the error's text form
    AuthErrorKind kind = AuthErrorKind::internal;
    bool operator==(const AuthError&) const = default;
};

using AuthState = std::variant<AuthInitializing, AuthLocked, AuthUnlocked, AuthError>;

}  // namespace tessaro
