/*
 * Turns a caught exception into the error text a client receives: a refusal's own code, fixed
 * words for a locked vault or a missing item, and a prefixed message for the rest.
 */
#include "vault_core/native/reply_codes.h"

#include "vault_core/common/core_error.h"
#include "vault_core/native/vault_access.h"

namespace core::native::codes {

std::string errorTextOf(const std::exception& e) {
    if (const auto* refused = dynamic_cast<const RequestRefused*>(&e))
        return refused->code();
    if (const auto* core = dynamic_cast<const CoreError*>(&e)) {
        switch (core->kind()) {
            case CoreError::Kind::notUnlocked:
                return kVaultLocked;
            case CoreError::Kind::notFound:
                return kNotFound;
            case CoreError::Kind::invalidInput:
                return "invalid input: " + core->message();
            default:
                return "internal error: " + describe(*core);
        }
    }
    // Exceptions of other types end here, with their `what()` text.
    return std::string("internal error: ") + e.what();
}

}  // namespace core::native::codes
