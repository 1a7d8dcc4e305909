/*
 * Drives a real Chromium from a test through an HTTP server on the loopback interface. The server
 * gets its port in the constructor, and start() writes that port into a copy of the extension's
 * script before it spawns the browser. After that, run() takes two requests per step from the
 * server: the extension asking for work, then its result. The installer and the browser share one
 * home folder below the test's folder, so the native host has to be installed there before the
 * extension can reach it.
 */
#include "testing/browser/extension_browser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.h"

extern char** environ;

namespace browser_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A file that cannot be opened reads as an empty string, so the logs can be asked for before
// anything has written them.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Starts `args` with `env`, no input and both streams to `log`; in a process group of its own
// when `ownGroup`. Gives the process id, or -1.
pid_t spawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const fs::path& log, bool ownGroup) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own process id. The destructor of
        // ExtensionBrowser counts on this when it signals -_pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. Placed before the opening of the log, this
    // would make stderr a copy of our own stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Both arrays hold pointers into the strings of `args` and `env`, which must stay unchanged
    // until the spawn, and end with the null pointer that exec expects.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // There is no PATH search, so the first argument has to be a path. After a failure the content
    // of pid is unspecified, hence the reset to -1.
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Our environment without the entries whose names `drop` accepts, followed by `extra`.
template <typename Drop>
std::vector<std::string> environmentWith(Drop drop, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!drop(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    // Nothing is replaced here: a name set in `extra` has to be accepted by `drop` as well, or the
    // child gets it twice and may find the inherited value first.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

// A tiny HTTP server on 127.0.0.1 through which the extension asks for its next step and posts
// its results. Connections are served as their requests complete, so idle connections of the
// browser hold nothing up.
class StepServer {
public:
    // Carries an open connection. Whoever receives a Request from next() has to pass it to
    // respond() once, which closes fd.
    struct Request {
        int fd = -1;
        std::string method, path, body;
    };

    StepServer() {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The zeroed address asks for port 0, so the kernel picks a free one and getsockname()
        // tells which. Tests running side by side therefore do not fight over a number.
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(_listen, 16) != 0 ||
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("step server: cannot listen on 127.0.0.1");
        }
        _port = ntohs(addr.sin_port);
    }
    ~StepServer() {
        for (auto& [fd, buffer] : _pending)
            ::close(fd);
        ::close(_listen);
    }

    int port() const { return _port; }

    std::optional<Request> next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Buffers are looked at before the clock, so a request that is already complete is
            // returned even with no time left. Its entry leaves _pending while the connection
            // stays open for the answer.
            for (auto it = _pending.begin(); it != _pending.end(); ++it) {
                if (auto request = complete(it->first, it->second)) {
                    _pending.erase(it);
                    return request;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::vector<pollfd> fds{{_listen, POLLIN, 0}};
            for (const auto& [fd, buffer] : _pending)
                fds.push_back({fd, POLLIN, 0});
            // A timeout and an interrupted call both come here. The next turn works out the
            // remaining time again and ends once less than a full millisecond is left.
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
                continue;
            // A new connection is not in `fds`, which was built before it came, so it is first
            // read in the next turn.
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    _pending.emplace_back(fd, std::string());
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // Searched by descriptor because an earlier erase in this loop shifts the entries:
                // with A and B pending, closing A leaves B at index 0 while its poll slot is still
                // 2.
                auto it = std::find_if(_pending.begin(), _pending.end(),
                                       [&](const auto& p) { return p.first == fds[i].fd; });
                char buf[65536];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(it->first);
                    _pending.erase(it);
                } else {
                    it->second.append(buf, static_cast<std::size_t>(n));
                }
            }
        }
    }

    // Closing after the answer matches the "Connection: close" header, so the browser opens a new
    // connection for its next request. The allow-origin header lets the extension's script read
    // the body.
    static void respond(const Request& request, const std::string& body) {
        const std::string out =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: "
            "*\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::write(request.fd, out.data(), out.size());
        ::close(request.fd);
    }

private:
    static std::optional<Request> complete(int fd, const std::string& buffer) {
        const auto end = buffer.find("\r\n\r\n");
        if (end == std::string::npos)
            return std::nullopt;
        std::istringstream head(buffer.substr(0, end));
        Request request;
        request.fd = fd;
        head >> request.method >> request.path;
        // Stays 0 for a request without the header, such as a plain GET, which is then complete at
        // the blank line.
        std::size_t length = 0;
        std::string line;
        while (std::getline(head, line)) {
            // Header names are case-insensitive, so the lowered line is compared.
            // "content-length:" has 15 characters; for "Content-Length: 42\r" stoul() gets "
            // 42\r", skips the space and stops at the carriage return.
            const std::string lower = base::lowerAscii(line);
            if (lower.starts_with("content-length:"))
                length = std::stoul(line.substr(15));
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 42,
        // the request is complete from 146 bytes on.
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        request.body = buffer.substr(end + 4, length);
        return request;
    }

    int _listen = -1;
    int _port = 0;
    std::vector<std::pair<int, std::string>> _pending;
};

