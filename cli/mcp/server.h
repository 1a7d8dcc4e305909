#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/mcp/json_rpc.h"

// `tessaro mcp`: the Model Context Protocol server an AI client starts as a
// child process. JSON-RPC 2.0, one message per line on standard input and
// output, one request at a time in arrival order; nothing is ever sent
// unasked and nothing but replies goes to standard output.
namespace mcp {

// The reply to one input line (line feed and carriage return already
// removed), or none: blank lines, notifications, batches and bare values get
// no reply.
std::optional<Json> answer_line(std::string_view line, const std::filesystem::path& socket);

// Writes one reply as one compact line and wipes the written bytes. Gives the
// error message ("write stdout: ...") when writing fails.
std::optional<std::string> write_message(int fd, const Json& message);

// The loop over `in_fd` and `out_fd` until end of input (no value) or until a
// read error, input that is not UTF-8 or a failed write (the message).
std::optional<std::string> serve_streams(int in_fd, int out_fd,
                                         const std::filesystem::path& socket);

// The server on standard input and output, with the application socket path
// resolved once at start. No value on a normal end, else the error message.
std::optional<std::string> serve();

}  // namespace mcp
