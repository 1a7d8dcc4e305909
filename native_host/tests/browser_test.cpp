// The host under a real browser: Debian's Chromium, headless, loads a small
// unpacked extension that talks to the host through native messaging and
// reports what came back to an HTTP server of this test on 127.0.0.1. The
// browser finds the host through the manifest `tessaro install-native-host`
// writes; the application is the fake socket server.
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
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/ascii.h"
#include "ipc_path/ipc_path.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#ifdef TESSARO_TEST_HOOKS
#include "testing/core_harness/harness_process.h"
#endif
#include "testing/temp_dir/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_ipc::FakeReply;
using nlohmann::json;

namespace {

constexpr const char* kChromium = "/usr/lib/chromium/chromium";
// The id Chromium gives the test extension: derived from the public key in
// its manifest (the first 32 hex digits of its SHA-256, spelt with a-p).
constexpr const char* kExtensionId = "hkbapdafhclnaiepoichcmepejgdlmii";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A tiny HTTP server on 127.0.0.1 through which the extension asks for its
// next step and posts its results. Connections are served as their requests
// complete, so idle connections of the browser hold nothing up.
class StepServer {
public:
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
            if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    _pending.emplace_back(fd, std::string());
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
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
        std::size_t length = 0;
        std::string line;
        while (std::getline(head, line)) {
            const std::string lower = base::lowerAscii(line);
            if (lower.starts_with("content-length:"))
                length = std::stoul(line.substr(15));
        }
        if (buffer.size() < end + 4 + length)
            return std::nullopt;
        request.body = buffer.substr(end + 4, length);
        return request;
    }

    int _listen = -1;
    int _port = 0;
    std::vector<std::pair<int, std::string>> _pending;
};

// Starts `args` with `env`, no input and both streams to `log`; in a process
// group of its own when `own_group`. Gives the process id, or -1.
pid_t spawn_logged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const fs::path& log, bool own_group) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Runs a program with our environment and `overrides` ("NAME=value") to its
// end, and gives its exit status (-1 when it could not run or was killed).
int run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
               const fs::path& log) {
    std::vector<std::string> env = overrides;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(overrides.begin(), overrides.end(),
                         [&](const std::string& x) { return x.starts_with(name); })) {
            env.push_back(entry);
        }
    }
    const pid_t pid = spawn_logged(args, env, log, false);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Chromium in a process group of its own, so that every process it starts
// goes with it.
class Browser {
public:
    Browser(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& log) {
        std::vector<std::string> argv{kChromium};
        argv.insert(argv.end(), args.begin(), args.end());
        _pid = spawn_logged(argv, env, log, true);
    }
    ~Browser() {
        if (_pid <= 0)
            return;
        ::kill(-_pid, SIGTERM);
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
    bool started() const { return _pid > 0; }

private:
    pid_t _pid = -1;
};

}  // namespace

