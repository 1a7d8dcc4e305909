#include "ipc_client/round_trip.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "base/io.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/unix_socket.h"
#include "base/utf8.h"
#include "ipc_client/caller.h"
#include "ipc_path/ipc_path.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/reply_reader.h"

namespace ipc {
namespace {

void set_timeout(int fd, int option, std::uint64_t secs) {
    timeval tv{};
    tv.tv_sec =
        static_cast<time_t>(std::min<std::uint64_t>(secs, std::numeric_limits<time_t>::max()));
    tv.tv_usec = 0;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure leaves the default
}

// Waits until the reply begins to arrive, for at most the receive time-out.
// A reader blocked in read() on this socket is woken each time the server
// takes the request off it (the kernel tells the socket's waiters there is
// room to write again) and goes back to sleep; poll() for input alone sleeps
// once, until the reply, which saves the reader a wake-up and the processor
// a switch to it and back while the server works. False when the time-out
// passed with nothing, which the read would have reported as EAGAIN; any
// other outcome (the reply, the server gone, a failure of poll) is left to
// the read.
bool reply_within(int fd, std::uint64_t secs) {
    // A receive time-out of 0 waits as long as it takes, as SO_RCVTIMEO does.
    constexpr std::uint64_t kLongestMs = std::numeric_limits<int>::max();
    if (secs > kLongestMs / 1000)
        return true;  // longer than poll counts: the read alone waits
    const int timeout = secs == 0 ? -1 : static_cast<int>(secs * 1000);
    pollfd p{fd, POLLIN, 0};
    return base::retry_on_eintr([&] { return ::poll(&p, 1, timeout); }) != 0;
}

// The application is not there to answer: the text says why.
Failure not_running(std::string text) {
    return Failure{std::move(text), ReplyError{.code = ReplyCode::not_running}};
}

std::optional<std::filesystem::path> default_token_path() {
    try {
        return ipc_path::token_path();
    } catch (const ipc_path::IpcPathError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view tag_text(ClientTag tag) {
    return tag == ClientTag::Mcp ? "mcp" : "cli";
}

std::string reply_read_error(const frame::ReadError& error) {
    switch (error.stage) {
        case frame::ReadError::Stage::Length:
            return "read response length: " + error.text;
        case frame::ReadError::Stage::TooLarge:
            return "response too large: " + std::to_string(error.length) + " bytes";
        case frame::ReadError::Stage::Body:
            break;
    }
    return "read response body: " + error.text;
}

std::optional<std::string> read_token(const std::filesystem::path& token_file) {
    // Read with the plain calls: a file stream would set up the C++ locale,
    // a good part of a short command's start.
    const base::UniqueFd fd(::open(token_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string content;
    if (base::read_to_end(fd.get(), content))
        return std::nullopt;
    if (!base::isValidUtf8(content))
        return std::nullopt;
    const std::string_view text = base::trimUnicodeWhiteSpace(content);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> check_socket_peer(const std::filesystem::path& socket, int fd) {
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::lstat(socket.c_str(), &st) != 0)
        return base::os_error_text(errno);
    if (!S_ISSOCK(st.st_mode))
        return "not a socket";
    if (st.st_uid != me) {
        return "owned by uid " + std::to_string(st.st_uid) + ", not " + std::to_string(me);
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
        return base::os_error_text(errno);
    }
    if (peer.uid != me) {
        return "the server runs as uid " + std::to_string(peer.uid) + ", not " + std::to_string(me);
    }
    return std::nullopt;
}

namespace {

// One frame in one call (sendmsg over the prefix and the body, so the body,
// which holds the token, is not copied): the server's read of the prefix
// then finds the body already there.
std::optional<std::string> send_frame(int fd, std::string_view body) {
    const auto prefix = frame::length_prefix(static_cast<std::uint32_t>(body.size()));
    iovec parts[2] = {{const_cast<char*>(prefix.data()), prefix.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    std::size_t first = 0;
    while (first < 2) {
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = 2 - first;
        ssize_t sent = base::retry_on_eintr([&] { return ::sendmsg(fd, &message, MSG_NOSIGNAL); });
        if (sent < 0)
            return base::write_error_text(base::IoError{errno});
        if (sent == 0)
            return base::write_error_text(base::IoError{});
        for (; first < 2 && static_cast<std::size_t>(sent) >= parts[first].iov_len; ++first)
            sent -= static_cast<ssize_t>(parts[first].iov_len);
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
            parts[first].iov_len -= static_cast<std::size_t>(sent);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> exchange(const std::filesystem::path& socket,
                             const std::optional<std::filesystem::path>& token_file,
                             const NativeRequestKind& request, std::uint64_t receive_secs,
                             ClientTag tag) {
    const std::string shown = ipc_path::display_path(socket);
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0) {
        return not_running("socket 不存在:" + shown + " — Tessaro 桌面 app 没跑或没解锁");
    }

    // The request is made before connecting, so it follows the connection at
    // once: the server, woken by the connection, finds it waiting instead of
    // going back to sleep until it comes. Nothing of it is sent before the
    // checks below.
    NativeRequest req{std::string(tag_text(tag))};
    if (token_file)
        req.token = read_token(*token_file);
    if (tag == ClientTag::Mcp) {
        req.client = mcp_client_name();
        req.project = cwd_project_hint();
    } else {
        req.term = caller_id();
    }
    req.kind = &request;
    const std::string body = NativeRequest::serialize(req);

    const auto connect_error = [&](int err) {
        return not_running("连不上 socket " + shown + ":" + base::os_error_text(err) +
                           " — Tessaro 没跑?");
    };
    const base::UnixConnection connection = base::connect_unix_socket(socket);
    if (!connection.fd)
        return connect_error(connection.error);
    const base::UniqueFd& fd = connection.fd;
    // The token and the request go only to a server of our own user.
    if (const auto refusal = check_socket_peer(socket, fd.get())) {
        return fail("拒绝使用 socket " + shown + ":" + *refusal +
                    " — 它不是当前用户的 Tessaro socket");
    }
    set_timeout(fd.get(), SO_RCVTIMEO, receive_secs);
    set_timeout(fd.get(), SO_SNDTIMEO, kSendTimeoutSecs);

    if (body.size() > std::numeric_limits<std::uint32_t>::max())
        return fail("request too large");
    if (auto e = send_frame(fd.get(), body))
        return fail(*e);
    if (!reply_within(fd.get(), receive_secs)) {
        return fail(reply_read_error(
            {frame::ReadError::Stage::Length, base::read_error_text(base::IoError{EAGAIN}), 0}));
    }
    std::string reply;
    if (auto e = frame::read_reply(fd.get(), reply))
        return fail(reply_read_error(*e));
    return reply;
}

template <class T>
Result<T> round_trip(const std::filesystem::path& socket, const NativeRequestKind& request,
                     std::uint64_t receive_secs, ClientTag tag) {
    auto body = exchange(socket, default_token_path(), request, receive_secs, tag);
    if (!body)
        return std::move(body).failure();
    auto envelope = parse_envelope<T>(body.value());
    if (!envelope)
        return fail("parse response: " + envelope.error());
    auto& env = envelope.value();
    if (!env.ok)
        return reply_failure(env.error.value_or("unknown error"));
    if (!env.data)
        return fail("empty response data");
    return std::move(*env.data);
}

#define TESSARO_REPLY_TYPE(T)                                                                \
    template Result<T> round_trip<T>(const std::filesystem::path&, const NativeRequestKind&, \
                                     std::uint64_t, ClientTag);
TESSARO_FRAME_REPLY_TYPES(TESSARO_REPLY_TYPE)
TESSARO_READ_ONLY_REPLY_TYPES(TESSARO_REPLY_TYPE)
#undef TESSARO_REPLY_TYPE

}  // namespace ipc
