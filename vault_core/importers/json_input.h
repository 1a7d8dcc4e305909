#pragma once

// JSON from outside files: bounded in size and nesting before it is parsed,
// and read with accessors that never throw for a member of the wrong type.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace core::importers {

using Json = nlohmann::json;

// Parses `text` (bounded_json.h); invalidInput naming `what` when it is not
// JSON, nests deeper than any export does or is larger than the import limit.
Json parseJson(std::string_view text, std::string_view what);

// The member as text: strings as they are, numbers and booleans written out,
// anything else (or a missing member) empty.
std::string textOf(const Json& j, std::string_view key);
std::string textOf(const Json& j);
// The member when it is an array / object, else an empty one.
const Json& arrayOf(const Json& j, std::string_view key);
const Json& objectOf(const Json& j, std::string_view key);
bool truthy(const Json& j, std::string_view key);

}  // namespace core::importers
