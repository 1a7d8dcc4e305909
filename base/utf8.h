#pragma once

#include <string>
#include <string_view>

namespace base {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);

// Returns `bytes` with every ill-formed sequence replaced by U+FFFD, so what we
// write is always readable by the strict reader on the other side.
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace base
