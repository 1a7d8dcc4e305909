/*
 * Answers HTTP requests on a loopback port chosen by the system. One thread accepts connections
 * and gives each its own thread, which reads a single request, asks the handler for a response,
 * records the request, replies and closes. The mutex guards the stop flag, the recorded requests
 * and additions to the thread list. Waits for input last at most 50 ms at a time, so that the
 * threads notice the stop flag soon after the destructor sets it.
 */
#include "testing/http_server/local_http_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Returns a bound socket that is not yet listening and stores its port in `port`; the caller must
// close it.
int loopbackSocket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    // Port 0 made the kernel pick a free port at bind, so the number has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// The socket listens before the thread starts, so clients can connect as soon as the constructor
// returns; early ones wait in the backlog.
LocalHttpServer::LocalHttpServer(Handler handler) : _handler(std::move(handler)) {
    _listenFd = loopbackSocket(_port);
    if (::listen(_listenFd, 64) != 0) {
        ::close(_listenFd);
        throw std::runtime_error("listen failed");
    }
    _acceptor = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
    {
        // Setting the flag under the lock keeps a hanging connection from missing the wake-up
        // between testing the flag and going to sleep.
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _stopped.notify_all();
    // The acceptor goes first because it alone adds to _connections. The lock is not held while
    // joining, since the connection threads need it to finish.
    _acceptor.join();
    for (auto& t : _connections)
        t.join();
    ::close(_listenFd);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

uint16_t LocalHttpServer::closedPort() {
    uint16_t port = 0;
    ::close(loopbackSocket(port));
    return port;
}

void LocalHttpServer::acceptLoop() {
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stop)
                return;
        }
        pollfd p{_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(_mutex);
        _connections.emplace_back([this, fd] { serve(fd); });
    }
}

void LocalHttpServer::serve(int fd) {
    std::string raw;
    char buffer[4096];
    // The size is tested before each read, so the head may pass 65536 bytes by less than one
    // buffer.
    while (raw.find("\r\n\r\n") == std::string::npos && raw.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            std::lock_guard lock(_mutex);
            if (_stop)
                break;
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    const size_t headEnd = raw.find("\r\n\r\n");
    // Without a complete head the connection closes with no reply, and nothing is recorded.
    if (headEnd == std::string::npos) {
        ::close(fd);
        return;
    }
    // The body, as long as Content-Length says (up to 16 MiB).
    size_t length = 0;
    // Starts after the request line. The last header's line end is where headEnd points, so the
    // loop stops there.
    for (size_t at = raw.find("\r\n") + 2; at < headEnd;) {
        const size_t end = raw.find("\r\n", at);
        std::string name = raw.substr(at, raw.find(':', at) - at);
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length")
            length = std::min<size_t>(
                std::strtoull(raw.c_str() + raw.find(':', at) + 1, nullptr, 10), size_t{16} << 20);
        at = end + 2;
    }
    // The 4 is the blank-line marker. With headEnd 60 and length 5, reading goes on to 69 bytes,
    // counting body bytes that came with the head. If the client stops early, the request is
    // handled with what arrived.
    while (raw.size() < headEnd + 4 + length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            std::lock_guard lock(_mutex);
            if (_stop)
                break;
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    Request request;
    request.raw = raw;
    const size_t lineEnd = raw.find("\r\n");
    const std::string line = raw.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t pos = lineEnd + 2; pos < headEnd;) {
        const size_t end = raw.find("\r\n", pos);
        const std::string header = raw.substr(pos, end - pos);
        const size_t colon = header.find(':');
        // Names keep their case and repeated headers stay separate, in order; a line without a
        // colon is skipped.
        if (colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < header.size() && header[v] == ' ')
                ++v;
            request.headers.emplace_back(header.substr(0, colon), header.substr(v));
        }
        pos = end + 2;
    }
    // Runs on the connection's thread without the lock, so a handler may call requests(), but it
    // must cope with running on several threads at once.
    const Response response = _handler(request);
    {
        // Recorded before the reply is sent, so a client that has its answer will find its request
        // in requests().
        std::lock_guard lock(_mutex);
        _requests.push_back(request);
    }
    if (response.hang) {
        std::unique_lock lock(_mutex);
        // The wait releases the mutex, so other connections carry on meanwhile.
        _stopped.wait(lock, [this] { return _stop; });
    } else {
        const std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                                reason(response.status) + "\r\nContent-Type: text/plain\r\n" +
                                "Content-Length: " + std::to_string(response.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + response.body;
        for (size_t sent = 0; sent < out.size();) {
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the test program. A send may take only part of the data, hence the loop.
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    ::close(fd);
}

}  // namespace testing_support
