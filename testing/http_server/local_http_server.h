#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers every request
// through a handler, one connection per request, and records what it got.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LocalHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string raw;  // everything the client sent
    };
    struct Response {
        int status = 200;
        std::string body;
        // Never answer: hold the connection open until the server stops.
        bool hang = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttpServer(Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t port() const { return _port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<Request> requests() const;

    // A loopback port on which nothing listens (bound once, then released).
    static uint16_t closedPort();

private:
    void acceptLoop();
    void serve(int fd);

    Handler _handler;
    int _listenFd = -1;
    uint16_t _port = 0;
    std::thread _acceptor;
    std::vector<std::thread> _connections;
    mutable std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stop = false;
    std::vector<Request> _requests;
};

}  // namespace testing_support
