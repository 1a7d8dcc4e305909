#pragma once

// Servers the sync tests start on 127.0.0.1: a real WebDAV server (rclone
// serve webdav, over TLS with a self-signed certificate made by openssl),
// and the stand-ins of fake_http.py. Each is stopped (by its process id)
// when its object goes.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace core::sync::testing {

// A loopback port on which nothing listens (bound once, then released).
inline uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound)
        throw std::runtime_error("no free loopback port");
    return ntohs(addr.sin_port);
}

inline bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A program run for the length of a test, its standard output readable by line.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv) {
        // Built before the fork: the child of a threaded process must not allocate.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::close(out[0]);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Without a child the destructor's kill(-1) would signal every process of the user.
        if (_pid < 0) {
            ::close(out[0]);
            throw std::runtime_error("fork failed");
        }
        _out = ::fdopen(out[0], "r");
    }
    ~ChildProcess() {
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        if (_out)
            ::fclose(_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string readLine() {
        char line[4096];
        if (!std::fgets(line, sizeof line, _out))
            throw std::runtime_error("the program ended before it said anything");
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

private:
    pid_t _pid = -1;
    FILE* _out = nullptr;
};

// The output of a command, run to its end.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (p && std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    if (p)
        ::pclose(p);
    return out;
}

// A self-signed certificate for 127.0.0.1 in `dir` (cert.pem, key.pem);
// answers its SHA-256 fingerprint as openssl prints it ("AA:BB:...").
inline std::string makeCertificate(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    commandOutput(std::string(TESSARO_OPENSSL) +
                  " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                  "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                  d + "/key.pem -out " + d + "/cert.pem 2>/dev/null");
    const std::string line = commandOutput(std::string(TESSARO_OPENSSL) + " x509 -in " + d +
                                           "/cert.pem -noout -fingerprint -sha256");
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        throw std::runtime_error("openssl made no certificate");
    std::string fp = line.substr(eq + 1);
    while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r'))
        fp.pop_back();
    return fp;
}

// rclone serving `root` over WebDAV with a user and password: over TLS with
// the certificate in `certs` (see makeCertificate), or plain HTTP without.
class WebdavServer {
public:
    WebdavServer(const std::filesystem::path& root, std::optional<std::filesystem::path> certs,
                 const std::string& user, const std::string& password)
        : _port(freePort()),
          _tls(certs.has_value()),
          _process(arguments(root, certs, user, password, _port)) {
        for (int i = 0; i < 200 && !accepts(_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!accepts(_port))
            throw std::runtime_error("rclone did not start");
    }
    std::string url(const std::string& folder = "tessaro/") const {
        return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) +
               "/" + folder;
    }
    uint16_t port() const { return _port; }

private:
    static std::vector<std::string> arguments(const std::filesystem::path& root,
                                              const std::optional<std::filesystem::path>& certs,
                                              const std::string& user, const std::string& password,
                                              uint16_t port) {
        std::vector<std::string> args{TESSARO_RCLONE, "serve", "webdav", root.string(), "--config",
                                      "/dev/null", "--addr", "127.0.0.1:" + std::to_string(port),
                                      "--user", user, "--pass", password,
                                      // Files that another program writes into the folder show at
                                      // once, as on a server whose folder only it serves.
                                      "--dir-cache-time", "0s", "--poll-interval", "0"};
        if (certs) {
            for (const std::string& a : {std::string("--cert"), (*certs / "cert.pem").string(),
                                         std::string("--key"), (*certs / "key.pem").string()})
                args.push_back(a);
        }
        return args;
    }

    uint16_t _port;
    bool _tls;
    ChildProcess _process;
};

// fake_http.py with its arguments; its first line is its port.
class FakeServer {
public:
    explicit FakeServer(std::vector<std::string> args) : _process(withScript(std::move(args))) {
        _port = static_cast<uint16_t>(std::stoi(_process.readLine()));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    static std::vector<std::string> withScript(std::vector<std::string> args) {
        args.insert(args.begin(), {TESSARO_PYTHON3, TESSARO_FAKE_HTTP});
        return args;
    }
    ChildProcess _process;
    uint16_t _port = 0;
};

}  // namespace core::sync::testing
