// The crypto module: password, PIN and passphrase generation and strength
// scoring, and the user's answer to a key derivation costlier than this
// program's own. None of it needs the vault, so it works while locked.

#include "vault_core/derivation/costly_derivation.h"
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

// The user's answer to a costly derivation, kept by the core.
class DerivationCalls {
public:
    explicit DerivationCalls(core::derivation::Derivations& derivations)
        : _derivations(derivations) {}

    void allowCostlyDerivation(const std::string& ticket) { _derivations.allow(ticket); }

    uint64_t costlyDerivationElapsed(const std::string& ticket) {
        const auto progress = _derivations.progress(ticket);
        return progress ? progress->elapsedMs : 0;
    }

    void cancelCostlyDerivation(const std::string& ticket) { _derivations.cancel(ticket); }

private:
    core::derivation::Derivations& _derivations;
};

}  // namespace

void registerCryptoCalls(Registry& registry, const CoreParts& core) {
    const auto calls = std::make_shared<DerivationCalls>(core.derivations);
    registry.add(fn::crypto::generatePassword, typed(&gen::generatePassword));
    registry.add(fn::crypto::generatePassphrase, typed(&gen::generatePassphrase));
    registry.add(fn::crypto::evaluatePassword, typed(&evaluatePassword));
    registry.add(fn::crypto::warmPasswordScorer, typed(&gen::warmPasswordScorer));
    registry.add(fn::crypto::allowCostlyDerivation,
                 typed(calls, &DerivationCalls::allowCostlyDerivation));
    registry.add(fn::crypto::costlyDerivationElapsed,
                 typed(calls, &DerivationCalls::costlyDerivationElapsed));
    registry.add(fn::crypto::cancelCostlyDerivation,
                 typed(calls, &DerivationCalls::cancelCostlyDerivation));
}

}  // namespace ffi
