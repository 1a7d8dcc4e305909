// The browser side: extensions announcing themselves, the active-tab
// question, queued fills, login offers, and AI fills that open a page (the
// matching of sites itself: vault_core/vault_access/tests/site_match_test.cpp).

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

#include "testing/fake_socket_server/test_support.h"
#include "testing/programs/native_host_process.h"
#include "testing/programs/test_programs.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/common/core_error.h"
#include "vault_core/native/private_file.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/native/tests/native_test_support.h"

namespace core::native::testing {
namespace {

using namespace ipc::kinds;

class BrowserTest : public NativeServerTest {
protected:
    void SetUp() override {
        access->logins = {{"i-gh", "GitHub", "alice", "gh-pass", {"https://github.com/login"}},
                          {"i-uk", "Shop", "bob", "uk-pass", {"www.example.co.uk"}},
                          {"i-alice", "Alice pages", "a", "a-pass", {"https://alice.github.io"}}};
        NativeServerTest::SetUp();
    }

    // An extension on a connection of its own; returns the hello reply.
    nlohmann::json hello(RawClient& c, const std::string& browser) {
        c.send(nlohmann::json{{"id", "b1"}, {"type", "browser_hello"}, {"browser", browser}});
        auto reply = *c.readJson();
        // A connection handles its frames in order and is announced right
        // after the hello reply: once a second frame is answered, pushes reach it.
        c.send(
            nlohmann::json{{"type", "browser_active_tab"}, {"query_id", 0}, {"origin", nullptr}});
        c.readJson();
        return reply;
    }
    nlohmann::json take(const std::string& origin) {
        RawClient c(socketPath());
        c.send(nlohmann::json{{"type", "browser_take_fill"}, {"origin", origin}});
        return *c.readJson();
    }
};

TEST_F(BrowserTest, AnnouncingNeedsNoTokenAndTellsTheLockState) {
    RawClient c(socketPath());
    const auto reply = hello(c, "Chrome");
    EXPECT_EQ(reply, (nlohmann::json{{"id", "b1"},
                                     {"ok", true},
                                     {"data", {{"protocol_version", 1}, {"unlocked", true}}}}));
    lock();
    // Lock changes are pushed to announced extensions.
    const auto pushed = c.readJson();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, (nlohmann::json{{"type", "lock_state"}, {"unlocked", false}}));
}

TEST_F(BrowserTest, TheActiveTabComesFromTheNamedBrowser) {
    RawClient chrome(socketPath());
    RawClient firefox(socketPath());
    hello(chrome, "chrome");
    hello(firefox, "firefox");

    auto origin = std::async(std::launch::async,
                             [&] { return service->requestActiveTabOrigin("chrome", 10'000); });
    const auto query = chrome.readJson();
    ASSERT_TRUE(query);
    EXPECT_EQ((*query)["type"], "active_tab_query");
    chrome.send(nlohmann::json{{"type", "browser_active_tab"},
                               {"query_id", (*query)["query_id"]},
                               {"origin", "https://GitHub.com/settings"}});
    EXPECT_EQ(chrome.readJson()->value("ok", false), true);
    EXPECT_EQ(origin.get(), "https://github.com");

    // No extension of that browser: nothing, at once.
    EXPECT_EQ(service->requestActiveTabOrigin("safari", 10'000), std::nullopt);
}

TEST_F(BrowserTest, AnExtensionThatDoesNotAnswerGivesNothingInTime) {
    auto chrome = std::make_unique<RawClient>(socketPath());
    hello(*chrome, "chrome");
    EXPECT_EQ(service->requestActiveTabOrigin(std::nullopt, 50), std::nullopt);
    ASSERT_TRUE(chrome->readJson());  // the query it left unanswered

    // An extension that goes away ends the wait at once.
    auto origin = std::async(std::launch::async,
                             [&] { return service->requestActiveTabOrigin("chrome", 60'000); });
    ASSERT_TRUE(chrome->readJson());
    chrome.reset();
    EXPECT_EQ(origin.get(), std::nullopt);
}

TEST_F(BrowserTest, AQueuedFillGoesOnceToAPageOfItsSiteWithinItsMinute) {
    RawClient ext(socketPath());
    hello(ext, "chrome");

    const std::string id =
        service->enqueueAutofill("i-uk", "https://www.example.co.uk/login", "password");
    const auto notice = ext.readJson();
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["type"], "fill_ready");
    EXPECT_EQ((*notice)["fill_id"].get<uint64_t>(), std::stoull(id));
    EXPECT_EQ((*notice)["origin"], "https://www.example.co.uk");

    EXPECT_EQ(take("https://other.co.uk")["data"]["fill"], nullptr);
    EXPECT_EQ(take("http://www.example.co.uk")["data"]["fill"], nullptr);  // no downgrade
    const auto fill = take("https://accounts.example.co.uk/")["data"]["fill"];
    EXPECT_EQ(fill["item_id"], "i-uk");
    EXPECT_EQ(fill["field"], "password");
    EXPECT_EQ(fill["password"], "uk-pass");
    EXPECT_EQ(fill["username"], nullptr);  // only the field asked for
    EXPECT_EQ(take("https://www.example.co.uk")["data"]["fill"], nullptr);  // once

    service->enqueueAutofill("i-gh", "https://github.com", std::nullopt);
    clock.advance(60'000);
    EXPECT_EQ(take("https://github.com")["data"]["fill"], nullptr);  // expired

    service->enqueueAutofill("i-gh", "https://github.com", "all");
    const auto all = take("https://github.com")["data"]["fill"];
    EXPECT_EQ(all["username"], "alice");
    EXPECT_EQ(all["password"], "gh-pass");
}

TEST_F(BrowserTest, FillsNeedAnUnlockedVaultAndAWebOrigin) {
    const auto kindOf = [&](const std::string& origin, std::optional<std::string> field) {
        try {
            service->enqueueAutofill("i-gh", origin, field);
        } catch (const CoreError& e) {
            return std::optional(e.kind());
        }
        return std::optional<CoreError::Kind>();
    };
    EXPECT_EQ(kindOf("javascript:alert(1)", std::nullopt), CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf("https://github.com", "notes"), CoreError::Kind::invalidInput);
    EXPECT_EQ(kindOf("https://github.com", "username"), std::nullopt);
    lock();
    EXPECT_EQ(kindOf("https://github.com", "all"), CoreError::Kind::notUnlocked);
    // Locking dropped the fill queued before.
    unlock();
    EXPECT_EQ(take("https://github.com")["data"]["fill"], nullptr);
    lock();
    EXPECT_EQ(take("https://github.com").value("error", ""), "vault_locked");
}

TEST_F(BrowserTest, ALoginListStaysWithinWhatABridgeCarriesAndSaysWhatItLeftOut) {
    access->logins.clear();
    for (int i = 0; i < 11; ++i) {
        access->logins.push_back({"big-" + std::to_string(i),
                                  "Big " + std::to_string(i),
                                  std::string(std::size_t{100} * 1024, 'u'),
                                  "p",
                                  {"https://github.com"}});
    }
    RawClient c(socketPath());
    c.send(nlohmann::json{{"type", "browser_logins"}, {"origin", "https://github.com"}});
    const auto body = c.read();
    ASSERT_TRUE(body);
    EXPECT_LE(body->size(), ipc::frame::kMaxBridgeBody);
    const auto reply = nlohmann::json::parse(*body);
    ASSERT_EQ(reply["ok"], true);
    const size_t shown = reply["data"]["logins"].size();
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(shown + reply["data"].value("omitted", size_t{0}), 11u);
}

class SilentPeerTest : public BrowserTest {
protected:
    NativeOptions options() override {
        auto o = BrowserTest::options();
        o.maxQueuedPushBytes = 4096;
        return o;
    }
};

TEST_F(SilentPeerTest, PeersThatStopReadingAreDroppedAndHoldUpNothing) {
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<RawClient>(socketPath()));
        hello(*silent.back(), "chrome");
    }
    ASSERT_EQ(service->connectedBrowserCount(), 3u);
    // Far more pushes than the sockets and the queues hold; before, every
    // one of them waited seconds for each silent peer, holding the hub.
    auto pushes = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20'000; ++i)
            service->enqueueAutofill("i-gh", "https://github.com", "all");
        lock();
        unlock();
    });
    ASSERT_EQ(pushes.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "pushes stalled on peers that do not read";
    for (int i = 0; i < 1000 && service->connectedBrowserCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service->connectedBrowserCount(), 0u);
    // An extension that reads still gets what is pushed to it.
    RawClient reader(socketPath());
    hello(reader, "chrome");
    service->enqueueAutofill("i-gh", "https://github.com", "all");
    const auto notice = reader.readJson();
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["type"], "fill_ready");
    EXPECT_TRUE(call<ipc::StatusReply>(ipc::kinds::GetStatus{}).ok());
}

class SlowReaderTest : public BrowserTest {
protected:
    NativeOptions options() override {
        auto o = BrowserTest::options();
        o.maxQueuedPushBytes = size_t{1} << 20;
        return o;
    }
};

TEST_F(SlowReaderTest, PushesBeyondWhatTheSocketHoldsReachAReaderThatComesBackInOrder) {
    // Twice, so the second extension is likely served by the thread that
    // served the first one and its pushes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RawClient c(socketPath());
        hello(c, "chrome");
        // Far more than the socket takes while nobody reads: the rest waits
        // in the connection's queue until the extension reads again.
        std::vector<uint64_t> ids;
        ids.reserve(4000);
        for (int i = 0; i < 4000; ++i)
            ids.push_back(
                std::stoull(service->enqueueAutofill("i-gh", "https://github.com", "all")));
        for (const uint64_t id : ids) {
            const auto notice = c.readJson();
            ASSERT_TRUE(notice);
            ASSERT_EQ((*notice)["fill_id"], id);
        }
    }
}

// Browser requests carry no token: who may announce, answer tab questions
// and take fills is decided by the peer's executable, with the real check.
class BridgePeerTest : public BrowserTest {
protected:
    void SetUp() override {
        ::unsetenv("TESSARO_VERIFY_CALLER");
        BrowserTest::SetUp();
    }
    NativeOptions options() override {
        auto o = BrowserTest::options();
        o.browserBridgePrograms = programs;
        o.bridgeParents = browsers;
        return o;
    }
    // Announces from a process of its own, a root-owned interpreter (started
    // by a browser unless `byBrowser` is false); the hello reply and the push
    // that followed (or "-").
    nlohmann::json helloFromInterpreter(bool byBrowser = true) {
        const std::string script = R"(
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.settimeout(10)
def send(o):
    b = json.dumps(o).encode(); s.sendall(struct.pack('<I', len(b)) + b)
def read(reply):
    while True:
        n = b''
        while len(n) < 4: n += s.recv(4 - len(n))
        n = struct.unpack('<I', n)[0]; b = b''
        while len(b) < n: b += s.recv(n - len(b))
        o = json.loads(b)
        if ('ok' in o) == reply: return o
send({'id': 'h', 'type': 'browser_hello', 'browser': 'chrome'})
hello = read(True)
print(json.dumps(hello)); sys.stdout.flush()
print(json.dumps(read(False)) if hello.get('ok') else '"-"'); sys.stdout.flush()
send({'type': 'browser_take_fill', 'origin': 'https://github.com'})
print(json.dumps(read(True))); sys.stdout.flush()
)";
        std::vector<std::string> argv{kInterpreter, "-c", script, socketPath().string()};
        if (byBrowser)
            argv.insert(argv.begin(), {kInterpreter, "-c", kBrowser});
        child = std::make_unique<ipc_test::Child>(argv);
        return nlohmann::json::parse(child->read_line(), nullptr, false);
    }
    static constexpr const char* kInterpreter = "/usr/bin/python3";
    // Stands in for a browser (the interpreter is listed as one in these
    // tests): starts the program of its arguments on its own standard streams,
    // with each CHILD_<name> variable given to that program as <name>.
    static constexpr const char* kBrowser = R"(
import os, subprocess, sys
env = {k[6:] if k.startswith('CHILD_') else k: v for k, v in os.environ.items()}
sys.exit(subprocess.call(sys.argv[1:], env=env))
)";
    static std::string interpreterName() {
        return std::filesystem::canonical(kInterpreter).filename().string();
    }
    std::vector<std::string> programs = {"tessaro-native-host", "tessaro"};
    // The interpreter, listed as a browser.
    codesign::AllowList browsers = [] {
        codesign::AllowList list = codesign::system_allow_list();
        list[std::string(codesign::kChromeRequirement)].push_back(
            std::filesystem::canonical(kInterpreter).string());
        return list;
    }();
    std::unique_ptr<ipc_test::Child> child;
};

TEST_F(BridgePeerTest, AProgramThatIsNoBridgeNeitherAnnouncesNorAnswersNorTakesFills) {
    RawClient fake(socketPath());  // this test program: built by the user
    fake.send(nlohmann::json{{"id", "b1"}, {"type", "browser_hello"}, {"browser", "chrome"}});
    EXPECT_EQ(fake.readJson()->value("error", ""), codes::kNotABridge);
    EXPECT_EQ(service->connectedBrowserCount(), 0u);

    // A root-owned program, but not one of ours.
    EXPECT_EQ(helloFromInterpreter().value("error", ""), codes::kNotABridge);
    EXPECT_EQ(child->read_line(), "\"-\"");

    service->enqueueAutofill("i-gh", "https://github.com", "all");
    EXPECT_EQ(nlohmann::json::parse(child->read_line()).value("error", ""), codes::kNotABridge);
    const auto taken = take("https://github.com");
    EXPECT_EQ(taken.value("error", ""), codes::kNotABridge);
    EXPECT_EQ(taken.dump().find("gh-pass"), std::string::npos);
    fake.send(nlohmann::json{{"type", "browser_active_tab"}, {"query_id", 1}, {"origin", "x"}});
    EXPECT_EQ(fake.readJson()->value("error", ""), codes::kNotABridge);
}

class TrustedBridgeTest : public BridgePeerTest {
protected:
    void SetUp() override {
        // Stands in for an installed bridge: root-owned, named on the list.
        programs = {interpreterName()};
        BridgePeerTest::SetUp();
    }
};

TEST_F(TrustedBridgeTest, AnInstalledBridgeNotStartedByABrowserSpeaksForNone) {
    service->enqueueAutofill("i-gh", "https://github.com", "all");
    EXPECT_EQ(helloFromInterpreter(false).value("error", ""), codes::kNotABridge);
    EXPECT_EQ(child->read_line(), "\"-\"");
    const auto taken = nlohmann::json::parse(child->read_line());
    EXPECT_EQ(taken.value("error", ""), codes::kNotABridge);
    EXPECT_EQ(taken.dump().find("gh-pass"), std::string::npos);
    EXPECT_EQ(service->connectedBrowserCount(), 0u);
}

TEST_F(TrustedBridgeTest, AnInstalledBridgeAnnouncesAndTakesItsFill) {
    std::thread queue([&] {
        while (service->connectedBrowserCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service->enqueueAutofill("i-gh", "https://github.com", "all");
    });
    const auto hello = helloFromInterpreter();
    queue.join();
    EXPECT_EQ(hello["ok"], true) << hello.dump();
    EXPECT_EQ(nlohmann::json::parse(child->read_line())["type"], "fill_ready");
    EXPECT_EQ(nlohmann::json::parse(child->read_line())["data"]["fill"]["password"], "gh-pass");
}

// The genuine host, started by a browser (the interpreter, listed as one), on
// the socket of the instance its environment names.
class GenuineHostTest : public BridgePeerTest {
protected:
    void SetUp() override {
        programs = {"tessaro-native-host", interpreterName()};
        testkit::ScopedEnv data("TESSARO_DATA_DIR", dataDir.c_str());
        hostPaths = ipc_path::resolve(ipc_path::instance_from_env());
        BridgePeerTest::SetUp();
    }
    NativeOptions options() override {
        auto o = BridgePeerTest::options();
        o.paths = hostPaths;
        return o;
    }
    std::filesystem::path socketPath() const override { return hostPaths.socket; }
    std::filesystem::path tokenPath() const override { return hostPaths.token; }

    // `program` (the host unless told) started by the browser; `env` for the
    // browser, CHILD_<name> for the program.
    std::unique_ptr<native_host_test::HostProcess> startByBrowser(
        std::map<std::string, std::optional<std::string>> env,
        const std::vector<std::string>& program = {}) {
        env["TESSARO_DATA_DIR"] = dataDir;
        std::vector<std::string> args{"-c", kBrowser};
        if (program.empty())
            args.push_back(tessaro_test::builtProgram("tessaro-native-host"));
        args.insert(args.end(), program.begin(), program.end());
        auto host = std::make_unique<native_host_test::HostProcess>(kInterpreter, args, env);
        EXPECT_TRUE(host->started());
        return host;
    }
    // The next reply the host relays (pushes are passed over).
    static nlohmann::json reply(native_host_test::HostProcess& host) {
        while (const auto body = host.read_frame()) {
            auto message = nlohmann::json::parse(*body, nullptr, false);
            if (message.contains("ok"))
                return message;
        }
        return nullptr;
    }
    // The program the browser started.
    static pid_t startedBy(pid_t browser) {
        const std::string children =
            "/proc/" + std::to_string(browser) + "/task/" + std::to_string(browser) + "/children";
        for (int i = 0; i < 2000; ++i) {
            pid_t pid = 0;
            if (std::ifstream(children) >> pid)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    testkit::TempDir home{testkit::short_path};
    std::string dataDir = (home / "data").string();
    ipc_path::IpcPaths hostPaths;
};

TEST_F(GenuineHostTest, AHostStartedByABrowserTakesItsFillButNotOnceTraced) {
#ifndef TESSARO_TEST_HOOKS
    GTEST_SKIP() << "the host's own parent check can be switched off only in a test-hooks build";
#endif
    // The host's own check would want a system browser; the socket's check stays on.
    auto host = startByBrowser({{"TESSARO_VERIFY_CALLER", "0"}});
    ASSERT_TRUE(host->send_frame(R"({"id":"h","type":"browser_hello","browser":"chrome"})"));
    EXPECT_EQ(reply(*host)["ok"], true);
    service->enqueueAutofill("i-gh", "https://github.com", "all");
    ASSERT_TRUE(host->send_frame(
        R"({"id":"t1","type":"browser_take_fill","origin":"https://github.com"})"));
    EXPECT_EQ(reply(*host)["data"]["fill"]["password"], "gh-pass");

    // A debugger takes the host over while it is connected.
    const pid_t bridge = startedBy(host->pid());
    ASSERT_GT(bridge, 0);
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, bridge, nullptr, nullptr), 0) << std::strerror(errno);
    service->enqueueAutofill("i-gh", "https://github.com", "all");
    ASSERT_TRUE(host->send_frame(
        R"({"id":"t2","type":"browser_take_fill","origin":"https://github.com"})"));
    const auto refused = reply(*host);
    EXPECT_EQ(refused.value("error", ""), codes::kNotABridge) << refused.dump();
    EXPECT_EQ(refused.dump().find("gh-pass"), std::string::npos);

    int status = 0;
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, bridge, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::waitpid(bridge, &status, __WALL), bridge);
    EXPECT_EQ(::ptrace(PTRACE_DETACH, bridge, nullptr, nullptr), 0) << std::strerror(errno);
}

TEST_F(GenuineHostTest, ALibraryPreloadedIntoTheHostNeverRuns) {
#ifdef TESSARO_SHARED_LIBC
    GTEST_SKIP() << "a sanitizer build links the host dynamically";
#endif
    const auto answer = home / "probe-answer";
    const std::map<std::string, std::optional<std::string>> probe = {
        {"CHILD_LD_PRELOAD", TESSARO_PRELOAD_PROBE},
        {"TESSARO_PROBE_SOCKET", socketPath().string()},
        {"TESSARO_PROBE_OUT", answer.string()},
        {"TESSARO_VERIFY_CALLER", "0"}};

    // In a dynamically linked program named as a bridge and started by the
    // browser, the library is taken for the browser.
    auto standIn = startByBrowser(probe, {kInterpreter, "-c", "pass"});
    EXPECT_EQ(standIn->wait_exit(), 0);
    const auto taken =
        nlohmann::json::parse(readFileIfPresent(answer).value_or(""), nullptr, false);
    EXPECT_EQ(taken.value("ok", false), true) << taken.dump();
    std::filesystem::remove(answer);

    // The genuine host: nothing of the library runs, and the host refuses to.
    auto host = startByBrowser(probe);
    ASSERT_TRUE(host->send_frame(R"({"id":"h","type":"browser_hello","browser":"chrome"})"));
    EXPECT_EQ(host->wait_exit(), 1);
    EXPECT_EQ(host->error_output(),
              "[tessaro-native-host] rejecting: loader variable LD_PRELOAD is set\n");
    EXPECT_FALSE(std::filesystem::exists(answer)) << readFileIfPresent(answer).value_or("");
    EXPECT_EQ(service->connectedBrowserCount(), 0u);
}

TEST_F(BrowserTest, LoginsOfferedForASiteCarryNoSecret) {
    RawClient c(socketPath());
    c.send(nlohmann::json{
        {"id", "q"}, {"type", "browser_logins"}, {"origin", "https://bob.github.io"}});
    EXPECT_EQ((*c.readJson())["data"]["logins"], nlohmann::json::array());
    c.send(nlohmann::json{
        {"id", "q"}, {"type", "browser_logins"}, {"origin", "https://alice.github.io/x"}});
    const auto reply = *c.readJson();
    EXPECT_EQ(
        reply["data"],
        (nlohmann::json{
            {"origin", "https://alice.github.io"},
            {"site", "alice.github.io"},
            {"logins", {{{"item_id", "i-alice"}, {"title", "Alice pages"}, {"username", "a"}}}}}));
    c.send(nlohmann::json{{"type", "browser_logins"}, {"origin", "file:///x"}});
    EXPECT_EQ(c.readJson()->value("ok", true), false);
}

class AiFillTest : public BrowserTest {
protected:
    NativeOptions options() override {
        auto o = BrowserTest::options();
        // Records the page it was asked to open instead of starting a browser.
        o.openUrlCommand = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"", opened().string()};
        return o;
    }
    std::filesystem::path opened() const { return sockets.path() / "opened"; }
    std::string openedUrl() const {
        for (int i = 0; i < 2000; ++i) {
            if (auto text = readFileIfPresent(opened()); text && !text->empty())
                return *text;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }
};

TEST_F(AiFillTest, AnAiFillOpensTheItemsOwnPageAndQueuesTheFill) {
    auto r = call<ipc::FillLoginReply>(AiFillLogin{"GitHub"}, ipc::ClientTag::Mcp);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().item_id, "i-gh");
    EXPECT_EQ(r.value().url, "https://github.com/login");
    EXPECT_TRUE(r.value().queued);
    EXPECT_FALSE(r.value().note.empty());  // no extension is connected
    EXPECT_EQ(openedUrl(), "https://github.com/login");
    EXPECT_EQ(take("https://github.com")["data"]["fill"]["password"], "gh-pass");
}

TEST_F(AiFillTest, AnAiFillNeverTakesALoginToAnotherSite) {
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"GitHub", "https://github.com.evil.test/"},
                                           ipc::ClientTag::Mcp)
                  .rfind("url_mismatch:", 0),
              0u);
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"GitHub", "javascript:alert(1)"},
                                           ipc::ClientTag::Mcp),
              "invalid input: url must be an http or https address");
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"Nope"}, ipc::ClientTag::Mcp), "not_found");
    EXPECT_EQ(take("https://evil.test")["data"]["fill"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(opened()));

    auto same = call<ipc::FillLoginReply>(AiFillLogin{"GitHub", "https://gist.github.com/x"},
                                          ipc::ClientTag::Mcp);
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(same.value().url, "https://gist.github.com/x");
}

class AiFillWithoutOpenerTest : public BrowserTest {
protected:
    NativeOptions options() override {
        auto o = BrowserTest::options();
        o.openUrlCommand = {(sockets.path() / "no-such-opener").string()};
        return o;
    }
};

TEST_F(AiFillWithoutOpenerTest, APageThatCannotBeOpenedLeavesNoFillBehind) {
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"GitHub"}, ipc::ClientTag::Mcp)
                  .rfind("internal error: could not start", 0),
              0u);
    EXPECT_EQ(take("https://github.com")["data"]["fill"], nullptr);
}

}  // namespace
}  // namespace core::native::testing
