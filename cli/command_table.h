#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/args/command_spec.h"

namespace cli {

inline constexpr std::string_view tool_name = "tessaro";
inline constexpr std::string_view tool_version = "0.2.0";
inline constexpr std::string_view tool_release_date = "2025-06-01";

// The one definition of the command line of `tessaro`: commands in display
// order, their arguments, value names, relations and help texts.
const args::Command& command_definition();
// The same root with only the commands named among `args` (in the same
// order): all that a parse of `args` that succeeds walks, made without the
// rest. A parse that stops (help, version, an error) or a command it does not
// find is done again over the whole definition, so that what it prints names
// every command.
args::Command command_definition_for(const std::vector<std::string>& args);

}  // namespace cli
