#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Walks the `NAME=op://...` lines of a `run --env-file` file, calling `fn`
// with each trimmed name and reference as the line is reached. Blank lines and
// lines starting with "#" are skipped; a malformed line throws CliError naming
// its line number.
void for_each_env_file_line(std::string_view content,
                            const std::function<void(const std::string&, const std::string&)>& fn);

}  // namespace cli
