// tessaro-native-host as a browser runs it: a real process on pipes, against
// the fake application socket server at the socket path of its instance.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "ipc_path/ipc_path.h"
#include "socket_protocol/frame.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/programs/native_host_process.h"
#include "testing/programs/test_programs.h"
#include "testing/temp_dir/temp_dir.h"

using fake_ipc::FakeReply;
using fake_ipc::FakeSocketServer;
// The largest body relayed in either direction. The log lines expected below spell it out as
// 1048576 bytes.
constexpr std::size_t kMaxFrame = ipc::frame::kMaxBridgeBody;
using native_host_test::frame;
using native_host_test::HostProcess;
using native_host_test::length_only;
using namespace std::chrono_literals;

namespace {

// Expected log lines are put together from this prefix, because most tests compare the host's
// whole standard error and not just a part of it.
constexpr const char* kPrefix = "[tessaro-native-host] ";
// Logged at the start of a run with the check off, ahead of other lines. Finding it shows that the
// check really was skipped and did not merely succeed.
const std::string kSkippedLine = std::string(kPrefix) + "parent verify: caller verification off\n";

using tessaro_test::builtProgram;

// Gives each test its own data folder and the socket path that belongs to it, so the fake server
// and the host meet at one socket. GoogleTest builds a new fixture for each test, so no path is
// carried over from one to the next.
class NativeHostTest : public ::testing::Test {
protected:
    // The socket path is worked out in this process with the variable set to the same folder that
    // start() hands to the host. With different folders the two sides would look for each other at
    // different sockets.
    void SetUp() override {
        data_dir = (dir / "data").string();
        testkit::ScopedEnv data("TESSARO_DATA_DIR", data_dir.c_str());
        socket = ipc_path::socket_path();
    }

    // The host with its caller check switched off, as only a test-hooks
    // build allows, and with the arguments a browser passes.
    std::unique_ptr<HostProcess> start(const char* verify = "0",
                                       const std::string& program = "tessaro-native-host") {
        // A null verify stands for leaving the variable unset, which is a case of its own beside
        // the empty string.
        std::map<std::string, std::optional<std::string>> env{
            {"TESSARO_DATA_DIR", data_dir},
            {"TESSARO_VERIFY_CALLER", verify ? std::optional<std::string>(verify) : std::nullopt}};
        auto host = std::make_unique<HostProcess>(
            builtProgram(program),
            std::vector<std::string>{"chrome-extension://abc/", "--parent-window=0"}, env);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_TRUE(host->started());
        return host;
    }

