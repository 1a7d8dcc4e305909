#include "vault_core/native/socket_listener.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "base/unique_fd.h"
#include "socket_protocol/frame.h"
#include "vault_core/common/core_error.h"
#include "vault_core/native/browser_hub.h"
#include "vault_core/native/private_file.h"

namespace core::native {
namespace {

[[noreturn]] void failIo(const std::string& what, int err) {
    throw CoreError::io(what + ": " + std::strerror(err));
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path)
        throw CoreError::io("socket path too long: " + path.string());
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return addr;
}

// Creates `dir` and its missing parents for this user only; an existing
// socket folder must be a real folder of ours, and is narrowed to 0700.
void preparePrivateDir(const std::filesystem::path& dir) {
    std::filesystem::path built;
    for (const auto& part : dir) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            failIo("cannot create " + built.string(), errno);
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        failIo("cannot inspect " + dir.string(), errno);
    if (!S_ISDIR(st.st_mode))
        throw CoreError::io("refusing insecure IPC dir " + dir.string() + ": not a directory");
    if (st.st_uid != ::geteuid()) {
        throw CoreError::io("refusing insecure IPC dir " + dir.string() + ": owned by uid " +
                            std::to_string(st.st_uid));
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        failIo("cannot restrict " + dir.string(), errno);
}

// A socket file left by an instance that is gone is removed; one with a live
// server behind it is another running instance, and stays.
void clearStaleSocket(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        failIo("cannot inspect " + path.string(), errno);
    }
    if (!S_ISSOCK(st.st_mode)) {
        throw CoreError::io(path.string() +
                            " exists and is not a socket; move it away and start again");
    }
    base::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        failIo("socket", errno);
    const sockaddr_un addr = addressOf(path);
    const int rc = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    probe.reset();
    if (rc == 0 || err == EAGAIN || err == EINPROGRESS) {
        throw CoreError::unavailable("another Tessaro is already serving " + path.string() +
                                     "; quit it before starting this one");
    }
    if (err != ECONNREFUSED && err != ENOENT)
        failIo("cannot probe " + path.string(), err);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        failIo("cannot remove the stale socket " + path.string(), errno);
}

// Reads exactly `size` bytes, giving up when nothing arrives for `timeout`
// (a negative one waits as long as it takes). What has arrived already is
// taken without waiting first: most requests are there in whole.
bool readWithin(int fd, char* buffer, size_t size, std::chrono::milliseconds timeout) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = base::retry_on_eintr(
            [&] { return ::recv(fd, buffer + done, size - done, MSG_DONTWAIT); });
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = base::retry_on_eintr([&] {
            return ::poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
        });
        if (ready <= 0)
            return false;
    }
    return true;
}

}  // namespace

class SocketListener::Connection final : public PeerConnection {
public:
    // `wake` belongs to the thread that serves the connection, which keeps it
    // for the connections it serves after this one.
    Connection(base::UniqueFd fd, int wake, PeerIdentity peer, size_t maxQueued)
        : _fd(std::move(fd)), _wake(wake), _pid(peer.pid), _peer(peer), _maxQueued(maxQueued) {}
    ~Connection() override {
        _fd.reset();
        // A long answer's buffers are free now: give their pages back, or
        // the process keeps the size of its largest answer for good.
        if (_written > kTrimAfterBytes) {
            std::string().swap(_out);
            malloc_trim(0);
        }
    }

    // The peer's session and parent are read from /proc when a request
    // first needs them (most need only the uid), still while it is connected.
    const PeerIdentity& peer() const override {
        std::call_once(_factsRead, [this] { readProcessFacts(_peer); });
        return _peer;
    }

