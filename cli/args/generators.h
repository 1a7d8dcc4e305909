#pragma once

#include <string>
#include <string_view>

#include "cli/args/command_spec.h"

// Shell completion scripts and the roff manual page, generated from the same
// definition the parser uses. Hidden commands and arguments are left out.
namespace cli::args {

std::string bash_completion(const Command& root, std::string_view bin_name);
std::string elvish_completion(const Command& root, std::string_view bin_name);
std::string fish_completion(const Command& root, std::string_view bin_name);
std::string powershell_completion(const Command& root, std::string_view bin_name);
std::string zsh_completion(const Command& root, std::string_view bin_name);

std::string man_page(const Command& root, std::string_view bin_name);

}  // namespace cli::args
