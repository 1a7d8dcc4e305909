/*
 * One thread accepts connections and starts a worker for each. A worker reads a frame, logs it,
 * picks a reply and sends it, until a failed read or write, the reply itself or shutdown ends the
 * connection. The handler is asked before the scripts, and the reply's kind decides what goes out.
 * _mutex guards the state the threads share, while _changed signals both new requests and
 * shutdown. The destructor wakes the waiting threads before joining them.
 */
#include "testing/fake_socket_server/fake_socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "base/io.h"

#include "socket_protocol/frame.h"

namespace fake_ipc {
namespace fs = std::filesystem;

FakeReply FakeReply::ok(const nlohmann::json& data) {
    FakeReply r;
    r.kind = Kind::Envelope;
    r.ok_envelope = true;
    r.data = data;
    return r;
}

FakeReply FakeReply::error(const std::string& error) {
    FakeReply r;
    r.kind = Kind::Envelope;
    r.error_text = error;
    return r;
}

FakeReply FakeReply::body(std::string body) {
    FakeReply r;
    r.kind = Kind::Body;
    r.payload = std::move(body);
    return r;
}

FakeReply FakeReply::bytes(std::string bytes) {
    FakeReply r;
    r.kind = Kind::Bytes;
    r.payload = std::move(bytes);
    // Closing gives the peer an end of file after a short body, instead of leaving it waiting for
    // the bytes a header promised.
    r.close_after = true;
    return r;
}

FakeReply FakeReply::frame_header(std::uint32_t length, std::string body) {
    const auto prefix = ipc::frame::length_prefix(length);
    return bytes(std::string(prefix.data(), prefix.size()) + body);
}

FakeReply FakeReply::close() {
    FakeReply r;
    r.kind = Kind::Close;
    return r;
}

FakeReply FakeReply::silent() {
    FakeReply r;
    r.kind = Kind::Silent;
    return r;
}

FakeReply FakeReply::from_json(const nlohmann::json& step) {
    FakeReply r;
    // The first matching key decides, so "length" is tested before "body":
    // {"length":10,"body":"abc"} has both and would otherwise go out as a correct three-byte
    // frame.
    if (step.contains("data")) {
        r = ok(step["data"]);
    } else if (step.contains("error")) {
        r = error(step["error"].get<std::string>());
    } else if (step.contains("length")) {
        r = frame_header(step["length"].get<std::uint32_t>(), step.value("body", std::string()));
    } else if (step.contains("body")) {
        r = body(step["body"].get<std::string>());
    } else if (step.contains("bytes_hex")) {
        const std::string hex = step["bytes_hex"].get<std::string>();
        std::string raw;
        // Two digits make one byte: "0aff" gives 0x0a and 0xff. A leftover digit is dropped, so
        // "0af" gives only 0x0a.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        r = bytes(raw);
    } else if (step.value("close", false)) {
        r = close();
    } else if (step.value("silent", false)) {
        r = silent();
    } else {
        throw std::runtime_error("fake server: unknown reply step " + step.dump());
    }
    // Set last, because each branch above replaces r as a whole.
    r.delay = std::chrono::milliseconds(step.value("delay_ms", 0));
    return r;
}

// A leftover socket file is unlinked first, because bind() refuses a path that exists. The
// acceptor starts last, once the listening socket and the wake pipe it polls are in place.
FakeSocketServer::FakeSocketServer(fs::path socket) : _path(std::move(socket)) {
    fs::create_directories(_path.parent_path());
    ::chmod(_path.parent_path().c_str(), 0700);
    ::unlink(_path.c_str());
    _listen_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be strictly shorter than sun_path, so that the zero-filled address keeps a
    // terminating null after the copied bytes.
    if (_path.native().size() >= sizeof addr.sun_path) {
        throw std::runtime_error("fake server: socket path too long: " + _path.string());
    }
    std::memcpy(addr.sun_path, _path.c_str(), _path.native().size());
    if (!_listen_fd ||
        ::bind(_listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(_listen_fd.get(), 64) != 0) {
        throw std::runtime_error("fake server: cannot listen at " + _path.string() + ": " +
                                 std::strerror(errno));
    }
    auto wake = base::make_pipe();
    if (!wake)
        throw std::runtime_error("fake server: pipe");
    _wake_read = std::move(wake->read);
    _wake_write = std::move(wake->write);
    _acceptor = std::thread([this] { accept_loop(); });
}

// Shutting the sockets down ends workers blocked on a connection, and _changed ends those in
// wait_or_stop(). The lock is released before the joins because the threads take it on their way
// out.
FakeSocketServer::~FakeSocketServer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (int fd : _connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    _changed.notify_all();
    // The acceptor sleeps in poll() without a timeout; this byte makes the wake pipe readable and
    // ends the wait.
    const char byte = 0;
    (void)!::write(_wake_write.get(), &byte, 1);
    // Joined before the workers, so that _workers can no longer grow while it is walked.
    _acceptor.join();
    for (auto& t : _workers)
        t.join();
    ::unlink(_path.c_str());
}

// Scripting a type again replaces its list and starts over from the first reply.
void FakeSocketServer::script(const std::string& type, std::vector<FakeReply> replies) {
    std::lock_guard lock(_mutex);
    _scripts[type] = std::move(replies);
    _used[type] = 0;
}

void FakeSocketServer::set_handler(Handler handler) {
    std::lock_guard lock(_mutex);
    _handler = std::move(handler);
}

std::vector<LoggedRequest> FakeSocketServer::requests() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::vector<std::string> FakeSocketServer::request_types() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (const auto& r : _log)
        out.push_back(r.type);
    return out;
}

std::size_t FakeSocketServer::request_count() const {
    std::lock_guard lock(_mutex);
    return _log.size();
}

bool FakeSocketServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_mutex);
    // The log is not cleared, so n is a total since the server started, not a number of further
    // requests. False means the timeout passed first.
    return _changed.wait_for(lock, timeout, [&] { return _log.size() >= n; });
}

