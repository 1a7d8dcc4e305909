#include "cli/native_host/native_host_mode.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli::native_host {
namespace {

using nlohmann::json;

// What a read that met the end of the stream before it was full reports.
constexpr const char* short_read = "failed to fill whole buffer";

struct SocketError {
    std::string text;
};

// Reads exactly `n` bytes. Returns the count read before end of input, or -1
// with errno set on a read error.
ssize_t read_exact(int fd, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, buf + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool write_plain(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

std::string frame(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::string out;
    out.reserve(4 + body.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + body;
}

uint32_t little_endian(const char* b) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<uint8_t>(b[i]);
    return n;
}

std::optional<std::string> read_token(Context& ctx) {
    const PathResult path = ctx.ipc.token_path();
    if (!path.path)
        return std::nullopt;
    std::string content;
    if (!sys::read_file(*path.path, content).empty() || !text::is_valid_utf8(content)) {
        return std::nullopt;
    }
    const std::string token(text::trim(content));
    text::wipe(content);
    if (token.empty())
        return std::nullopt;
    return token;
}

// One exchange with the application: connect, send one frame, read one.
std::string exchange_with_app(Context& ctx, const std::string& request) {
    const PathResult resolved = ctx.ipc.socket_path();
    if (!resolved.path)
        throw SocketError{resolved.error};
    const std::string& path = *resolved.path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        throw SocketError{"socket 不存在:" + path + " — Tessaro 桌面 app 没跑或没解锁"};
    }
    // The token goes only to a socket of our own user.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        throw SocketError{"connect " + path + ": not a socket owned by the current user"};
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SocketError{"connect " + path + ": " + sys::error_text(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        throw SocketError{"connect " + path + ": " + sys::error_text(ENAMETOOLONG)};
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw SocketError{"connect " + path + ": " + sys::error_text(errno)};
    }
    timeval timeout{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    if (request.size() > max_frame) {
        throw SocketError{"request too large: " + std::to_string(request.size()) + " bytes"};
    }
    const std::string out = frame(request);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw SocketError{sys::error_text(w < 0 ? errno : EPIPE)};
        done += static_cast<size_t>(w);
    }
    char header[4];
    ssize_t got = read_exact(fd, header, 4);
    if (got != 4) {
        throw SocketError{"read response length: " +
                          (got < 0 ? sys::error_text(errno) : short_read)};
    }
    const uint32_t length = little_endian(header);
    if (length > max_frame) {
        throw SocketError{"response too large: " + std::to_string(length) + " bytes"};
    }
    std::string body(length, '\0');
    got = read_exact(fd, body.data(), length);
    if (got != static_cast<ssize_t>(length)) {
        throw SocketError{"read response body: " + (got < 0 ? sys::error_text(errno) : short_read)};
    }
    return body;
}

}  // namespace

std::string error_reply(const std::string& kind, const std::string& error,
                        const std::optional<json>& req_id) {
    try {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["ok"] = false;
        out["error"] = text::decode_lossy(error);
        out["kind"] = kind;
        if (req_id)
            out["req_id"] = *req_id;
        return out.dump();
    } catch (const std::exception&) {
        return R"({"ok":false,"error":"encode_failed"})";
    }
}

json build_request(const json& message, const std::optional<std::string>& token) {
    json request = json::object();
    if (message.is_object() && message.contains("req_id")) {
        request["id"] = "ext-" + message["req_id"].dump();
    } else {
        request["id"] = "anon";
    }
    request["token"] = token ? json(*token) : json(nullptr);
    if (message.is_object()) {
        for (const auto& [name, value] : message.items()) {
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
        reply = json::parse(raw);
    } catch (const json::exception&) {
        return raw;
    }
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
        ctx.err << "[tessaro native-host] parent verify: " << check.text << "\n" << std::flush;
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

    auto send = [&](const std::string& body) { return write_plain(out_fd, frame(body)); };
    while (true) {
        char header[4];
        const ssize_t got = read_exact(in_fd, header, 4);
        if (got < 0) {
            send(error_reply("frame_read", sys::error_text(errno)));
            return 0;
        }
        if (got < 4)
            return 0;
        const uint32_t length = little_endian(header);
        if (length > max_frame) {
            send(
                error_reply("frame_read", "frame too large: " + std::to_string(length) + " bytes"));
            return 0;
        }
        std::string body(length, '\0');
        const ssize_t body_got = read_exact(in_fd, body.data(), length);
        if (body_got != static_cast<ssize_t>(length)) {
            send(error_reply("frame_read", body_got < 0 ? sys::error_text(errno) : short_read));
            return 0;
        }

        json message;
        try {
            message = json::parse(body);
        } catch (const json::exception& e) {
            if (!send(error_reply("parse_request", e.what())))
                return 0;
            continue;
        }
        std::optional<json> req_id;
        if (message.is_object() && message.contains("req_id"))
            req_id = message["req_id"];

        std::string request;
        try {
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
