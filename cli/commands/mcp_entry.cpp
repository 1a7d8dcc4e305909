#include "cli/cli_error.h"
#include "cli/commands/commands.h"

namespace cli {

// The MCP server lives in cli/mcp/; until it is linked in, the mode says so.
uint8_t mcp_command(Context&) {
    throw CliError("这个 tessaro 构建还没有 MCP 模式(tessaro mcp)");
}

}  // namespace cli
