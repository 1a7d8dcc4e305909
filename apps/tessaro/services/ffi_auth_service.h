#pragma once

// Authentication over the core: create, unlock and lock the vault and change the master
// password. A core failure becomes an AuthError state with its kind (which picks the sentence
// the unlock screens show) and is thrown as AuthException.

#include <stdexcept>

#include "app_core/services/auth_service.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"

namespace tessaro {

// The failure of an authentication operation: the AuthError that was published. Its text is
// the core error's text form.
class AuthException : public std::runtime_error {
public:
    explicit AuthException(AuthError error)
        : std::runtime_error(error.message.toStdString()), _error(std::move(error)) {}
    const AuthError& error() const { return _error; }

private:
    AuthError _error;
};

class FfiAuthService final : public AuthService {
public:
    // Starts as AuthInitializing; start-up makes it locked with startLocked().
    explicit FfiAuthService(bridge::VeltoBridge& bridge) : _bridge(bridge) {}

    // The state the application starts in: locked, never unlocked yet.
    void startLocked() { setState(AuthLocked{false}); }

    QCoro::Task<void> unlock(QString masterPassword) override;
    QCoro::Task<void> createVault(QString masterPassword) override;
    QCoro::Task<void> bootstrapFromSync(SyncBootstrapRequest request) override;
    QCoro::Task<void> changeMasterPassword(QString current, QString next) override;
    QCoro::Task<KeyRotationResult> changeMasterPasswordAndRotateKeys(QString current,
                                                                     QString next) override;
    // Locked only when the core is: a lock the core refused leaves the state as it was and
    // throws, so the screens never show a locked vault that the core still serves.
    QCoro::Task<void> lock() override;

    static AuthErrorKind mapKind(const bridge::FfiError& error);

private:
    bridge::VeltoBridgeApi& api() const { return _bridge.api(); }
    // Publishes the AuthError of `error` and throws it as AuthException.
    [[noreturn]] void fail(const bridge::FfiError& error);

    bridge::VeltoBridge& _bridge;
};

}  // namespace tessaro
