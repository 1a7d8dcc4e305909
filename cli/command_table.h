#pragma once

#include <string_view>

#include "cli/args/command_spec.h"

namespace cli {

inline constexpr std::string_view tool_name = "tessaro";
inline constexpr std::string_view tool_version = "0.2.0";
inline constexpr std::string_view tool_release_date = "2025-06-01";

// The one definition of the command line of `tessaro`: commands in display
// order, their arguments, value names, relations and help texts.
const args::Command& command_definition();

}  // namespace cli
