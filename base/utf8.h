#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);

// Returns `bytes` with every ill-formed sequence replaced by U+FFFD, so what we
// write is always readable by the strict reader on the other side.
std::string sanitizeUtf8(std::string_view bytes);

// Decodes the scalar that starts at byte `i` into `out`; returns its length
// in bytes, or 0 when the sequence there is ill-formed (`out` then unset).
std::size_t decodeUtf8At(std::string_view s, std::size_t i, char32_t* out);

// The Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

// `s` without the Unicode white space at either end (stops at ill-formed bytes).
std::string_view trimUnicodeWhiteSpace(std::string_view s);

// The first `n` scalar values of well-formed UTF-8 (all of `s` when shorter).
std::string_view firstScalars(std::string_view s, std::size_t n);

}  // namespace base
