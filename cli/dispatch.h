#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_error.h"
#include "cli/context.h"

namespace cli {

// Success with an exit code, or the command's failure.
struct DispatchOutcome {
    uint8_t exit_code = 0;
    std::optional<CliError> error;
};

// Runs one command. Commands that talk to the application get the socket path
// resolved first; a path failure ends them with exit code 1.
DispatchOutcome dispatch(Context& ctx, const CommandValue& command, bool json);

// The process entry: parses `args` (argv[0] first), dispatches, prints a
// failure as "tessaro: <message>" and returns the exit status.
uint8_t main(Context& ctx, const std::vector<std::string>& args);

// The name shown in usage lines: argv[0]'s file name when it is UTF-8.
std::string program_name(const std::string& argv0);

}  // namespace cli
