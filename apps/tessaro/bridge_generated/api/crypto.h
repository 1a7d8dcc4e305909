#pragma once

// The core's crypto module: passwords, PINs (digits only) and passphrases, and
// strength scores from 0 to 4. Works while locked.

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace crypto {

// invalidInput for options that cannot make a password (no character at all).
QCoro::Task<bridge::GeneratedPassword> generatePassword(bridge::PasswordGeneratorOptions options);
QCoro::Task<bridge::GeneratedPassword> generatePassphrase(bridge::PassphraseOptions options);
QCoro::Task<bridge::PasswordStrengthResult> evaluatePassword(QString password);
// Loads the scorer's data so the first estimate is fast. Fails only through the bridge.
QCoro::Task<void> warmPasswordScorer();

}  // namespace crypto
