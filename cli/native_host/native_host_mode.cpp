/*
 * Relays messages between a browser on one pair of descriptors and the application's socket. run
 * checks the parent process first, then takes one frame at a time: parse it, rebuild it with our
 * own id and token, exchange it over a new connection, and return the reply with the browser's
 * req_id restored. Trouble with a single message is answered with an error reply and the loop goes
 * on. A frame that cannot be read whole ends the loop, as does a failed write to the browser.
 */
#include "cli/native_host/native_host_mode.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/io.h"
#include "base/os_error.h"
#include "base/unix_socket.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/support/text.h"
#include "ipc_client/round_trip.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/json_reader.h"

namespace cli::native_host {
namespace {

using nlohmann::json;

struct SocketError {
    std::string text;
};

bool write_frame(int fd, const std::string& body) {
    // The frame call returns an error text on failure and nothing on success, hence the negation.
    return !ipc::frame::write_frame(fd, body);
}

// One JSON value and nothing after it, read by the client library's reader,
// whose messages end in " at line L column C".
json parse_json(std::string_view text) {
    ipc::json::Reader reader(text);
    json value = reader.parse_value();
    reader.end_of_input();
    return value;
}

// Called for each message, so a token that changes while the browser stays connected is picked up.
// Without a path the request goes out with a null token.
std::optional<std::string> read_token(Context& ctx) {
    const PathResult path = ctx.ipc.token_path();
    if (!path.path)
        return std::nullopt;
    return ipc::read_token(*path.path);
}

// One exchange with the application: connect, send one frame, read one.
std::string exchange_with_app(Context& ctx, const std::string& request) {
    const PathResult resolved = ctx.ipc.socket_path();
    if (!resolved.path)
        throw SocketError{resolved.error};
    const std::string& path = *resolved.path;
    // For messages only; the system calls use the path's original bytes.
    const std::string shown = text::decode_lossy(path);
    struct stat st {};
    // Checked ahead of connecting so that a missing socket gives a hint about the application and
    // not a bare system error.
    if (::stat(path.c_str(), &st) != 0)
        throw SocketError{"socket 不存在:" + shown + " — Tessaro 桌面 app 没跑或没解锁"};
    const auto connect_error = [&](const std::string& why) {
        return SocketError{"connect " + shown + ": " + why};
    };
    const base::UnixConnection connection = base::connect_unix_socket(path);
    if (!connection.fd)
        throw connect_error(base::os_error_text(connection.error));
    const int fd = connection.fd.get();
    // The token goes only to a server of our own user.
    if (const auto refusal = ipc::check_socket_peer(path, fd))
        throw connect_error(*refusal);
    // The 15 seconds limit each blocking receive or send, not the exchange as a whole. Without
    // them a silent application would hold up the loop for good.
    timeval timeout{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    // The check in run covers only the browser's message. One of exactly 1048576 bytes passes
    // there, yet can exceed the limit here once id and token are added.
    if (request.size() > max_frame)
        throw SocketError{"request too large: " + std::to_string(request.size()) + " bytes"};
    if (auto e = ipc::frame::write_frame(fd, request))
        throw SocketError{*e};
    std::string body;
    if (auto e = ipc::frame::read_frame(fd, max_frame, body))
        throw SocketError{ipc::reply_read_error(*e)};
    return body;
}

}  // namespace

std::string error_reply(const std::string& kind, const std::string& error,
                        const std::optional<json>& req_id) {
    try {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["ok"] = false;
        // dump throws on invalid UTF-8, and system or path texts may contain it, so the error is
        // decoded first.
        out["error"] = text::decode_lossy(error);
        out["kind"] = kind;
        if (req_id)
            out["req_id"] = *req_id;
        return out.dump();
    } catch (const std::exception&) {
        // A fixed text that needs no encoding; it has to do without kind and req_id.
        return R"({"ok":false,"error":"encode_failed"})";
    }
}

json build_request(const json& message, const std::optional<std::string>& token) {
    json request = json::object();
    if (message.is_object() && message.contains("req_id")) {
        // dump keeps the quotes of a string, so the number 7 gives ext-7 and the string "7" gives
        // ext-"7"; the two stay distinct.
        request["id"] = "ext-" + message["req_id"].dump();
    } else {
        request["id"] = "anon";
    }
    request["token"] = token ? json(*token) : json(nullptr);
    if (message.is_object()) {
        for (const auto& [name, value] : message.items()) {
            // id and token were set above and would be overwritten here; req_id already went into
            // id.
            if (name == "req_id" || name == "id" || name == "token")
                continue;
            request[name] = value;
        }
    }
    return request;
}

std::string reply_body(const std::string& raw, const std::optional<json>& req_id) {
    json reply;
    try {
        reply = parse_json(raw);
    } catch (const ipc::json::ReadError&) {
        return raw;
    }
    // A reply that is valid JSON but not an object has no place for req_id and goes back without
    // it.
    if (reply.is_object() && req_id)
        reply["req_id"] = *req_id;
    try {
        return reply.dump();
    } catch (const json::exception&) {
        return raw;
    }
}

uint8_t run(Context& ctx, int in_fd, int out_fd) {
    const CallerCheck check = ctx.ipc.verify_parent_browser();
    if (check.outcome != CallerCheckOutcome::verified) {
        // Goes to the error stream because standard output carries the frames.
        ctx.err() << "[tessaro native-host] parent verify: " << check.text << "\n" << std::flush;
    }
    if (check.outcome == CallerCheckOutcome::rejected) {
        bool switched_off = false;
#ifdef TESSARO_TEST_HOOKS
        // Only test builds may switch the browser check off.
        const char* v = getenv("TESSARO_VERIFY_CALLER");
        switched_off = v && (std::string_view(v) == "0" || std::string_view(v) == "false");
#endif
        if (!switched_off)
            throw CliError("parent is not a recognized browser");
    }

    auto send = [&](const std::string& body) { return write_frame(out_fd, body); };
    while (true) {
        char header[4];
        if (const auto e = base::read_exact(in_fd, header, 4)) {
            // The end of input (also inside the header) ends the mode quietly.
            if (e->errnum != 0)
                send(error_reply("frame_read", base::os_error_text(e->errnum)));
            return 0;
        }
        const uint32_t length = ipc::frame::decode_length(header);
        // Tested before the buffer is made, since a header can announce up to 4294967295 bytes.
        // The body is left unread, so the start of the next frame is lost and the loop has to end.
        if (length > max_frame) {
            send(
                error_reply("frame_read", "frame too large: " + std::to_string(length) + " bytes"));
            return 0;
        }
        std::string body(length, '\0');
        if (auto e = ipc::frame::read_exact(in_fd, body.data(), length)) {
            send(error_reply("frame_read", *e));
            return 0;
        }

        json message;
        try {
            message = parse_json(body);
        } catch (const ipc::json::ReadError& e) {
            // The frame was consumed whole, so the next one can still be read. No req_id is known
            // at this point.
            if (!send(error_reply("parse_request", e.text())))
                return 0;
            continue;
        }
        std::optional<json> req_id;
        if (message.is_object() && message.contains("req_id"))
            req_id = message["req_id"];

        std::string request;
        try {
            // dump throws when the message holds invalid UTF-8; the browser then gets an
            // encode_request error under its own req_id.
            request = build_request(message, read_token(ctx)).dump();
        } catch (const json::exception& e) {
            if (!send(error_reply("encode_request", e.what(), req_id)))
                return 0;
            continue;
        }
        std::string reply;
        try {
            reply = exchange_with_app(ctx, request);
        } catch (const SocketError& e) {
            // request contains the token, so it is wiped on both ways out of the exchange, before
            // anything is sent to the browser.
            text::wipe(request);
            if (!send(error_reply("socket", e.text, req_id)))
                return 0;
            continue;
        }
        text::wipe(request);
        if (!send(reply_body(reply, req_id)))
            return 0;
    }
}

}  // namespace cli::native_host

namespace cli {

uint8_t native_host_command(Context& ctx) {
    return native_host::run(ctx, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace cli
