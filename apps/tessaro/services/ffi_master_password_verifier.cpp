/*
 * Turns the core's password check into a yes or no: a normal return means true, an
 * invalidCredentials error means false.
 */
#include "apps/tessaro/services/ffi_master_password_verifier.h"

#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"

namespace tessaro {

QCoro::Task<bool> FfiMasterPasswordVerifier::verify(QString masterPassword) {
    try {
        co_await vault::verifyMasterPassword(std::move(masterPassword));
    } catch (const bridge::FfiError& e) {
        if (e.variant() == bridge::FfiError::Variant::invalidCredentials)
            co_return false;
        // Rethrown so that a check that failed is not taken for a wrong password.
        throw;
    }
    co_return true;
}

}  // namespace tessaro