void FakeSocketServer::write_token(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void FakeSocketServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{_listen_fd.get(), POLLIN, 0}, {_wake_read.get(), POLLIN, 0}};
        if (base::retry_on_eintr([&] { return ::poll(fds, 2, -1); }) < 0)
            return;
        if (fds[1].revents != 0)
            return;
        base::UniqueFd fd(::accept4(_listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd)
            continue;
        // Checking the flag and registering the connection under one lock leaves no gap: either
        // the destructor finds the descriptor and shuts it down, or this loop sees the flag and
        // the connection closes here.
        std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _connections.push_back(fd.get());
        _workers.emplace_back([this, fd = std::move(fd)]() mutable { serve(std::move(fd)); });
    }
}

// Returns true when the delay has run out and false when the server is stopping. New requests also
// signal _changed, and the predicate keeps them from cutting a delay short.
bool FakeSocketServer::wait_or_stop(std::chrono::milliseconds delay) {
    std::unique_lock lock(_mutex);
    if (delay.count() == 0)
        return !_stopping;
    return !_changed.wait_for(lock, delay, [&] { return _stopping; });
}

std::optional<FakeReply> FakeSocketServer::reply_for(const LoggedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(_mutex);
        // Copied so that the handler runs unlocked and may call script() or requests() itself.
        // Several workers can be running it at once.
        handler = _handler;
    }
    if (handler) {
        if (auto reply = handler(request))
            return reply;
    }
    std::lock_guard lock(_mutex);
    const auto it = _scripts.find(request.type);
    if (it == _scripts.end() || it->second.empty()) {
        return FakeReply::error("fake server: no reply scripted for " + request.type);
    }
    std::size_t& used = _used[request.type];
    // Stays on the last reply: with three scripted, successive requests get index 0, 1, 2, 2. The
    // list is not empty here, so size() - 1 cannot wrap.
    const std::size_t index = std::min(used, it->second.size() - 1);
    ++used;
    return it->second[index];
}

void FakeSocketServer::serve(base::UniqueFd connection) {
    const int fd = connection.get();
    for (;;) {
        std::string body;
        if (ipc::frame::read_frame(fd, std::numeric_limits<std::uint32_t>::max(), body))
            break;
        LoggedRequest request{body, nlohmann::json(), ""};
        // The false argument makes bad JSON yield a discarded value instead of an exception, which
        // would end the process if it left this thread.
        request.json = nlohmann::json::parse(body, nullptr, false);
        if (request.json.is_discarded())
            request.json = nullptr;
        if (request.json.is_object() && request.json.contains("type") &&
            request.json["type"].is_string()) {
            request.type = request.json["type"].get<std::string>();
        }
        {
            std::lock_guard lock(_mutex);
            _log.push_back(request);
        }
        _changed.notify_all();

        // There is always a value to dereference, since reply_for() falls back to an error
        // envelope when nothing is scripted.
        const FakeReply reply = *reply_for(request);
        if (!wait_or_stop(reply.delay))
            break;
        if (reply.kind == FakeReply::Kind::Close)
            break;
        if (reply.kind == FakeReply::Kind::Silent) {
            wait_or_stop(std::chrono::hours(24));
            break;
        }
        std::string out;
        if (reply.kind == FakeReply::Kind::Bytes) {
            out = reply.payload;
        } else {
            std::string body_out = reply.payload;
            if (reply.kind == FakeReply::Kind::Envelope) {
                // Ordered so that the members go out as id, ok, data; plain json would sort them
                // by name. The id is echoed with its own type and left out when the request had
                // none.
                nlohmann::ordered_json env;
                if (request.json.is_object() && request.json.contains("id")) {
                    env["id"] = request.json["id"];
                }
                env["ok"] = reply.ok_envelope;
                if (reply.ok_envelope) {
                    env["data"] = reply.data;
                } else {
                    env["error"] = reply.error_text;
                }
                body_out = env.dump();
            }
            out = ipc::frame::framed(body_out);
        }
        if (ipc::frame::write_all(fd, out) || reply.close_after)
            break;
    }
    // The number leaves the list before the descriptor is closed on return, so the destructor
    // cannot shut down another descriptor that has reused it.
    std::lock_guard lock(_mutex);
    std::erase(_connections, fd);
}

}  // namespace fake_ipc
