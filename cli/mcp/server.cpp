/*
 * Answers JSON-RPC requests read line by line from one descriptor and writes the replies as single
 * lines to another. serve resolves the socket path and passes it to serve_streams, which cuts the
 * input into lines; handle_line checks a line's encoding and strips its ending, answer_line picks
 * the reply by id, method and version marker, and write_message sends it. Errors that end the
 * server travel back up as optional strings, while bad requests become ordinary error replies and
 * the loop goes on. The socket path is handed down unchanged and used only for tool calls.
 */
#include "cli/mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/io.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "cli/mcp/call_tool.h"
#include "cli/mcp/protocol.h"
#include "cli/mcp/tool_catalogue.h"
#include "cli/support/text.h"
#include "ipc_path/ipc_path.h"

namespace mcp {
namespace {

// Deeper nesting is answered as a parse error: no client sends it, and
// writing or wiping an echoed id must not recurse without bound.
constexpr int kMaxDepth = 256;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// A longer line is dropped as it arrives and answered as a parse error, so
// a runaway client cannot make the server hold its whole line.
constexpr std::size_t kMaxLine = std::size_t{8} * 1024 * 1024;

// Thrown out of the parser callback. It is not a Json::exception, so parse_line needs a catch of
// its own for it.
struct TooDeep {};

std::optional<Json> parse_line(std::string_view line) {
    try {
        return Json::parse(line, [](int depth, Json::parse_event_t, Json&) {
            // The callback runs during parsing, so throwing stops at the first element that is too
            // deep instead of building the whole tree first.
            if (depth > kMaxDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const Json::exception&) {
        return std::nullopt;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

Json unsupported_version(Json id, const std::string& requested) {
    return jsonrpc_error(
        std::move(id), kUnsupportedVersion, "Unsupported protocol version",
        Json{{"requested", requested}, {"supported", Json::array({kNewestVersion})}});
}

// Earlier generation: the version was negotiated once through initialize.
Json answer_earlier(Json id, const std::string& method, const Json& params,
                    const std::filesystem::path& socket) {
    if (method == "ping")
        return jsonrpc_result(std::move(id), Json::object());
    if (method == "server/discover")
        return jsonrpc_result(std::move(id), mark_complete(discover_result()));
    if (method == "tools/list")
        return jsonrpc_result(std::move(id), {{"tools", listed_tools()}});
    if (method == "tools/call")
        return jsonrpc_result(std::move(id), call_tool(socket, params));
    return method_not_found(std::move(id), method);
}

// Newest generation: every request names its version and capabilities.
Json answer_newest(Json id, const std::string& method, const std::string& version,
                   const Json& params, const std::filesystem::path& socket) {
    // The version is checked before the rest of _meta: a request marked 2025-06-18 that also lacks
    // capabilities is told about the version.
    if (version != kNewestVersion)
        return unsupported_version(std::move(id), version);
    // The id is not moved here, because the replies below still need it when the check passes.
    if (auto error = check_meta(id, params))
        return std::move(*error);
    // Reached only after both checks, so a refused request never offers its client name; a request
    // with an unknown method still does.
    offer_meta_client_name(params);
    if (method == "server/discover")
        return jsonrpc_result(std::move(id), mark_complete(discover_result()));
    if (method == "tools/list") {
        return jsonrpc_result(std::move(id), mark_complete({{"cacheScope", "private"},
                                                            {"tools", listed_tools()},
                                                            {"ttlMs", 3600000}}));
    }
    if (method == "tools/call")
        return jsonrpc_result(std::move(id), mark_complete(call_tool(socket, params)));
    return method_not_found(std::move(id), method);
}

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

// Answers one raw line (its line feed included, when it had one).
std::optional<std::string> handle_line(std::string_view raw, int out_fd,
                                       const std::filesystem::path& socket) {
    // Checked on the raw line before anything is skipped, so bad bytes end the loop even in a line
    // that would get no reply.
    if (!base::isValidUtf8(raw))
        return std::string("read stdin: stream did not contain valid UTF-8");
    // The line feed must go first: in "{}\r\n" the carriage return is the last character only once
    // the line feed is removed.
    if (raw.ends_with('\n'))
        raw.remove_suffix(1);
    if (raw.ends_with('\r'))
        raw.remove_suffix(1);
    auto reply = answer_line(raw, socket);
    if (!reply)
        return std::nullopt;
    auto error = write_message(out_fd, *reply);
    // Comes before the return so that the reply is wiped after a failed write too.
    wipe_value(*reply);
    return error;
}

}  // namespace

std::optional<Json> answer_line(std::string_view line, const std::filesystem::path& socket) {
    // Blank lines are sorted out before parsing, which would turn them into parse errors.
    if (base::trimUnicodeWhiteSpace(line).empty())
        return std::nullopt;
    auto request = parse_line(line);
    if (!request)
        return jsonrpc_error(nullptr, kParseError, "parse error");
    if (!request->is_object())
        return std::nullopt;  // batches and bare values
    const auto id_member = request->find("id");
    if (id_member == request->end() || id_member->is_null())
        return std::nullopt;  // notifications

    // Id and params are moved out of the request rather than copied, so from here on the request
    // must not be read for them.
    Json id = std::move(*id_member);
    // A missing or non-string method becomes an empty name, which no comparison matches, so it
    // ends as "method not found" instead of a type exception.
    const auto method_member = request->find("method");
    const std::string method = method_member != request->end() && method_member->is_string()
                                   ? method_member->get<std::string>()
                                   : std::string();
    const auto params_member = request->find("params");
    const Json params = params_member != request->end() ? std::move(*params_member) : Json(nullptr);

    // Tested before the version marker, so initialize is answered the earlier way even when _meta
    // names the newest version.
    if (method == "initialize")
        return jsonrpc_result(std::move(id), initialize_result(params));
    if (const auto version = marked_version(params)) {
        return answer_newest(std::move(id), method, *version, params, socket);
    }
    return answer_earlier(std::move(id), method, params, socket);
}

std::optional<std::string> write_message(int fd, const Json& message) {
    std::string buffer;
    try {
        // Compact output escapes line feeds inside strings, which keeps the message on one line.
        // Invalid UTF-8 is replaced instead of throwing.
        buffer = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception& e) {
        return std::string(e.what());
    }
    buffer += '\n';
    std::optional<std::string> error;
    {
        // Held for the whole write, line feed included, so that two messages cannot mix within a
        // line.
        std::lock_guard lock(output_lock());
        if (const auto failure = base::write_all(fd, buffer))
            error = base::write_error_text(*failure);
    }
    cli::text::wipe(buffer);
    if (error)
        return "write stdout: " + *error;
    return std::nullopt;
}

std::optional<std::string> serve_streams(int in_fd, int out_fd,
                                         const std::filesystem::path& socket) {
    std::string pending;    // bytes read and not yet answered
    std::size_t start = 0;  // where the next line begins in `pending`
    // Bytes of `pending` before this index hold no line feed after `start`, so the search need not
    // look at them again.
    std::size_t scanned = 0;
    bool overlong = false;  // dropping the rest of a line over the limit
    char chunk[kReadChunk];
    const auto answer_overlong = [&]() -> std::optional<std::string> {
        overlong = false;
        return write_message(out_fd, jsonrpc_error(nullptr, kParseError, "parse error"));
    };
    for (;;) {
        const std::size_t newline = pending.find('\n', scanned);
        // While dropping, `pending` is either empty or starts with the line feed that ends the
        // long line. The parse error is sent once, then normal reading resumes behind it.
        if (overlong && newline != std::string::npos) {
            start = scanned = newline + 1;
            if (auto error = answer_overlong())
                return error;
            continue;
        }
        // Applies only while no line feed is in sight, so a line whose end arrives in the read
        // that crosses the limit is still answered.
        if (newline == std::string::npos && pending.size() - start > kMaxLine) {
            overlong = true;
            pending.clear();
            start = scanned = 0;
        }
        if (newline != std::string::npos) {
            const std::string_view line(pending.data() + start, newline + 1 - start);
            if (auto error = handle_line(line, out_fd, socket))
                return error;
            start = scanned = newline + 1;
            // Lines already buffered are answered before the next read, which may block.
            continue;
        }
        // Drop what was answered before reading more, so a long session
        // does not keep its whole input.
        if (start > 0) {
            pending.erase(0, start);
            start = 0;
        }
        scanned = pending.size();
        const ssize_t n = base::retry_on_eintr([&] { return ::read(in_fd, chunk, sizeof chunk); });
        if (n < 0)
            return "read stdin: " + base::os_error_text(errno);
        if (n == 0) {
            // The line being dropped was cut off by the end of input, and its parse error is still
            // owed.
            if (overlong)
                return answer_overlong();
            if (pending.empty())
                return std::nullopt;
            // The last line may end without a line feed.
            if (auto error = handle_line(pending, out_fd, socket))
                return error;
            return std::nullopt;
        }
        if (overlong) {
            // Only the end of the line matters now.
            const std::string_view got(chunk, static_cast<std::size_t>(n));
            const auto end = got.find('\n');
            if (end == std::string_view::npos)
                continue;
            // Keeps the line feed itself: "yyy\nabc" leaves "\nabc", so the next pass finds it at
            // 0, sends the error and starts the next line at 1.
            pending.assign(got.substr(end));
            start = scanned = 0;
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> serve() {
    std::filesystem::path socket;
    try {
        // Resolved before any input is read, so a failure here ends the server without a reply.
        socket = ipc_path::socket_path();
    } catch (const ipc_path::IpcPathError& e) {
        return std::string(e.what());
    }
    return serve_streams(STDIN_FILENO, STDOUT_FILENO, socket);
}

}  // namespace mcp
