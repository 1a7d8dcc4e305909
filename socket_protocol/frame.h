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
// A reply longer than one frame goes out as several: every part but the last
// has this bit set in its length prefix, and the reader joins the parts. A
// reply that fits one frame is sent exactly as it always was.
inline constexpr std::uint32_t kContinued = 0x8000'0000u;
// The longest joined reply a client accepts.
inline constexpr std::size_t kMaxJoinedReply = std::size_t{512} * 1024 * 1024;
// The largest body the browser bridges relay in either direction.
inline constexpr std::uint32_t kMaxBridgeBody = 1024u * 1024u;

std::array<char, 4> length_prefix(std::uint32_t length);
std::uint32_t decode_length(const char bytes[4]);

// The bytes of one whole frame: the length prefix, then `body`.
std::string framed(std::string_view body);

// Blocking I/O with the texts the clients report. Each returns no value on
// success, else the error text: the system's description and " (os error N)",
// "failed to write whole buffer" for a write that makes no progress, "failed
// to fill whole buffer" for an end of stream before `size` bytes. Interrupted
// calls are repeated. Writes never raise SIGPIPE.
std::optional<std::string> write_all(int fd, std::string_view bytes);
std::optional<std::string> read_exact(int fd, char* buffer, std::size_t size);

// Writes one frame: the prefix, then the body, without copying the body
// (it may be a secret). The body must fit the 32-bit length.
std::optional<std::string> write_frame(int fd, std::string_view body);

// Writes a reply: one frame when it fits kMaxReplyBody, else continued parts
// of at most that size.
std::optional<std::string> write_reply(int fd, std::string_view body);

// Why reading a frame stopped: the length or the body could not be read
// (`text` says why), or the announced length is above the limit.
struct ReadError {
    enum class Stage { Length, TooLarge, Body };
    Stage stage = Stage::Length;
    std::string text;
    std::uint32_t length = 0;  // the announced length (TooLarge, Body)
};

// Reads one frame into `body`. A length above `max_body` is refused before
// any of the body is read.
std::optional<ReadError> read_frame(int fd, std::uint32_t max_body, std::string& body);

// Reads a reply written by write_reply into `body`, joining continued parts
// (each at most kMaxReplyBody, all together at most kMaxJoinedReply).
std::optional<ReadError> read_reply(int fd, std::string& body);

}  // namespace ipc::frame
