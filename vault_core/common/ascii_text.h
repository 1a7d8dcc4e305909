#pragma once

// Comparisons that ignore the case of ASCII letters only (ids, field and
// stage names), whatever the locale.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace core {

inline char lowerAsciiChar(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAsciiChar(x) == lowerAsciiChar(y);
           });
}

inline std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAsciiChar);
    return out;
}

}  // namespace core
