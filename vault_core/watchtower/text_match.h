#pragma once

// Small text tests shared by the scan and the breach client.

#include <cctype>
#include <string_view>

namespace core::watchtower {

// Without the spaces and tabs at either end.
inline std::string_view trimBlank(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// `lowerPrefix` is lower-case; `s` may be in any case ("HTTP://" matches "http://").
inline bool startsWithIgnoringCase(std::string_view s, std::string_view lowerPrefix) {
    if (s.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != lowerPrefix[i])
            return false;
    }
    return true;
}

}  // namespace core::watchtower
