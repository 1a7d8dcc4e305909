// The crypto module: password, PIN and passphrase generation and strength
// scoring. None of it needs the vault, so it works while locked.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/generator/password_generator.h"
#include "vault_core/generator/password_strength.h"

namespace ffi {
namespace {

namespace gen = core::generator;

GeneratedPassword toWire(const gen::GeneratedPassword& p) {
    return {.value = p.value, .estimate = p.estimate, .score = p.score};
}

GeneratedPassword generatePassword(const PasswordGeneratorOptions& o) {
    return toWire(gen::generatePassword({.length = o.length,
                                         .lower = o.lower,
                                         .upper = o.upper,
                                         .digits = o.digits,
                                         .symbols = o.symbols,
                                         .avoidAmbiguous = o.avoidAmbiguous,
                                         .customCharset = o.customCharset}));
}

GeneratedPassword generatePassphrase(const PassphraseOptions& o) {
    return toWire(gen::generatePassphrase({.words = o.words,
                                           .separator = o.separator,
                                           .capitalize = o.capitalize,
                                           .includeNumber = o.includeNumber}));
}

PasswordStrengthResult evaluatePassword(const std::string& password) {
    gen::PasswordStrengthResult r = gen::evaluatePassword(password);
    return {.score = r.score,
            .estimate = r.estimate,
            .warning = std::move(r.warning),
            .suggestions = std::move(r.suggestions)};
}

void warmPasswordScorer() {
    gen::warmPasswordScorer();
}

}  // namespace

void registerCryptoCalls(Registry& registry) {
    registry.add(fn::crypto::generatePassword, typed(&generatePassword));
    registry.add(fn::crypto::generatePassphrase, typed(&generatePassphrase));
    registry.add(fn::crypto::evaluatePassword, typed(&evaluatePassword));
    registry.add(fn::crypto::warmPasswordScorer, typed(&warmPasswordScorer));
}

}  // namespace ffi
