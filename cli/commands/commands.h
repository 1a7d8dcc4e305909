/*
 * Declares the handlers that carry out parsed commands, so that a dispatcher can call them without
 * knowing how they work. Each handler gets its streams through the Context and its parsed options
 * as a `command::` value; those that take no `socket` get no application address from the caller.
 * The handlers share no state here, and a `json` parameter marks the ones whose result can also be
 * asked for as JSON.
 */
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli.h"
#include "cli/context.h"

// One handler per command. Each returns the exit code on success and throws
// CliError on failure; `socket` is the application's socket path where the
// command talks to the application.
namespace cli {

uint8_t status_command(Context& ctx, const std::string& socket, bool json);
uint8_t init_command(Context& ctx, const command::Init& cmd);
uint8_t list_command(Context& ctx, const std::string& socket, const command::List& cmd, bool json);
uint8_t search_command(Context& ctx, const std::string& socket, const command::Search& cmd,
                       bool json);
uint8_t get_command(Context& ctx, const std::string& socket, const command::Get& cmd, bool json);
uint8_t read_command(Context& ctx, const std::string& socket, const command::Read& cmd);
uint8_t inject_command(Context& ctx, const std::string& socket, const command::Inject& cmd);
uint8_t generate_command(Context& ctx, const std::string& socket, const command::Generate& cmd,
                         bool json);
uint8_t project_command(Context& ctx, const std::string& socket, bool json,
                        const ProjectCommand& cmd);
uint8_t run_command(Context& ctx, const std::string& socket, const command::Run& cmd);
uint8_t copy_command(Context& ctx, const std::string& socket, const command::Copy& cmd);
// Runs in the child process that copy_command starts: the copied text arrives on standard input,
// not in the arguments, and the handler sleeps for the delay before it compares and clears.
uint8_t clear_clipboard_command(Context& ctx, const command::ClearClipboard& cmd);
uint8_t completions_command(Context& ctx, const command::Completions& cmd);
uint8_t man_command(Context& ctx);
uint8_t native_host_command(Context& ctx);
// Flushes the context first, since the server then uses file descriptors 0 and 1 directly.
uint8_t mcp_command(Context& ctx);
uint8_t install_mcp_host_command(Context& ctx);
uint8_t install_native_host_command(Context& ctx, const command::InstallNativeHost& cmd);
uint8_t create_command(Context& ctx, const std::string& socket, const command::Create& cmd,
                       bool json);
uint8_t edit_command(Context& ctx, const std::string& socket, const command::Edit& cmd, bool json);
uint8_t delete_command(Context& ctx, const std::string& socket, const command::Delete& cmd,
                       bool json);

}  // namespace cli
