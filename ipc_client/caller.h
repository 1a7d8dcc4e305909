#pragma once

#include <optional>
#include <string>
#include <string_view>

// Who is calling, as the requests describe it, and the process-wide records
// that the MCP mode fills in for them.
namespace ipc {

// TESSARO_CALLER "agent"/"human" (exact), else CLAUDECODE present, else
// standard input not being a terminal.
bool caller_is_agent();

// Why the caller counts as an AI agent (none: a person at a terminal).
enum class AgentCause { told, claude_code, no_terminal };
std::optional<AgentCause> agent_cause();

// "{ppid}:{TERM_SESSION_ID}" (the session part empty when unset or not UTF-8).
std::string caller_id();

// "Claude Code(终端 run)" under CLAUDECODE, else "终端脚本(run)".
std::string caller_label();

// The last component of the working directory, lossy UTF-8, cut to 64
// characters; none when it cannot be read or is the root directory.
std::optional<std::string> cwd_project_hint();
// The same rule for a given directory path.
std::optional<std::string> project_hint_for(std::string_view cwd);

// "找不到用户 home 目录", for the installers.
std::string home_not_found_message();

// The AI client's name: stored at most once per process (the first offer
// wins; later offers are dropped). Returns whether this offer was stored.
bool offer_mcp_client_name(std::string name);
std::optional<std::string> mcp_client_name();

// What the pending MCP tool call wants, shown by the desktop when it is woken.
void set_pending_request_label(std::optional<std::string> label);
std::optional<std::string> pending_request_label();

}  // namespace ipc
