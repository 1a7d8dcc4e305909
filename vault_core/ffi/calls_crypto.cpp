// The crypto module: password, PIN and passphrase generation and strength
// scoring. None of it needs the vault, so it works while locked.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/generator/password_generator.h"
#include "vault_core/generator/password_strength.h"

namespace ffi {
namespace {

namespace gen = core::generator;

PasswordStrengthResult evaluatePassword(const std::string& password) {
    return gen::evaluatePassword(password);
}

}  // namespace

void registerCryptoCalls(Registry& registry) {
    registry.add(fn::crypto::generatePassword, typed(&gen::generatePassword));
    registry.add(fn::crypto::generatePassphrase, typed(&gen::generatePassphrase));
    registry.add(fn::crypto::evaluatePassword, typed(&evaluatePassword));
    registry.add(fn::crypto::warmPasswordScorer, typed(&gen::warmPasswordScorer));
}

}  // namespace ffi
