#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ipc_client/round_trip.h"

// Requests that may have to wait: for the vault to be unlocked, or for the
// user to approve on the desktop or the phone. Everything blocks the calling
// thread; the pauses and deadlines use wait_clock().
namespace ipc {

inline constexpr std::uint64_t kProbeReceiveSecs = 10;
inline constexpr std::uint64_t kHumanReceiveSecs = 135;
inline constexpr std::uint64_t kAgentReceiveSecs = 10;

// A round trip that turns "vault_locked" into a wake and a wait for the
// unlock, and "remote_pending:<id>[:again]" into an approval wait; the
// request is sent again at most once. The StatusReply and CliGenerateReply
// instances always use the tag "cli" and 10 s, whatever is passed.
template <class T>
Result<T> request_with_approval(const std::filesystem::path& socket,
                                const NativeRequestKind& request, std::uint64_t receive_secs,
                                ClientTag tag);

// Wakes the application and waits up to 60 s for a status probe that reports
// the vault unlocked.
bool wait_for_unlock(const std::filesystem::path& socket);

// Seconds to wait for an approval: TESSARO_REMOTE_WAIT_SECS clamped to
// 5..170 when valid, else by the recorded AI client name.
std::uint64_t remote_wait_secs();
// The same rule for given inputs (`env_value` nullptr when unset).
std::uint64_t remote_wait_secs_for(const char* env_value,
                                   const std::optional<std::string>& client_name);

// The entry of the tool's own commands: an AI agent's request goes with the
// tag "mcp" and 10 s (its label recorded as the client name unless one is
// recorded), a person's with "cli" and 135 s.
template <class T>
Result<T> request_as_caller(const std::filesystem::path& socket, const NativeRequestKind& request);

}  // namespace ipc
