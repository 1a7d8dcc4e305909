#include "vault_core/native/socket_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/io.h"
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        failIo("socket", errno);
    const sockaddr_un addr = addressOf(path);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    ::close(fd);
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
// (a negative one waits as long as it takes).
bool readWithin(int fd, char* buffer, size_t size, std::chrono::milliseconds timeout) {
    size_t done = 0;
    while (done < size) {
        pollfd p{fd, POLLIN, 0};
        const int ready = base::retry_on_eintr([&] {
            return ::poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
        });
        if (ready <= 0)
            return false;
        const ssize_t n =
            base::retry_on_eintr([&] { return ::read(fd, buffer + done, size - done); });
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

class SocketListener::Connection final : public PeerConnection {
public:
    Connection(int fd, PeerIdentity peer) : _fd(fd), _peer(std::move(peer)) {}
    ~Connection() override { ::close(_fd); }

    // The peer's session and parent are read from /proc when a request
    // first needs them (most need only the uid), still while it is connected.
    const PeerIdentity& peer() const override {
        std::call_once(_factsRead, [this] { readProcessFacts(_peer); });
        return _peer;
    }
    bool sendFrame(std::string_view body) override {
        if (body.size() > UINT32_MAX)
            return false;
        const auto prefix = ipc::frame::length_prefix(static_cast<uint32_t>(body.size()));
        std::string frame(prefix.data(), prefix.size());
        frame += body;
        std::lock_guard lock(_writeMutex);
        return !ipc::frame::write_all(_fd, frame);
    }
    int fd() const { return _fd; }

private:
    int _fd;
    mutable PeerIdentity _peer;
    mutable std::once_flag _factsRead;
    std::mutex _writeMutex;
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
    preparePrivateDir(paths.dir);
    clearStaleSocket(paths.socket);
    // The token is in place before anyone can connect, so a client that
    // reaches the new socket always reads the new token.
    writePrivateFile(paths.token, token + "\n");

    // Non-blocking: the threads that wait for a connection race to take it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        failIo("socket", errno);
    const sockaddr_un addr = addressOf(paths.socket);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EADDRINUSE) {
            throw CoreError::unavailable("another Tessaro is already serving " +
                                         paths.socket.string() +
                                         "; quit it before starting this one");
        }
        failIo("cannot listen at " + paths.socket.string(), err);
    }
    struct stat st {};
    if (::chmod(paths.socket.c_str(), 0600) != 0 || ::lstat(paths.socket.c_str(), &st) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(paths.socket.c_str());
        failIo("cannot listen at " + paths.socket.string(), err);
    }
    _socketDev = st.st_dev;
    _socketIno = st.st_ino;
    _wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (_wakeFd < 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(paths.socket.c_str());
        failIo("eventfd", err);
    }
    _stopping = false;
    _listenFd = fd;
    std::lock_guard lock(_mutex);
    _workers.emplace_back([this] { work(); });
}

// Every thread that is not serving a connection waits for the next one;
// each new connection wakes one of them (EPOLLEXCLUSIVE), which takes it and
// serves it. When the last waiting thread takes one, another is started, up
// to one per allowed connection and one more that turns away what is over
// the limit.
void SocketListener::work() {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.fd = _listenFd;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = _wakeFd;
    if (ep < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, _listenFd, &listen) != 0 ||
        ::epoll_ctl(ep, EPOLL_CTL_ADD, _wakeFd, &wake) != 0) {
        if (ep >= 0)
            ::close(ep);
        return;
    }
    std::unique_lock lock(_mutex);
    ++_idleWorkers;
    while (!_stopping) {
        lock.unlock();
        epoll_event events[2];
        const int n = ::epoll_wait(ep, events, 2, -1);
        lock.lock();
        if (_stopping)
            break;
        if (n <= 0)
            continue;
        lock.unlock();
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        lock.lock();
        if (fd < 0)
            continue;  // another thread took it
        if (_stopping || _connections.size() >= _settings.maxConnections) {
            ::close(fd);
            continue;
        }
        --_idleWorkers;
        if (_idleWorkers == 0 && _workers.size() <= _settings.maxConnections)
            _workers.emplace_back([this] { work(); });
        lock.unlock();
        // Only our own user: the folder is private already, this holds even
        // if someone loosened its mode.
        auto peer = peerCredentialsOf(fd);
        if (!peer || peer->uid != ::geteuid()) {
            ::close(fd);
            lock.lock();
            ++_idleWorkers;
            continue;
        }
        // A stuck reader never holds a connection thread for long.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        auto connection = std::make_shared<Connection>(fd, *peer);
        lock.lock();
        if (_stopping)
            break;
        _connections.push_back(connection);
        lock.unlock();
        serve(connection);
        lock.lock();
        _connections.remove(connection);
        ++_idleWorkers;
    }
    lock.unlock();
    ::close(ep);
}

void SocketListener::serve(const std::shared_ptr<Connection>& connection) {
    const int fd = connection->fd();
    while (!_stopping) {
        // A connection may rest between frames as long as it likes (the
        // browser bridges keep theirs for their whole life), but once a frame
        // has begun, the rest of it must follow.
        char prefix[4];
        if (!readWithin(fd, prefix, 1, std::chrono::milliseconds(-1)) ||
            !readWithin(fd, prefix + 1, 3, _settings.frameReadTimeout)) {
            break;  // closed by the peer, or by stop()
        }
        const uint32_t length = ipc::frame::decode_length(prefix);
        if (length > kMaxRequestBody) {
            // The rest of the stream cannot be trusted to line up with frames again.
            connection->sendFrame(errorEnvelope(
                std::nullopt, "request too large: " + std::to_string(length) + " bytes (at most " +
                                  std::to_string(kMaxRequestBody) + ")"));
            break;
        }
        std::string body(length, '\0');
        if (!readWithin(fd, body.data(), length, _settings.frameReadTimeout))
            break;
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
    const uint64_t one = 1;
    (void)!::write(_wakeFd, &one, sizeof one);
    for (auto& t : workers)
        t.join();
    {
        std::lock_guard lock(_mutex);
        _connections.clear();
        _idleWorkers = 0;
    }
    ::close(_listenFd);
    ::close(_wakeFd);
    _listenFd = -1;
    _wakeFd = -1;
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