    // A reply: queued behind what waits already, then written as the peer
    // takes it, for at most the send time-out. With nothing queued it goes
    // out straight from `body`: a long list is not copied once more.
    bool sendFrame(std::string_view body) override {
        if (body.size() > UINT32_MAX)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
        size_t end = 0;
        bool direct = false;
        {
            std::lock_guard lock(_writeMutex);
            if (_dropped)
                return false;
            if (_start == _out.size() && !_direct) {
                _direct = direct = true;
            } else {
                append(body);
                end = _written + (_out.size() - _start);
                writeSome();
            }
        }
        if (direct) {
            const size_t sent = sendDirect(body, deadline);
            std::lock_guard lock(_writeMutex);
            _direct = false;
            _written += sent;
            // Cut off inside a frame: nothing more can follow it.
            if (sent != framedSize(body.size()))
                _dropped = true;
            // What was pushed meanwhile waited behind the reply.
            writeSome();
            return !_dropped;
        }
        for (;;) {
            {
                std::lock_guard lock(_writeMutex);
                if (_written >= end)
                    return true;
                if (_dropped)
                    return false;
            }
            if (!waitWritable(deadline))
                return false;
            std::lock_guard lock(_writeMutex);
            writeSome();
        }
    }

    bool pushFrame(std::string_view body) override {
        std::lock_guard lock(_writeMutex);
        if (_dropped)
            return false;
        if (_out.size() - _start + body.size() + 4 > _maxQueued) {
            // It stopped reading: leave it rather than wait for it.
            _dropped = true;
            ::shutdown(_fd.get(), SHUT_RDWR);
            return false;
        }
        append(body);
        writeSome();
        if (_start < _out.size()) {
            // The rest goes out when the peer reads; its thread watches for that.
            const uint64_t one = 1;
            (void)!::write(_wake, &one, sizeof one);
        }
        return !_dropped;
    }

    // For the connection's own thread between frames.
    bool hasQueued() {
        std::lock_guard lock(_writeMutex);
        return !_dropped && _start < _out.size();
    }
    void flushQueued() {
        std::lock_guard lock(_writeMutex);
        writeSome();
    }
    void drainWake() {
        uint64_t n;
        (void)!::read(_wake, &n, sizeof n);
    }
    // Its thread is done with it: nothing is written to it any more, nor to
    // the thread's wake descriptor on its behalf.
    void retire() {
        std::lock_guard lock(_writeMutex);
        _dropped = true;
    }
    int fd() const { return _fd.get(); }
    int wakeFd() const { return _wake; }
    pid_t pid() const { return _pid; }
    // The peer closed its end (a half-closed peer still waits for its reply).
    bool peerGone() const override {
        pollfd p{_fd.get(), 0, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }

private:
    static constexpr std::chrono::seconds kSendTimeout{10};
    static constexpr size_t kTrimAfterBytes = 1 << 20;

    // One frame when it fits, else continued parts, as ipc::frame::write_reply writes them.
    void append(std::string_view body) {
        do {
            const size_t n = std::min<size_t>(body.size(), ipc::frame::kMaxReplyBody);
            const bool last = n == body.size();
            const auto prefix = ipc::frame::length_prefix(static_cast<uint32_t>(n) |
                                                          (last ? 0u : ipc::frame::kContinued));
            _out.append(prefix.data(), prefix.size());
            _out.append(body.substr(0, n));
            body.remove_prefix(n);
        } while (!body.empty());
    }
    static size_t framedSize(size_t body) {
        const size_t parts =
            body == 0 ? 1 : (body + ipc::frame::kMaxReplyBody - 1) / ipc::frame::kMaxReplyBody;
        return body + 4 * parts;
    }
    // Waits until the socket takes more, at most until the deadline.
    bool waitWritable(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{_fd.get(), POLLOUT, 0};
        base::retry_on_eintr([&] { return ::poll(&p, 1, static_cast<int>(left.count())); });
        return true;
    }
    // Writes `body` framed as append() frames it, from the caller's buffer,
    // while _direct keeps every other write out. The bytes written.
    size_t sendDirect(std::string_view body, std::chrono::steady_clock::time_point deadline) {
        size_t sent = 0;
        do {
            const size_t n = std::min<size_t>(body.size(), ipc::frame::kMaxReplyBody);
            const bool last = n == body.size();
            auto prefix = ipc::frame::length_prefix(static_cast<uint32_t>(n) |
                                                    (last ? 0u : ipc::frame::kContinued));
            // Prefix and part in one call, as a part queued whole goes out.
            size_t done = 0;
            while (done < prefix.size() + n) {
                iovec parts[2];
                size_t count = 0;
                if (done < prefix.size())
                    parts[count++] = {prefix.data() + done, prefix.size() - done};
                const size_t from = done < prefix.size() ? 0 : done - prefix.size();
                parts[count++] = {const_cast<char*>(body.data()) + from, n - from};
                msghdr message{};
                message.msg_iov = parts;
                message.msg_iovlen = count;
                const ssize_t w = base::retry_on_eintr(
                    [&] { return ::sendmsg(_fd.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL); });
                if (w < 0) {
                    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitWritable(deadline))
                        return sent;
                    continue;
                }
                done += static_cast<size_t>(w);
                sent += static_cast<size_t>(w);
            }
            body.remove_prefix(n);
        } while (!body.empty());
        return sent;
    }
    // Writes what the socket takes now, never waiting. Under _writeMutex;
    // nothing while a reply goes out directly.
    void writeSome() {
        if (_direct)
            return;
        while (!_dropped && _start < _out.size()) {
            const ssize_t n = base::retry_on_eintr([&] {
                return ::send(_fd.get(), _out.data() + _start, _out.size() - _start,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
            });
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    _dropped = true;
                break;
            }
            _start += static_cast<size_t>(n);
            _written += static_cast<size_t>(n);
        }
        if (_start == _out.size() || _start > _out.size() / 2) {
            _out.erase(0, _start);
            _start = 0;
        }
    }

