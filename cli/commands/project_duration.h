#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// The `--for` text of `project open` in seconds ("30m", "2h", "90", " 2 h ");
// nothing when it is not a duration or does not fit 64 bits.
std::optional<uint64_t> parse_project_duration(std::string_view text);

}  // namespace cli
