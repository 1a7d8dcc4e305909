#pragma once

#include "cli/mcp/json_rpc.h"

// The fixed catalogue of the 18 tools the server announces: names, titles,
// descriptions for the AI model, argument and result schemas, and hints. It is
// data (resources/tool_catalogue.json) and the same on every call.
namespace mcp {

// The entries in catalogue order, each with name, description, inputSchema,
// outputSchema and annotations, built anew on every call.
Json tool_list();

// What tools/list delivers: tool_list() with each entry's annotations title
// copied to the entry's own title.
Json listed_tools();

}  // namespace mcp
