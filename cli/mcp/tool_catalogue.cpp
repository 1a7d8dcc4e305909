/*
 * Parses the catalogue text anew on each call, writes the shared schema pieces out in place and,
 * for listed_tools, adds a top-level title. Nothing is cached, so a caller may change the result
 * freely.
 */
#include "cli/mcp/tool_catalogue.h"

#include "cli/mcp/resources.h"

namespace mcp {
namespace {

// Replaces every {"$shared": name} by a copy of that shared piece.
void expand_shared(Json& value, const Json& shared) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains("$shared")) {
            // The inserted copy is not walked again, so a shared piece must not contain a $shared
            // reference itself.
            value = shared.at(value["$shared"].get<std::string>());
            return;
        }
        for (Json& member : value)
            expand_shared(member, shared);
    } else if (value.is_array()) {
        for (Json& element : value)
            expand_shared(element, shared);
    }
}

}  // namespace

Json tool_list() {
    Json catalogue = Json::parse(resources::tool_catalogue());
    // Only "tools" is moved out; "shared" stays intact in catalogue for the expansion below.
    Json tools = std::move(catalogue.at("tools"));
    expand_shared(tools, catalogue.at("shared"));
    return tools;
}

Json listed_tools() {
    static const Json::json_pointer kTitle("/annotations/title");
    Json tools = tool_list();
    for (Json& entry : tools) {
        if (entry.is_object() && entry.contains(kTitle))
            entry["title"] = entry.at(kTitle);
    }
    return tools;
}

}  // namespace mcp
