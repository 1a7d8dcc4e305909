#pragma once

#include <string>
#include <string_view>

namespace cli {

// The one writer of files that carry plain-text secrets (`inject -o`,
// `project export -o`): a new owner-only file, written whole or not at all.
// Throws CliError "open out {}: {}" or "write out {}: {}" (exit code 1).
void write_private_file(const std::string& path, std::string_view bytes);

}  // namespace cli