    base::UniqueFd _fd;
    int _wake;  // eventfd of the serving thread (its own): a push left bytes queued
    const pid_t _pid;
    mutable PeerIdentity _peer;
    mutable std::once_flag _factsRead;
    const size_t _maxQueued;
    std::mutex _writeMutex;
    std::string _out;  // queued bytes; the first _start of them are written
    size_t _start = 0;
    size_t _written = 0;   // bytes written over the connection's life
    bool _direct = false;  // sendFrame writes a reply from the caller's buffer
    bool _dropped = false;
};

SocketListener::SocketListener(Settings settings, Handler handler, Closed closed)
    : _settings(settings), _handler(std::move(handler)), _closed(std::move(closed)) {}

SocketListener::~SocketListener() {
    stop();
}

void SocketListener::start(const ipc_path::IpcPaths& paths, const std::string& token) {
    if (running())
        return;
    _paths = paths;
    _token = token;
    _uid = ::geteuid();
    preparePrivateDir(paths.dir);
    clearStaleSocket(paths.socket);
    // The token is in place before anyone can connect, so a client that
    // reaches the new socket always reads the new token.
    writePrivateFile(paths.token, token + "\n");

    // Non-blocking: the threads that wait for a connection race to take it.
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        failIo("socket", errno);
    const sockaddr_un addr = addressOf(paths.socket);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        fd.reset();
        if (err == EADDRINUSE) {
            throw CoreError::unavailable("another Tessaro is already serving " +
                                         paths.socket.string() +
                                         "; quit it before starting this one");
        }
        failIo("cannot listen at " + paths.socket.string(), err);
    }
    struct stat st {};
    if (::chmod(paths.socket.c_str(), 0600) != 0 || ::lstat(paths.socket.c_str(), &st) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        const int err = errno;
        fd.reset();
        ::unlink(paths.socket.c_str());
        failIo("cannot listen at " + paths.socket.string(), err);
    }
    _socketDev = st.st_dev;
    _socketIno = st.st_ino;
    base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) {
        const int err = errno;
        fd.reset();
        ::unlink(paths.socket.c_str());
        failIo("eventfd", err);
    }
    _stopping = false;
    _wakeFd = std::move(wake);
    _listenFd = std::move(fd);
    std::lock_guard lock(_mutex);
    _workers.emplace_back([this] { work(); });
}

