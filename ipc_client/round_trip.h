#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "socket_protocol/frame.h"
#include "socket_protocol/native_request.h"
#include "socket_protocol/reply_types.h"
#include "socket_protocol/result.h"

// One framed request and reply on the application socket: connect, check
// that the socket is ours, send the request with the caller's identity, read
// the reply, parse the envelope. Every failure is one text; nothing retries,
// prints or ends the process.
namespace ipc {

enum class ClientTag { Cli, Mcp };
std::string_view tag_text(ClientTag tag);  // "cli" / "mcp"

inline constexpr std::uint64_t kSendTimeoutSecs = 10;

// The reply's data, or the failure text.
template <class T>
Result<T> round_trip(const std::filesystem::path& socket, const NativeRequestKind& request,
                     std::uint64_t receive_secs, ClientTag tag);

// The exchange under round_trip, with the token file named explicitly (none:
// no token is sent): the reply body, or the failure text.
Result<std::string> exchange(const std::filesystem::path& socket,
                             const std::optional<std::filesystem::path>& token_file,
                             const NativeRequestKind& request, std::uint64_t receive_secs,
                             ClientTag tag);

// The token in a token file: its text with Unicode white space removed at
// both ends; none when the file cannot be read, is not UTF-8, or is blank.
std::optional<std::string> read_token(const std::filesystem::path& token_file);

// Checks, before anything is sent, that the socket file is a socket owned by
// this user and that the process at the other end runs as this user. Returns
// the reason of a refusal.
std::optional<std::string> check_socket_peer(const std::filesystem::path& socket, int fd);

// The text of a failure to read the reply frame, shared with the tool's
// native-messaging mode.
std::string reply_read_error(const frame::ReadError& error);

}  // namespace ipc
