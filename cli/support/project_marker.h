#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

inline constexpr std::string_view project_marker_name = ".tessaro";

// The project name that one marker file's text gives, if any.
std::optional<std::string> parse_project_marker(std::string_view text);

// The project named by the nearest `.tessaro`, looking in `start` and then in
// each parent up to the root. Unreadable or empty markers are passed over.
std::optional<std::string> read_project_marker_from(const std::string& start);

// The same, starting in the current directory; nothing when it is unknown.
std::optional<std::string> read_project_marker();

}  // namespace cli