TEST(NativeHostInChromium, ExtensionMessagesReachTheAppAndRepliesComeBack) {
    if (::access(kChromium, X_OK) != 0)
        GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
    testkit::TempDir tmp{testkit::short_path};
    const fs::path home = tmp / "home";
    const std::string data_dir = (tmp / "data").string();
    fs::path socket;
    {
        testkit::ScopedEnv data("TESSARO_DATA_DIR", data_dir.c_str());
        socket = ipc_path::socket_path();
    }

    StepServer steps;
    const fs::path extension = tmp / "extension";
    fs::create_directories(extension);
    fs::copy_file(fs::path(TESSARO_TEST_EXTENSION_DIR) / "manifest.json",
                  extension / "manifest.json");
    std::string script = read_file(fs::path(TESSARO_TEST_EXTENSION_DIR) / "background.js");
    script.replace(script.find("__PORT__"), 8, std::to_string(steps.port()));
    write_file(extension / "background.js", script);

    // The manifests come from `tessaro install-native-host`, which writes the
    // user's browser folders under the HOME it is given: Chromium's among
    // them, for the default profile of that home (the test's one).
    const fs::path profile = home / ".config" / "chromium";
    const char* binDir = std::getenv("TESSARO_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "run through ctest, which sets TESSARO_BIN_DIR";
    const fs::path bin = binDir;
    const int installed = run_to_end(
        {(bin / "tessaro").string(), "install-native-host", "--extension-id", kExtensionId},
        {"HOME=" + home.string()}, tmp / "install.log");
    ASSERT_EQ(installed, 0) << read_file(tmp / "install.log");
    const json manifest =
        json::parse(read_file(profile / "NativeMessagingHosts" / "local.tessaro.host.json"));
    EXPECT_EQ(manifest["path"], (bin / "tessaro-native-host").string());
    EXPECT_EQ(manifest["allowed_origins"],
              json::array({std::string("chrome-extension://") + kExtensionId + "/"}));

    // The browser's environment reaches the host: the instance is chosen by
    // TESSARO_DATA_DIR, and the caller check stays on.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("TESSARO_VERIFY_CALLER=") || entry.starts_with("HOME=") ||
            entry.starts_with("TESSARO_DATA_DIR=") || entry.starts_with("XDG_")) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("TESSARO_DATA_DIR=" + data_dir);

    const fs::path log = tmp / "chromium.log";
    Browser browser({"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile.string(),
                     "--load-extension=" + extension.string(), "about:blank"},
                    env, log);
    ASSERT_TRUE(browser.started());

    // Runs one step in the extension and gives what it reported.
    const auto run_step = [&](const json& step) -> json {
        const auto ask = steps.next(180s);
        if (!ask) {
            ADD_FAILURE() << "the extension never asked for a step; browser log:\n"
                          << read_file(log);
            return nullptr;
        }
        EXPECT_EQ(ask->path, "/next");
        StepServer::respond(*ask, step.dump());
        if (step["action"] == "done")
            return nullptr;
        const auto result = steps.next(120s);
        if (!result) {
            ADD_FAILURE() << "no result for " << step.dump() << "; browser log:\n"
                          << read_file(log);
            return nullptr;
        }
        StepServer::respond(*result, "{}");
        return json::parse(result->body);
    };

    // The application is down: the host answers on a long-lived port itself.
    const json down = run_step({{"action", "port"}, {"message", {{"id", "w1"}, {"type", "ping"}}}});
    EXPECT_EQ(down,
              json({{"reply", {{"id", "w1"}, {"ok", false}, {"error", "vault_unavailable"}}}}));

    // The application comes up: the same host process relays the next message.
    auto app = std::make_optional<fake_ipc::FakeSocketServer>(socket);
    app->script("ping", {FakeReply::ok({{"pong", "one"}}), FakeReply::ok({{"pong", "two"}})});
    const json up = run_step({{"action", "port"}, {"message", {{"id", "w2"}, {"type", "ping"}}}});
    EXPECT_EQ(up, json({{"reply", {{"id", "w2"}, {"ok", true}, {"data", {{"pong", "one"}}}}}}));

    // A one-off message starts a host of its own, connected from the start.
    const json once = run_step({{"action", "send"}, {"message", {{"id", "s1"}, {"type", "ping"}}}});
    EXPECT_EQ(once, json({{"reply", {{"id", "s1"}, {"ok", true}, {"data", {{"pong", "two"}}}}}}));
    // What reached the application is what the extension sent.
    const auto requests = app->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json, json({{"id", "w2"}, {"type", "ping"}}));
    EXPECT_EQ(requests[1].json, json({{"id", "s1"}, {"type", "ping"}}));
    app.reset();

#ifdef TESSARO_TEST_HOOKS
    // The real core in the application's place answers the same way.
    {
        harness_test::HarnessProcess core({"--seed", "0"}, data_dir);
        ASSERT_TRUE(core.ready());
        const json logins = run_step(
            {{"action", "send"},
             {"message",
              {{"id", "h1"}, {"type", "browser_logins"}, {"origin", "https://github.com/login"}}}});
        EXPECT_EQ(logins, json({{"reply",
                                 {{"id", "h1"},
                                  {"ok", true},
                                  {"data",
                                   {{"origin", "https://github.com"},
                                    {"site", "github.com"},
                                    {"logins",
                                     {{{"item_id", logins["reply"]["data"]["logins"][0]["item_id"]},
                                       {"title", "GitHub"},
                                       {"username", "octo"}}}}}}}}}))
            << logins.dump();
    }
#endif
    run_step({{"action", "done"}});

    // Chromium was accepted as the parent by the real check.
    const std::string browser_log = read_file(log);
    EXPECT_EQ(browser_log.find("parent verify"), std::string::npos) << browser_log;
    // The host's log is the browser's standard error: the long-lived one
    // logged its upgrade, and no host logged a verdict.
    const std::string upgraded =
        "[tessaro-native-host] app socket back \xE2\x80\x94 upgrading to pump\n";
    const auto at = browser_log.find(upgraded);
    EXPECT_NE(at, std::string::npos) << browser_log;
    EXPECT_EQ(browser_log.find(upgraded, at + 1), std::string::npos);
}
