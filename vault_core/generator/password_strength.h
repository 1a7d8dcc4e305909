#pragma once

// Password strength: zxcvbn's guessing-entropy estimate turned into the 0-4
// score the app shows, with zxcvbn-style feedback. The score is the one rating
// of a password: the meter beside it and the security scan that calls it weak
// both read it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault_core/generator/generator_types.h"

namespace core::generator {

// A password shorter than this many UTF-16 code units is rated at most
// kWeakScoreMax whatever its guess estimate.
inline constexpr size_t kMinStrongLength = 12;
// The highest score that is weak (the meter's "Very weak" and "Weak").
inline constexpr uint8_t kWeakScoreMax = 1;

inline bool isWeakScore(uint8_t score) {
    return score <= kWeakScoreMax;
}

// Scores any text; never fails.
PasswordStrengthResult evaluatePassword(std::string_view password);

// Only the score of evaluatePassword, without the feedback.
uint8_t passwordScore(std::string_view password);

// The guess estimate's score alone, before the length rule: how easily the
// characters themselves are guessed.
uint8_t passwordGuessScore(std::string_view password);

// The score of a password whose guess estimate scored `guessScore`.
uint8_t ratedScore(uint8_t guessScore, std::string_view password);

// Length as the app counts it: UTF-16 code units of the UTF-8 text.
size_t utf16Length(std::string_view text);

// zxcvbn's score scale over estimated entropy bits: the crack time at ten
// thousand guesses per second, cut at 10^2, 10^4, 10^6 and 10^8 seconds.
uint8_t scoreForEntropy(double bits);

// Touches the scorer's dictionaries and the passphrase word list once, so the
// first real estimate does not pay for page faults. Safe from any thread.
void warmPasswordScorer();

}  // namespace core::generator