bool ExtensionBrowser::available() {
    return ::access(kChromium, X_OK) == 0;
}

ExtensionBrowser::ExtensionBrowser(fs::path dir, std::string dataDir)
    : _dir(std::move(dir)), _dataDir(std::move(dataDir)), _steps(std::make_unique<StepServer>()) {
    fs::create_directories(_dir);
}

ExtensionBrowser::~ExtensionBrowser() {
    // This guard matters for more than a browser that was never started: with -1, the kill below
    // would signal process 1, and with 0 our own process group.
    if (_pid <= 0)
        return;
    // Chromium runs in a process group of its own, so every process it started goes with it.
    ::kill(-_pid, SIGTERM);
    // Waits up to 1000 times 10 ms, about ten seconds, for an orderly end before the whole group
    // is killed.
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(_pid, nullptr, WNOHANG) == _pid) {
            ::kill(-_pid, SIGKILL);  // helpers that outlived it
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(-_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
}

int ExtensionBrowser::installNativeHost() {
    const char* bin = std::getenv("TESSARO_BIN_DIR");
    if (bin == nullptr) {
        writeFile(_dir / "install.log", "TESSARO_BIN_DIR is not set (ctest sets it)\n");
        return -1;
    }
    const std::string home = "HOME=" + (_dir / "home").string();
    const auto env =
        environmentWith([](const std::string& name) { return name == "HOME"; }, {home});
    const pid_t pid = spawnLogged({(fs::path(bin) / "tessaro").string(), "install-native-host",
                                   "--extension-id", kExtensionId},
                                  env, _dir / "install.log", false);
    int status = 0;
    // A process ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string ExtensionBrowser::installLog() const {
    return readFile(_dir / "install.log");
}

fs::path ExtensionBrowser::manifest() const {
    // The default profile of that home, which the browser below uses.
    return _dir / "home" / ".config" / "chromium" / "NativeMessagingHosts" /
           "local.tessaro.host.json";
}

bool ExtensionBrowser::start() {
    const fs::path extension = _dir / "extension";
    fs::create_directories(extension);
    fs::copy_file(fs::path(TESSARO_TEST_EXTENSION_DIR) / "manifest.json",
                  extension / "manifest.json", fs::copy_options::overwrite_existing);
    std::string script = readFile(fs::path(TESSARO_TEST_EXTENSION_DIR) / "background.js");
    // The placeholder is 8 characters long and has to be in the script: if find() misses it,
    // replace() throws std::out_of_range. The change goes into the copy below _dir, and the source
    // folder stays as it is.
    script.replace(script.find("__PORT__"), 8, std::to_string(_steps->port()));
    writeFile(extension / "background.js", script);

    const fs::path home = _dir / "home";
    std::vector<std::string> extra = {
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(), "TESSARO_DATA_DIR=" + _dataDir};
    if (!_display.empty())
        extra.push_back("DISPLAY=" + _display);
    const bool windowed = !_display.empty();
    const auto env = environmentWith(
        [windowed](const std::string& name) {
            // Names set in `extra` are dropped first so that they occur once. All XDG_ variables
            // go, though two come back, to keep the user's own folders out. DISPLAY is inherited
            // unless setDisplay() gave another.
            return name == "TESSARO_VERIFY_CALLER" || name == "HOME" ||
                   name == "TESSARO_DATA_DIR" || name.starts_with("XDG_") ||
                   (windowed && name == "DISPLAY");
        },
        extra);
    std::vector<std::string> args = {kChromium,
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (home / ".config" / "chromium").string(),
                                     "--load-extension=" + extension.string(),
                                     "about:blank"};
    if (!windowed)
        args.insert(args.begin() + 1, "--headless=new");
    _pid = spawnLogged(args, env, _dir / "chromium.log", true);
    // Tells that the process was spawned, not that the extension works. That shows in the first
    // run(), whose wait for a request also covers the browser's start.
    return _pid > 0;
}

json ExtensionBrowser::run(const json& step, std::chrono::seconds reportWithin) {
    const auto ask = _steps->next(180s);
    if (!ask) {
        ADD_FAILURE() << "the extension never asked for a step; browser log:\n" << log();
        return nullptr;
    }
    EXPECT_EQ(ask->path, "/next");
    StepServer::respond(*ask, step.dump());
    // The step must have an "action" key, as operator[] on a const object may not be used for a
    // missing one. "done" is answered but brings no result, so there is no second wait.
    if (step["action"] == "done")
        return nullptr;
    const auto result = _steps->next(reportWithin);
    if (!result) {
        ADD_FAILURE() << "no result for " << step.dump() << "; browser log:\n" << log();
        return nullptr;
    }
    StepServer::respond(*result, "{}");
    return json::parse(result->body);
}

void ExtensionBrowser::finish() {
    run({{"action", "done"}});
}

std::string ExtensionBrowser::log() const {
    return readFile(_dir / "chromium.log");
}

}  // namespace browser_test
