#pragma once

// Small text tests shared by the scan and the breach client.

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

}  // namespace core::watchtower
