#pragma once

// Password strength: zxcvbn's guessing-entropy estimate turned into the 0-4
// score the app shows, with zxcvbn-style feedback.

#include <cstdint>
#include <string_view>

#include "vault_core/generator/generator_types.h"

namespace core::generator {

// Scores any text; never fails.
PasswordStrengthResult evaluatePassword(std::string_view password);

// Only the score of evaluatePassword, without the feedback.
uint8_t passwordScore(std::string_view password);

// zxcvbn's score scale over estimated entropy bits: the crack time at ten
// thousand guesses per second, cut at 10^2, 10^4, 10^6 and 10^8 seconds.
uint8_t scoreForEntropy(double bits);

// Touches the scorer's dictionaries and the passphrase word list once, so the
// first real estimate does not pay for page faults. Safe from any thread.
void warmPasswordScorer();

}  // namespace core::generator
