#pragma once

#include <string>
#include <string_view>

namespace ipc {

// Appends `text` as a JSON string: \" \\ \b \t \n \f \r, other characters
// below U+0020 as \u00xx (lower-case hex), everything else (including "/",
// U+007F and non-ASCII) unchanged.
void append_json_string(std::string& out, std::string_view text);

std::string json_string(std::string_view text);

}  // namespace ipc