// Every thread that is not serving a connection waits for the next one;
// each new connection wakes one of them (EPOLLEXCLUSIVE), which takes it and
// serves it. When the last waiting thread takes one, another is started, up
// to one per allowed connection and one more. While every place is taken,
// nobody accepts: new connections wait in the listen backlog (their clients
// see a slow answer, never a reset) until a connection ends.
void SocketListener::work() {
    // Tells this thread that a push to the connection it serves left bytes
    // queued; one for all the connections it serves, one after another.
    const base::UniqueFd pushed(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const base::UniqueFd ep(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.fd = _listenFd.get();
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = _wakeFd.get();
    if (!ep || ::epoll_ctl(ep.get(), EPOLL_CTL_ADD, _listenFd.get(), &listen) != 0 ||
        ::epoll_ctl(ep.get(), EPOLL_CTL_ADD, _wakeFd.get(), &wake) != 0) {
        return;
    }
    std::unique_lock lock(_mutex);
    ++_idleWorkers;
    while (!_stopping) {
        if (_open >= _settings.maxConnections) {
            _placeFreed.wait(lock, [&] { return _stopping || _open < _settings.maxConnections; });
            continue;
        }
        lock.unlock();
        epoll_event events[2];
        const int n = ::epoll_wait(ep.get(), events, 2, -1);
        lock.lock();
        if (_stopping)
            break;
        if (n <= 0 || _open >= _settings.maxConnections)
            continue;
        // Accepted under the lock, so the count of places never overshoots.
        base::UniqueFd fd(::accept4(_listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd)
            continue;  // another thread took it
        ++_open;
        --_idleWorkers;
        if (_idleWorkers == 0 && _workers.size() <= _settings.maxConnections)
            _workers.emplace_back([this] { work(); });
        lock.unlock();
        take(std::move(fd), pushed.get());
        lock.lock();
        --_open;
        ++_idleWorkers;
        _placeFreed.notify_one();
    }
}

namespace {

// The answer for a peer process that holds its share of places already: its
// request is read (so closing does not reset the connection under the
// reply) and answered "busy".
void answerBusy(base::UniqueFd connection, size_t held) {
    const int fd = connection.get();
    char prefix[4];
    if (readWithin(fd, prefix, 4, std::chrono::milliseconds(1000))) {
        size_t left =
            std::min<size_t>(ipc::frame::decode_length(prefix), SocketListener::kMaxRequestBody);
        char buffer[4096];
        while (left > 0) {
            const size_t n = std::min(left, sizeof buffer);
            if (!readWithin(fd, buffer, n, std::chrono::milliseconds(1000)))
                break;
            left -= n;
        }
    }
    const std::string body =
        errorEnvelope(std::nullopt, "busy: this program already holds " + std::to_string(held) +
                                        " connections to Tessaro; let them finish and try again");
    const auto length = ipc::frame::length_prefix(static_cast<uint32_t>(body.size()));
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    (void)ipc::frame::write_all(fd, std::string(length.data(), length.size()) + body);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace

void SocketListener::take(base::UniqueFd fd, int wake) {
    // Only our own user: the folder is private already, this holds even
    // if someone loosened its mode.
    auto peer = peerCredentialsOf(fd.get());
    if (!peer || peer->uid != _uid)
        return;
    const pid_t pid = peer->pid;
    std::unique_lock lock(_mutex);
    if (_stopping)
        return;
    // One program cannot take every place. A connection its peer has closed
    // still counts until its thread sees that, but holds nothing: a program
    // that opens a connection per request is counted by the ones it keeps open.
    if (const auto it = _perPeer.find(pid);
        it != _perPeer.end() && it->second >= _settings.maxConnectionsPerPeer) {
        const size_t held = static_cast<size_t>(
            std::count_if(_connections.begin(), _connections.end(),
                          [&](const auto& c) { return c->pid() == pid && !c->peerGone(); }));
        if (held >= _settings.maxConnectionsPerPeer) {
            lock.unlock();
            answerBusy(std::move(fd), held);
            return;
        }
    }
    ++_perPeer[pid];
    auto connection =
        std::make_shared<Connection>(std::move(fd), wake, *peer, _settings.maxQueuedPushBytes);
    _connections.push_back(connection);
    lock.unlock();
    serve(connection);
    lock.lock();
    _connections.remove(connection);
    if (--_perPeer[pid] == 0)
        _perPeer.erase(pid);
}

void SocketListener::serve(const std::shared_ptr<Connection>& connection) {
    const int fd = connection->fd();
    // Until its first frame is complete a connection has a short time; after
    // that it may rest between frames as long as it likes (the browser
    // bridges keep theirs for their whole life).
    const auto firstDeadline = std::chrono::steady_clock::now() + _settings.firstFrameTimeout;
    bool framed = false;
    const auto within = [&](std::chrono::milliseconds limit) {
        if (framed)
            return limit;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            firstDeadline - std::chrono::steady_clock::now());
        return std::max(std::chrono::milliseconds(0), std::min(left, limit));
    };
    while (!_stopping) {
        // Waits for the next frame, writing queued pushes as the peer takes
        // them. A new connection's first frame is read straight away: its
        // client sends it at once, and nothing can be queued for it before.
        bool readable = !framed;
        while (framed && !_stopping) {
            pollfd p[2] = {
                {fd, static_cast<short>(POLLIN | (connection->hasQueued() ? POLLOUT : 0)), 0},
                {connection->wakeFd(), POLLIN, 0}};
            if (base::retry_on_eintr([&] { return ::poll(p, 2, -1); }) <= 0)
                break;
            if (p[1].revents & POLLIN)
                connection->drainWake();
            if (p[0].revents & POLLOUT)
                connection->flushQueued();
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                readable = true;
                break;
            }
        }
        char prefix[4];
        if (!readable || !readWithin(fd, prefix, 4, within(_settings.frameReadTimeout)))
            break;  // closed by the peer, by stop(), or silent too long
        const uint32_t length = ipc::frame::decode_length(prefix);
        if (length > kMaxRequestBody) {
            // The rest of the stream cannot be trusted to line up with frames again.
            connection->sendFrame(errorEnvelope(
                std::nullopt, "request too large: " + std::to_string(length) + " bytes (at most " +
                                  std::to_string(kMaxRequestBody) + ")"));
            break;
        }
        std::string body(length, '\0');
        if (!readWithin(fd, body.data(), length, within(_settings.frameReadTimeout)))
            break;
        framed = true;
        FrameReply reply;
        try {
            reply = _handler(*connection, body);
        } catch (const std::exception& e) {
            reply.body = errorEnvelope(std::nullopt, std::string("internal error: ") + e.what());
        }
        if (!connection->sendFrame(reply.body))
            break;
        if (reply.afterSend)
            reply.afterSend();
    }
    _closed(*connection);
    connection->retire();
    ::shutdown(fd, SHUT_RDWR);
}

size_t SocketListener::connectionCount() {
    std::lock_guard lock(_mutex);
    return _connections.size();
}

void SocketListener::stop() {
    if (!running())
        return;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (auto& c : _connections)
            ::shutdown(c->fd(), SHUT_RDWR);
        workers.swap(_workers);
    }
    _placeFreed.notify_all();
    const uint64_t one = 1;
    (void)!::write(_wakeFd.get(), &one, sizeof one);
    for (auto& t : workers)
        t.join();
    {
        std::lock_guard lock(_mutex);
        _connections.clear();
        _perPeer.clear();
        _open = 0;
        _idleWorkers = 0;
    }
    _listenFd.reset();
    _wakeFd.reset();
    // Remove our files, but never those of an instance that replaced us.
    struct stat st {};
    if (::lstat(_paths.socket.c_str(), &st) == 0 && st.st_dev == _socketDev &&
        st.st_ino == _socketIno)
        ::unlink(_paths.socket.c_str());
    try {
        if (const auto token = readFileIfPresent(_paths.token); token && *token == _token + "\n")
            ::unlink(_paths.token.c_str());
    } catch (const CoreError&) {
        // An unreadable token file is not ours to remove.
    }
}

}  // namespace core::native
