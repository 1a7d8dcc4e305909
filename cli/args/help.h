#pragma once

#include <string>
#include <string_view>

#include "cli/args/command_spec.h"

// Help, usage, version and usage-error texts, rendered from the definition.
namespace cli::args {

inline constexpr std::string_view help_command_about =
    "Print this message or the help of the given subcommand(s)";

// "tessaro project get [OPTIONS] <NAME> <STAGE>", with `bin_name` for the root.
std::string render_usage(const CommandPath& path, std::string_view bin_name);

// The help page of the last command of `path`; `long_help` picks the long
// about text (--help) over the short one (-h).
std::string render_help(const CommandPath& path, std::string_view bin_name, bool long_help);

// The help page of the implicit `help` subcommand of the last command of `path`.
std::string render_help_command_help(const CommandPath& path, std::string_view bin_name);

std::string render_version(const Command& root, std::string_view bin_name);

// "error: …", the usage line and the pointer to --help.
std::string render_error(std::string_view message, const CommandPath& path,
                         std::string_view bin_name);

}  // namespace cli::args
