#pragma once

// The core's crypto module: passwords, PINs (digits only) and passphrases,
// strength scores from 0 to 4, and the answer to a costly key derivation.
// Works while locked.

#include <QString>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_CRYPTO_CALLS(X)                                                                 \
    /* invalidInput for options that cannot make a password (no character at all). */           \
    X(crypto, generatePassword, cryptoGeneratePassword, bridge::GeneratedPassword,              \
      ARG(bridge::PasswordGeneratorOptions, options))                                           \
    X(crypto, generatePassphrase, cryptoGeneratePassphrase, bridge::GeneratedPassword,          \
      ARG(bridge::PassphraseOptions, options))                                                  \
    X(crypto, evaluatePassword, cryptoEvaluatePassword, bridge::PasswordStrengthResult,         \
      ARG(QString, password))                                                                   \
    /* Loads the scorer's data so the first estimate is fast. Fails only through the bridge. */ \
    X(crypto, warmPasswordScorer, cryptoWarmPasswordScorer, void)                               \
    /* A key derivation a costlyDerivation error named: agreed to (the failed call, made */     \
    /* again, runs it), how long it has run in ms (0: not running), and cancelled. */           \
    X(crypto, allowCostlyDerivation, cryptoAllowCostlyDerivation, void, ARG(QString, ticket))   \
    X(crypto, costlyDerivationElapsed, cryptoCostlyDerivationElapsed, uint64_t,                 \
      ARG(QString, ticket))                                                                     \
    X(crypto, cancelCostlyDerivation, cryptoCancelCostlyDerivation, void, ARG(QString, ticket))

TESSARO_CRYPTO_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
