#pragma once

// The records of the password generator and the strength scorer: the
// bridge's own wire records on the core's side.
//
//   PasswordGeneratorOptions  a present customCharset is the whole alphabet:
//                             the class flags no longer apply.
//   GeneratedPassword         estimate: bits of entropy of the draw that made
//                             `value` (what the command line reports as
//                             entropy_bits), not a guess-based estimate; score
//                             0 (very weak) to 4 (very strong), the scorer's scale.
//   PasswordStrengthResult    estimate: estimated bits of guessing entropy.

#include "wire_codec/schema/small_module_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::generator {

using PasswordGeneratorOptions = wire::schema::PasswordGeneratorOptions<wire::schema::StdSide>;
using PassphraseOptions = wire::schema::PassphraseOptions<wire::schema::StdSide>;
using GeneratedPassword = wire::schema::GeneratedPassword<wire::schema::StdSide>;
using PasswordStrengthResult = wire::schema::PasswordStrengthResult<wire::schema::StdSide>;

}  // namespace core::generator
