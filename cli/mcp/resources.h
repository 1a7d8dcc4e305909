#pragma once

#include <string_view>

// Texts of the MCP server that are kept as files beside the code and compiled
// in unchanged (see embed_resource.cmake).
namespace mcp::resources {

// The instructions for the AI model that initialize and discovery carry.
std::string_view instructions();

// The tool catalogue: {"shared": {name: piece}, "tools": [entry, ...]}, where
// {"$shared": name} inside an entry stands for that shared piece.
std::string_view tool_catalogue();

}  // namespace mcp::resources
