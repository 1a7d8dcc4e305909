/*
 * Runs the authentication operations on the core through the bridge and publishes each outcome as
 * the service's state. The usual path awaits the core call inside a try block and hands an
 * FfiError to fail(), which publishes the error and throws. As fail() never returns, the success
 * state after the block is set only when the call went through. Locking handles failures on its
 * own, because a failed call does not yet tell whether the vault is open.
 */
#include "apps/tessaro/services/ffi_auth_service.h"

#include "app_core/platform/debug_log.h"
#include "app_core/services/service_errors.h"

namespace tessaro {

using bridge::FfiError;
using Variant = FfiError::Variant;

AuthErrorKind FfiAuthService::mapKind(const FfiError& error) {
    switch (error.variant()) {
        case Variant::invalidCredentials:
            return AuthErrorKind::invalidCredentials;
        case Variant::notFound:
        // A lost remote index is reported under the same kind as a missing vault, so the two can
        // be told apart only by the message text.
        case Variant::remoteIndexLost:
            return AuthErrorKind::notFound;
        case Variant::alreadyExists:
            return AuthErrorKind::alreadyExists;
        case Variant::unsupportedSchema:
            return AuthErrorKind::unsupportedSchema;
        case Variant::schemaTooOld:
            return AuthErrorKind::schemaTooOld;
        case Variant::corrupted:
            return AuthErrorKind::corrupted;
        case Variant::unavailable:
            return AuthErrorKind::unavailable;
        // Any variant not listed above ends up as internal. A variant added to the core therefore
        // compiles without a change here but has no kind of its own until it gets a case.
        default:
            return AuthErrorKind::internal;
    }
}

void FfiAuthService::fail(const FfiError& error) {
    AuthError state{error.toString(), mapKind(error)};
    // Published before the throw, so the state already shows the error when the caller catches the
    // exception. The move has to come second, or an emptied error would be published.
    setState(state);
    throw AuthException(std::move(state));
}

QCoro::Task<void> FfiAuthService::unlock(QString masterPassword) {
    try {
        auto call = api().vaultUnlock(masterPassword);
        co_await call;
    } catch (const FfiError& e) {
        fail(e);
    }
    setState(AuthUnlocked{});
}

QCoro::Task<void> FfiAuthService::createVault(QString masterPassword) {
    try {
        auto call = api().vaultCreateVault(masterPassword);
        co_await call;
    } catch (const FfiError& e) {
        fail(e);
    }
    setState(AuthUnlocked{});
}

// Joining a vault found at a sync location goes through the sync module's calls, which this
// build's bridge does not carry yet; nothing changes and the caller is told so.
QCoro::Task<void> FfiAuthService::bootstrapFromSync(SyncBootstrapRequest) {
    throw UnsupportedOperation(
        QStringLiteral("SyncService not wired to FFI: joining a vault from a sync location needs "
                       "the sync calls. Create a vault here, then set up sync."));
    // Never reached, but it makes this function a coroutine: the exception is stored in the task
    // and appears where the caller awaits it, not at the call.
    co_return;
}

QCoro::Task<void> FfiAuthService::changeMasterPassword(QString current, QString next) {
    try {
        auto call = api().vaultChangeMasterPassword(current, next);
        co_await call;
    } catch (const FfiError& e) {
        fail(e);
    }
    // The core locks itself once the password changed.
    setState(AuthLocked{true});
}

QCoro::Task<KeyRotationResult> FfiAuthService::changeMasterPasswordAndRotateKeys(QString current,
                                                                                 QString next) {
    // Declared outside the try block because the result is still needed after the lock that
    // follows.
    bridge::RotateKeysResult rotated;
    try {
        auto call = api().rekeyChangeMasterPasswordAndRotateKeys(current, next);
        rotated = co_await call;
    } catch (const FfiError& e) {
        fail(e);
    }
    // The password has changed now: a failing lock afterwards is not a failed change.
    try {
        auto call = api().vaultLockVault();
        co_await call;
    } catch (const FfiError& e) {
        platform::debugLog(QStringLiteral("[Tessaro] lock after key rotation failed: ") +
                           e.toString());
    }
    setState(AuthLocked{true});
    co_return KeyRotationResult{rotated.recoveryKeyCleared, rotated.syncWarnings};
}

QCoro::Task<void> FfiAuthService::lock() {
    // A catch handler may not contain co_await, so the exception is kept here and the core is
    // asked after the handler has ended.
    std::exception_ptr failure;
    try {
        auto call = api().vaultLockVault();
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Locked after all when the core says so; otherwise the vault is still open.
        bool stillOpen = true;
        // The flag starts as true, so if this question fails too, the vault counts as open. Only a
        // clear answer of "not unlocked" turns the failed call into a completed lock: the state
        // becomes locked and nothing is thrown.
        try {
            auto ask = api().vaultIsUnlocked();
            stillOpen = co_await ask;
        } catch (...) {
        }
        // The first exception is passed on with its own type and without going through fail(), so
        // no AuthError replaces the current state.
        if (stillOpen)
            std::rethrow_exception(failure);
    }
    setState(AuthLocked{true});
}

}  // namespace tessaro
