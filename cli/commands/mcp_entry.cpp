#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/mcp/server.h"

namespace cli {

// The server reads and writes the process's own standard streams (file
// descriptors 0 and 1), not the context's: its protocol is byte-exact lines.
uint8_t mcp_command(Context& ctx) {
    ctx.flush();
    if (auto error = mcp::serve())
        throw CliError(std::move(*error), 1);
    return 0;
}

}  // namespace cli
