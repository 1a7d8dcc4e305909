#pragma once

#include <filesystem>
#include <optional>
#include <string>

// How a shell reaches this tool, for the command lines the AI model writes
// for the user ("<cli> run ...").
namespace mcp {

// "tessaro" when `executable` is what a shell finds as "tessaro" through
// `path_env` (the value of PATH; none when unset), else the executable's path,
// quoted for a POSIX shell when it holds anything a shell would act on.
std::string command_hint_for(const std::filesystem::path& executable,
                             const std::optional<std::string>& path_env);

// The hint for the running executable and the current PATH; "tessaro" when
// the executable's own path cannot be found.
std::string cli_command_hint();

}  // namespace mcp