    // A socket file that exists but that nobody listens on.
    void leave_stale_socket() {
        // No server may have made the folder yet, and bind() does not create missing folders.
        std::filesystem::create_directories(socket.parent_path());
        // bind() makes the socket file, and without a listen() a connection to it is refused.
        // Closing the descriptor leaves the file in place, as an application that died without
        // tidying up would.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket.c_str());
        ::unlink(socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    // A Unix socket address holds 108 bytes of path on Linux, so the folder that the socket path
    // starts with has to be short.
    testkit::TempDir dir{testkit::short_path};
    std::string data_dir;
    std::filesystem::path socket;
};

#ifndef TESSARO_TEST_HOOKS
// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave only the helper and the test would go on.
#define REQUIRE_TEST_HOOKS() \
    GTEST_SKIP() << "the caller check can be switched off only in a test-hooks build"
#else
#define REQUIRE_TEST_HOOKS() (void)0
#endif

}  // namespace

// Each body waits for its reply before the next one is sent, so a reply can be matched to its
// request although frames carry no number of their own.
TEST_F(NativeHostTest, RelaysFramesBothWaysByteForByte) {
    REQUIRE_TEST_HOOKS();
    FakeSocketServer server(socket);
    const std::string big(kMaxFrame, 'b');
    // The answer depends on the body. "two" gets two frames for one request, a body of the full
    // limit gets one just as large, and an empty body gets an empty one. The echo prefix on the
    // others shows that the reply came from the server and not from the host.
    server.set_handler([&](const fake_ipc::LoggedRequest& r) -> std::optional<FakeReply> {
        if (r.body == "two")
            return FakeReply::bytes(frame("first") + frame("second"));
        if (r.body.size() == kMaxFrame)
            return FakeReply::body(std::string(kMaxFrame, 'r'));
        if (r.body.empty())
            return FakeReply::body("");
        return FakeReply::body("echo:" + r.body);
    });
    auto host = start();

    // The explicit length 11 keeps the body that begins with a null byte, where a plain C string
    // would end at once: 2 raw bytes and the 9 of " not json".
    const std::vector<std::string> bodies = {
        R"({"id":"r1","type":"fill","url":"https://a.example/"})",
        "",                                    // zero length, relayed as it is
        std::string("\x00\xff not json", 11),  // never parsed
        " {\"id\" : \"spaced\" }\n",
        big,  // exactly the limit
    };
    for (const auto& body : bodies) {
        ASSERT_TRUE(host->send_frame(body));
        const auto reply = host->read_frame();
        ASSERT_TRUE(reply);
        // The full-size and the empty body are told apart first, since the server answers them
        // without the echo prefix.
        if (body.size() == kMaxFrame) {
            EXPECT_EQ(*reply, std::string(kMaxFrame, 'r'));
        } else if (body.empty()) {
            EXPECT_EQ(*reply, "");
        } else {
            EXPECT_EQ(*reply, "echo:" + body);
        }
    }
    // Frames from the application are relayed whether they answer anything or not.
    ASSERT_TRUE(host->send_frame("two"));
    EXPECT_EQ(host->read_frame(), "first");
    EXPECT_EQ(host->read_frame(), "second");
    // ...and its closing the connection ends the host.
    EXPECT_EQ(host->wait_exit(), 0);

    const auto requests = server.requests();
    // The one request beyond the table is the "two" frame.
    ASSERT_EQ(requests.size(), bodies.size() + 1);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(requests[i].body, bodies[i]) << i;
    EXPECT_EQ(host->error_output(), kSkippedLine);  // relaying itself logs nothing
}

// Each case relays a good frame first, so the host is already relaying when the bad one comes. A
// bad frame from either side ends the host with exit code 0 and a logged reason; the code alone
// does not tell it from a normal end.
TEST_F(NativeHostTest, OversizedAndShortFramesEndTheRelayWithTheReasonLogged) {
    REQUIRE_TEST_HOOKS();
    struct Case {
        std::string name;
        std::string from_browser;  // sent after one good frame
        std::optional<FakeReply> app_reply;
        std::string log;  // the start of the line that says why it stopped
    };
    // A frame is cut short by announcing more than is delivered: length_only(10) + "abc" promises
    // 10 bytes and brings 3. The other cases announce kMaxFrame + 1, which is 1048577 and so one
    // byte over the limit.
    const Case cases[] = {
        {"browser frame over the limit", length_only(kMaxFrame + 1) + "xyz", std::nullopt,
         "browser message too large: 1048577 bytes (at most 1048576)"},
        {"browser frame cut short", length_only(10) + "abc", std::nullopt,
         "browser message cut short: "},
        {"application frame over the limit", frame("go"),
         FakeReply::frame_header(kMaxFrame + 1, "x"),
         "app message too large: 1048577 bytes (at most 1048576)"},
        {"application frame cut short", frame("go"), FakeReply::frame_header(10, "abc"),
         "app message cut short: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocketServer server(socket);
        server.script("", {FakeReply::body("ok")});
        if (c.app_reply)
            server.set_handler([&](const fake_ipc::LoggedRequest& r) {
                // For "hello" the handler gives no reply of its own, and the "ok" expected below
                // comes from the script.
                return r.body == "go" ? c.app_reply : std::nullopt;
            });
        auto host = start();
        ASSERT_TRUE(host->send_frame("hello"));
        EXPECT_EQ(host->read_frame(), "ok");
        ASSERT_TRUE(host->send(c.from_browser));
        // Closing the input is what makes 3 of 10 bytes a frame cut short; while the pipe is open,
        // the rest could still come.
        if (!c.app_reply)
            host->close_stdin();  // else the application ends it
        EXPECT_EQ(host->wait_exit(), 0);
        EXPECT_EQ(host->rest_of_output(), "");  // nothing of the bad frame reaches the browser
        // Searching backwards from position 0 finds the text only at the very start, so this is a
        // prefix test. The end of the line is left open, since the lines about short frames go on
        // after the expected part.
        EXPECT_EQ(host->error_output().rfind(kSkippedLine + kPrefix + c.log, 0), 0u)
            << host->error_output();
        // A bad browser frame is not passed on, so the server sees only "hello". A bad reply comes
        // after "go" was relayed, which makes 2 requests.
        const std::size_t relayed = c.app_reply ? 2 : 1;
        EXPECT_TRUE(server.wait_for_requests(relayed, std::chrono::seconds(10)));
        EXPECT_EQ(server.request_count(), relayed);
    }
}

// Input that ends between two frames is a normal end: unlike an end inside a frame, it logs no
// reason.
TEST_F(NativeHostTest, EndOfBrowserInputWhileRelayingEndsQuietly) {
    REQUIRE_TEST_HOOKS();
    FakeSocketServer server(socket);
    server.script("ping", {FakeReply::ok({{"pong", true}})});
    auto host = start();
    ASSERT_TRUE(host->send_frame(R"({"id":"p","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"p","ok":true,"data":{"pong":true}})");
    host->close_stdin();
    EXPECT_EQ(host->wait_exit(), 0);
    EXPECT_EQ(host->error_output(), kSkippedLine);
}

// Takes one host through three states: no socket file, a file nobody listens on, and a running
// server. The order matters, because a host that has connected once does not go back to answering
// by itself; it ends when the server goes.
TEST_F(NativeHostTest, AnswersItselfWhileTheAppIsDownThenRelaysOnceItIsUp) {
    REQUIRE_TEST_HOOKS();
    auto host = start();
    struct Case {
        std::string body;
        std::string reply;
    };
    // An id that is no string, such as 7, comes back as null, and so does the id of a body that is
    // empty or no JSON. None of these bodies ends the host, which goes on to the next frame.
    const Case down[] = {
        {R"({"id":"a1","type":"ping"})", R"({"id":"a1","ok":false,"error":"vault_unavailable"})"},
        {R"({"id":7,"type":"ping"})", R"({"id":null,"ok":false,"error":"vault_unavailable"})"},
        {"not json", R"({"id":null,"ok":false,"error":"vault_unavailable"})"},
        {"", R"({"id":null,"ok":false,"error":"vault_unavailable"})"},
    };
    for (const auto& c : down) {
        ASSERT_TRUE(host->send_frame(c.body));
        EXPECT_EQ(host->read_frame(), c.reply) << c.body;
    }
    // A socket file with nobody listening is the same to the browser.
    leave_stale_socket();
    ASSERT_TRUE(host->send_frame(R"({"id":"a2"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"a2","ok":false,"error":"vault_unavailable"})");
    // The host is still running here, so its error output has not ended. The calls without an
    // argument come after wait_exit().
    EXPECT_EQ(host->error_output(0ms), kSkippedLine);  // failed attempts are not logged

    // The application starts: the next frame goes to it and gets its answer.
    auto server = std::make_unique<FakeSocketServer>(socket);
    // Two replies to the same type: the values 1 and 2 of n show that they reach the browser in
    // order.
    server->script("ping", {FakeReply::ok({{"n", 1}}), FakeReply::ok({{"n", 2}})});
    ASSERT_TRUE(host->send_frame(R"({"id":"a3","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"a3","ok":true,"data":{"n":1}})");
    ASSERT_TRUE(host->send_frame(R"({"id":"a4","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"a4","ok":true,"data":{"n":2}})");
    // Just a3 and a4 arrive. Frames the host answered by itself are not kept and sent on later.
    ASSERT_EQ(server->request_count(), 2u);
    EXPECT_EQ(server->requests()[0].body, R"({"id":"a3","type":"ping"})");

    // One connection for the rest of the host's life: the application going
    // away ends it.
    server.reset();
    EXPECT_EQ(host->wait_exit(), 0);
    EXPECT_EQ(host->error_output(),
              kSkippedLine + kPrefix + "app socket back \xE2\x80\x94 upgrading to pump\n");
}

// No server is started, so these inputs meet the host while it waits for the application. Here
// even an input that ends before any frame is logged, which is not so while relaying.
TEST_F(NativeHostTest, WaitingEndsWhenBrowserInputEndsOrIsTooLarge) {
    REQUIRE_TEST_HOOKS();
    struct Case {
        std::string input;
        std::string log;
    };
    // The input ends before the length, after 2 of its 4 bytes, and after 2 of 5 body bytes; all
    // three give the same line. The last length is the largest 32 bits can hold and has to be
    // logged as 4294967295, not as a negative number.
    const Case cases[] = {
        {"", "stdin closed: failed to fill whole buffer"},
        {std::string("\x01\x00", 2), "stdin closed: failed to fill whole buffer"},
        {length_only(5) + "ab", "stdin closed: failed to fill whole buffer"},
        {length_only(kMaxFrame + 1), "stdin closed: message too large: 1048577 bytes"},
        {length_only(0xffffffff), "stdin closed: message too large: 4294967295 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto host = start();
        ASSERT_TRUE(host->send(c.input));
        host->close_stdin();
        EXPECT_EQ(host->wait_exit(), 0);
        EXPECT_EQ(host->rest_of_output(), "");
        EXPECT_EQ(host->error_output(), kSkippedLine + kPrefix + c.log + "\n");
    }
}

// Sends the same two forged frames before and after the host has connected, since it handles
// frames differently in the two states. The refusal must keep the frame's own id, so that the
// extension can match it to its request.
TEST_F(NativeHostTest, BrowserFramesCannotCarryTheTokenOrAToolTag) {
    REQUIRE_TEST_HOOKS();
    const std::string forged_tag = R"({"id":"cli","type":"cli_get","selector":"bank"})";
    const std::string forged_token = R"({"id":"f2","token":"guess","type":"ping"})";
    const std::string id_reply = R"({"id":"cli","ok":false,"error":"forbidden_member:id"})";
    const std::string token_reply = R"({"id":"f2","ok":false,"error":"forbidden_member:token"})";

    // While the application is down the host refuses them without trying it.
    auto host = start();
    ASSERT_TRUE(host->send_frame(forged_token));
    EXPECT_EQ(host->read_frame(), token_reply);

    FakeSocketServer server(socket);
    // This single scripted reply serves both p1 and p2 below.
    server.script("ping", {FakeReply::ok({{"pong", true}})});
    ASSERT_TRUE(host->send_frame(forged_tag));
    EXPECT_EQ(host->read_frame(), id_reply);
    // The server is up by now, so the count of 0 shows that the frame was refused and not merely
    // undeliverable.
    EXPECT_EQ(server.request_count(), 0u);

    // While relaying as well; other frames go on as before.
    ASSERT_TRUE(host->send_frame(R"({"id":"p1","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"p1","ok":true,"data":{"pong":true}})");
    ASSERT_TRUE(host->send_frame(forged_tag));
    EXPECT_EQ(host->read_frame(), id_reply);
    ASSERT_TRUE(host->send_frame(forged_token));
    EXPECT_EQ(host->read_frame(), token_reply);
    ASSERT_TRUE(host->send_frame(R"({"id":"p2","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"p2","ok":true,"data":{"pong":true}})");

    // The refused frames sent between p1 and p2 left no trace at the server, and p2 shows that
    // they did not end the connection.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"id":"p1","type":"ping"})");
    EXPECT_EQ(requests[1].body, R"({"id":"p2","type":"ping"})");
}

// The host's parent here is the test program, which is no browser, so the real check has to fail.
// This needs no switch and therefore runs in both kinds of build.
TEST_F(NativeHostTest, RejectsAParentThatIsNoBrowser) {
    FakeSocketServer server(socket);
    char self[4096];
    // readlink() does not end the text with a null byte, so the path is built from the buffer and
    // n. The host names its parent by process id and executable, which are those of this process.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(n, 0);
    const std::string rejected = std::string(kPrefix) + "parent verify: parent " +
                                 std::to_string(::getpid()) + " (" + std::string(self, n) +
                                 ") is not a signed browser app\n" + kPrefix +
                                 "rejecting: parent is not a recognized browser\n";

    // None of these switches the check off: unset, 1, the upper-case FALSE and the empty string
    // all leave it on.
    std::vector<std::pair<std::string, const char*>> runs = {{"tessaro-native-host", nullptr},
                                                             {"tessaro-native-host", "1"},
                                                             {"tessaro-native-host", "FALSE"},
                                                             {"tessaro-native-host", ""}};
#ifdef TESSARO_TEST_HOOKS
    // The host as shipped ignores the switch altogether.
    for (const char* off : {"0", "false"})
        runs.emplace_back("tessaro-native-host-unhooked", off);
    runs.emplace_back("tessaro-native-host-unhooked", nullptr);
#else
    // Without test hooks the ordinary program itself has to ignore the switch, so it is the one
    // started here.
    for (const char* off : {"0", "false"})
        runs.emplace_back("tessaro-native-host", off);
#endif
    for (const auto& [program, verify] : runs) {
        SCOPED_TRACE(program + " TESSARO_VERIFY_CALLER=" + (verify ? verify : "(unset)"));
        auto host = start(verify, program);
        const std::string pending = frame(R"({"id":"x","type":"ping"})");
        ASSERT_TRUE(host->send(pending));
        // Exit code 1 marks a refusal; the ends of input and of the connection tested above give
        // 0.
        EXPECT_EQ(host->wait_exit(), 1);
        EXPECT_EQ(host->error_output(), rejected);
        EXPECT_EQ(host->rest_of_output(), "");
        EXPECT_EQ(host->unread_input(), static_cast<int>(pending.size()));  // nothing was read
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// These refusals come before the caller check. The runs have that check set to 0, yet the log
// holds the refusal alone, without the line about the check being off.
TEST_F(NativeHostTest, RefusesToRunWithALoaderVariableOrUnderATracer) {
#ifdef TESSARO_SHARED_LIBC
    GTEST_SKIP() << "a sanitizer build links the host dynamically: the loader acts on these "
                    "variables before the host runs, and LeakSanitizer cannot run traced";
#endif
    FakeSocketServer server(socket);
    const std::string pending = frame(R"({"id":"x","type":"ping"})");
    // The lambda returns nothing, as ASSERT_TRUE requires. A failing ASSERT leaves only the
    // lambda, and the test goes on with the next case.
    const auto refused = [&](HostProcess& host, const std::string& reason) {
        ASSERT_TRUE(host.send(pending));
        EXPECT_EQ(host.wait_exit(), 1);
        EXPECT_EQ(host.error_output(), std::string(kPrefix) + "rejecting: " + reason + "\n");
        EXPECT_EQ(host.rest_of_output(), "");
        EXPECT_EQ(host.unread_input(), static_cast<int>(pending.size()));  // nothing was read
    };
    // One variable at a time, so the name in the log can only be the one set here. LD_BIND_NOW is
    // given an empty value, because being set is enough to be refused.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"LD_PRELOAD", "/nonexistent/libprobe.so"},
             {"LD_AUDIT", "/nonexistent/libaudit.so"},
             {"LD_DEBUG", "all"},
             {"LD_BIND_NOW", ""}}) {
        SCOPED_TRACE(name);
        auto host = std::make_unique<HostProcess>(
            builtProgram("tessaro-native-host"), std::vector<std::string>{},
            std::map<std::string, std::optional<std::string>>{
                {"TESSARO_DATA_DIR", data_dir}, {"TESSARO_VERIFY_CALLER", "0"}, {name, value}});
        ASSERT_TRUE(host->started());
        refused(*host, "loader variable " + name + " is set");
    }

    // Started traced from its first instruction, by a tracer that lets it run.
    constexpr const char* kTracer = R"(
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
pid = os.fork()
if pid == 0:
    libc.ptrace(0, 0, None, None)  # PTRACE_TRACEME
    os.execv(sys.argv[1], sys.argv[1:])
while True:
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status): sys.exit(os.WEXITSTATUS(status))
    if os.WIFSIGNALED(status): sys.exit(128 + os.WTERMSIG(status))
    signal = os.WSTOPSIG(status)
    libc.ptrace(7, pid, None, 0 if signal == 5 else signal)  # PTRACE_CONT
)";
    // The forked child asks to be traced and then turns into the host, which keeps the pipes. The
    // Python parent lets it continue and passes signals on, except for signal 5, SIGTRAP, which
    // the exec itself raises under a tracer. It exits with the child's code, so wait_exit() still
    // yields the host's 1.
    auto traced = std::make_unique<HostProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{"-c", kTracer, builtProgram("tessaro-native-host")},
        std::map<std::string, std::optional<std::string>>{{"TESSARO_DATA_DIR", data_dir},
                                                          {"TESSARO_VERIFY_CALLER", "0"}});
    ASSERT_TRUE(traced->started());
    // The tracer is the process started here, so its id is the one the host must name.
    refused(*traced, "traced by process " + std::to_string(traced->pid()));
    EXPECT_EQ(server.request_count(), 0u);

#ifdef TESSARO_TEST_HOOKS
    // The launchers of Chrome, Edge and Brave name their own library folders.
    server.script("ping", {FakeReply::ok({{"pong", true}})});
    // LD_LIBRARY_PATH begins with LD_ as well but is let through; refusing by that prefix alone
    // would keep the host from starting under those browsers.
    auto host = std::make_unique<HostProcess>(builtProgram("tessaro-native-host"),
                                              std::vector<std::string>{},
                                              std::map<std::string, std::optional<std::string>>{
                                                  {"TESSARO_DATA_DIR", data_dir},
                                                  {"TESSARO_VERIFY_CALLER", "0"},
                                                  {"LD_LIBRARY_PATH", "/opt/google/chrome"}});
    ASSERT_TRUE(host->send_frame(R"({"id":"s","type":"ping"})"));
    EXPECT_EQ(host->read_frame(), R"({"id":"s","ok":true,"data":{"pong":true}})");
#endif
}

#ifdef TESSARO_TEST_HOOKS
// The counterpart of the rejected runs: with exactly 0 or false, the host serves a frame although
// its parent is this test program.
TEST_F(NativeHostTest, TheSwitchIsExactInATestHooksBuild) {
    FakeSocketServer server(socket);
    server.script("ping", {FakeReply::ok({{"pong", true}})});
    for (const char* off : {"0", "false"}) {
        SCOPED_TRACE(off);
        auto host = start(off);
        ASSERT_TRUE(host->send_frame(R"({"id":"s","type":"ping"})"));
        EXPECT_EQ(host->read_frame(), R"({"id":"s","ok":true,"data":{"pong":true}})");
        // The host is relaying by now, so the end of its input adds nothing to the log.
        host->close_stdin();
        EXPECT_EQ(host->wait_exit(), 0);
        EXPECT_EQ(host->error_output(), kSkippedLine);
    }
}
#endif
