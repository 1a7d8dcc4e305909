#pragma once

// The password generator, the strength scorer, one-time codes and biometric
// unlock.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// The defaults are the generator's first options: 20 characters of every class.
template <class S>
struct PasswordGeneratorOptions {
    uint32_t length = 20;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool avoidAmbiguous = false;
    std::optional<Text<S>> customCharset;
    WIRE_RECORD(PasswordGeneratorOptions, length, lower, upper, digits, symbols, avoidAmbiguous,
                customCharset)
};

// The defaults are the generator's first options.
template <class S>
struct PassphraseOptions {
    uint32_t words = 5;
    Text<S> separator = ".";
    bool capitalize = false;
    bool includeNumber = true;
    WIRE_RECORD(PassphraseOptions, words, separator, capitalize, includeNumber)
};

template <class S>
struct GeneratedPassword {
    Text<S> value;
    double estimate = 0;
    uint8_t score = 0;  // 0 to 4
    WIRE_RECORD(GeneratedPassword, value, estimate, score)
    static constexpr std::string_view wireSecrets = "value";
};

template <class S>
struct PasswordStrengthResult {
    uint8_t score = 0;  // 0 to 4
    double estimate = 0;
    std::optional<Text<S>> warning;
    List<S, Text<S>> suggestions;
    WIRE_RECORD(PasswordStrengthResult, score, estimate, warning, suggestions)
};

template <class S>
struct TotpCode {
    Text<S> code;
    uint32_t secondsRemaining = 0;
    uint32_t period = 0;
    uint32_t digits = 0;
    WIRE_RECORD(TotpCode, code, secondsRemaining, period, digits)
    static constexpr std::string_view wireSecrets = "code";
};

template <class S>
struct BiometricEnableOutput {
    // The key App keeps in biometry-protected storage and hands back to unlock.
    Text<S> wrapperKey;
    Text<S> vaultId;
    WIRE_RECORD(BiometricEnableOutput, wrapperKey, vaultId)
    static constexpr std::string_view wireSecrets = "wrapperKey";
};

}  // namespace wire::schema

#define WIRE_SMALL_MODULE_TEMPLATES(X) \
    X(PasswordGeneratorOptions)        \
    X(PassphraseOptions)               \
    X(GeneratedPassword)               \
    X(PasswordStrengthResult)          \
    X(TotpCode)                        \
    X(BiometricEnableOutput)
