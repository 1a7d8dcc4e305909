#pragma once

// The records of the password generator and the strength scorer, field by
// field in the order they cross the bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::generator {

struct PasswordGeneratorOptions {
    uint32_t length = 20;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool avoidAmbiguous = false;
    // When present, the whole alphabet: the class flags no longer apply.
    std::optional<std::string> customCharset;

    bool operator==(const PasswordGeneratorOptions&) const = default;
};

struct PassphraseOptions {
    uint32_t words = 5;
    std::string separator = ".";
    bool capitalize = false;
    bool includeNumber = true;

    bool operator==(const PassphraseOptions&) const = default;
};

struct GeneratedPassword {
    std::string value;
    // Bits of entropy of the draw that produced `value` (what the command
    // line reports as entropy_bits); not a guess-based estimate.
    double estimate = 0;
    // 0 (very weak) to 4 (very strong), the same scale as the scorer's.
    uint8_t score = 0;

    bool operator==(const GeneratedPassword&) const = default;
};

struct PasswordStrengthResult {
    uint8_t score = 0;
    // Estimated bits of guessing entropy.
    double estimate = 0;
    std::optional<std::string> warning;
    std::vector<std::string> suggestions;

    bool operator==(const PasswordStrengthResult&) const = default;
};

}  // namespace core::generator
