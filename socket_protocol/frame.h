#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The frame of the application socket, both directions: a 4-byte
// little-endian body length, then the body (one JSON object, no newline).
namespace ipc::frame {

// The largest reply body a command-line client accepts (4 MiB, inclusive).
inline constexpr std::uint32_t kMaxReplyBody = 4u * 1024u * 1024u;
// The largest body the browser bridges relay in either direction.
inline constexpr std::uint32_t kMaxBridgeBody = 1024u * 1024u;

std::array<char, 4> length_prefix(std::uint32_t length);
std::uint32_t decode_length(const char bytes[4]);

// Blocking I/O with the texts the clients report. Each returns no value on
// success, else the error text: the system's description and " (os error N)",
// "failed to write whole buffer" for a write that makes no progress, "failed
// to fill whole buffer" for an end of stream before `size` bytes. Interrupted
// calls are repeated. Writes never raise SIGPIPE.
std::optional<std::string> write_all(int fd, std::string_view bytes);
std::optional<std::string> read_exact(int fd, char* buffer, std::size_t size);

}  // namespace ipc::frame
