#pragma once

// Random passwords, PINs and word passphrases.

#include "vault_core/generator/generator_types.h"

namespace core::generator {

inline constexpr uint32_t kMinPasswordLength = 1;
inline constexpr uint32_t kMaxPasswordLength = 256;
inline constexpr uint32_t kMinPassphraseWords = 3;
inline constexpr uint32_t kMaxPassphraseWords = 20;
inline constexpr size_t kMaxSeparatorBytes = 16;

// The character classes, in alphabet order, and the look-alikes that
// avoidAmbiguous leaves out.
inline constexpr std::string_view kLowerChars = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpperChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigitChars = "0123456789";
inline constexpr std::string_view kSymbolChars = "!@#$%^&*()-_=+[]{};:,.<>?";
inline constexpr std::string_view kAmbiguousChars = "01lIO";

// A password of `length` characters drawn uniformly from the enabled classes,
// holding at least one character of every enabled class when it is long
// enough to. A custom character set replaces the classes: white space in it is
// ignored, duplicates count once, and it must be printable ASCII with at
// least two different characters. A PIN is the digits class alone.
// Throws CoreError::invalidInput for options that cannot produce a password.
GeneratedPassword generatePassword(const PasswordGeneratorOptions& options);

// `words` words of the word list joined by `separator`; with `capitalize`
// each word starts upper-case, with `includeNumber` one random word gets a
// random digit appended. Throws CoreError::invalidInput for bad options.
GeneratedPassword generatePassphrase(const PassphraseOptions& options);

}  // namespace core::generator
