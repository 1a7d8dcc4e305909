#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Bringing the desktop application forward by opening its unlock link.
namespace ipc {

// RFC 3986 percent-encoding: A-Z a-z 0-9 - . _ ~ kept, every other byte as %XX.
std::string url_encode(std::string_view text);

// "tessaro://unlock?source=mcp" with client, request and remote when given.
std::string unlock_link(const std::optional<std::string>& client,
                        const std::optional<std::string>& request,
                        const std::optional<std::string>& remote_id);

// Opens the unlock link (client name and pending label from the process-wide
// records) with the opener program, without waiting for it. False when
// TESSARO_MCP_NO_WAKE is set, when no remote id is given and the last wake of
// this process was less than 30 s ago, or when the opener cannot be started.
bool wake_app(const std::optional<std::string>& remote_id);

// The opener: /usr/bin/xdg-open by absolute path (never looked up on PATH).
// Tests name a recording program instead; builds with test hooks also honour
// TESSARO_OPEN_PROGRAM so that tests of whole processes can do the same.
void set_open_program(std::optional<std::filesystem::path> program);
std::filesystem::path open_program();

// Wall-clock seconds of the last wake (0 before the first one).
std::atomic<std::uint64_t>& last_wake_secs();

}  // namespace ipc
