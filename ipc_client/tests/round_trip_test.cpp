/*
 * Runs real round trips against a fake server on a Unix socket and compares exact failure texts
 * and request bodies. The cases follow the order of an exchange: connecting, checking the owner of
 * the socket and of the server process, sending the identity, then reading and parsing the reply.
 * The last test covers frame writes to a closed peer on their own. Error numbers such as 111 and
 * 11 are Linux values, so the expected texts hold on that platform.
 */
#include "ipc_client/round_trip.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "base/io.h"
#include "ipc_client/caller.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/reply_reader.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/fake_socket_server/test_support.h"
#include "testing/temp_dir/temp_dir.h"

using namespace ipc;
using fake_ipc::FakeReply;
using fake_ipc::FakeSocketServer;
using testkit::ScopedEnv;
using testkit::TempDir;

namespace {

class RoundTripTest : public ::testing::Test {
protected:
    // A Unix socket path must fit in sun_path, 108 bytes on Linux, so the directory needs a short
    // path. It is declared first because both paths below are initialised from it.
    TempDir dir{testkit::short_path};
    std::filesystem::path socket = dir / "native.sock";
    std::filesystem::path token = dir / "cli.token";
};

}  // namespace

TEST_F(RoundTripTest, ConnectionFailures) {
    EXPECT_EQ(round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
              "socket 不存在:" + socket.string() + " — Tessaro 桌面 app 没跑或没解锁");

    // Connecting to a regular file gives the same "connection refused" as a socket nobody listens
    // on; only a missing path has its own text.
    std::ofstream(socket) << "not a socket";
    EXPECT_EQ(
        round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
        "连不上 socket " + socket.string() + ":Connection refused (os error 111) — Tessaro 没跑?");
    // bind fails with "address in use" when the path exists, whatever kind of file it is.
    std::filesystem::remove(socket);

    // A socket file whose server has gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    // bind creates the socket file and close does not remove it, which leaves the state of a
    // server that ended without cleaning up.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_EQ(
        round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
        "连不上 socket " + socket.string() + ":Connection refused (os error 111) — Tessaro 没跑?");
}

TEST_F(RoundTripTest, ReplyFramingFailures) {
    FakeSocketServer server(socket);
    // A reply is a four-byte length and a body. Two bytes of length are a short read, and 4194305,
    // one over the limit, is refused from the header alone. Columns count from 1: in {"ok":true} x
    // the object fills 11 columns and the space is the 12th, so the stray x is at 13. In the last
    // case column 36 is the brace that closes the empty data object.
    const struct {
        FakeReply reply;
        std::string expected;
    } cases[] = {
        {FakeReply::close(), "read response length: failed to fill whole buffer"},
        {FakeReply::bytes(std::string("\x01\x00", 2)),
         "read response length: failed to fill whole buffer"},
        {FakeReply::frame_header(4194305), "response too large: 4194305 bytes"},
        {FakeReply::frame_header(0xffffffffu), "response too large: 4294967295 bytes"},
        {FakeReply::frame_header(100, "{\"ok\":"),
         "read response body: failed to fill whole buffer"},
        {FakeReply::body(""), "parse response: EOF while parsing a value at line 1 column 0"},
        {FakeReply::body("{\"ok\":true"),
         "parse response: EOF while parsing an object at line 1 column 10"},
        {FakeReply::body("{\"id\":\"x\"}"),
         "parse response: missing field `ok` at line 1 column 10"},
        {FakeReply::body("{\"ok\":true} x"),
         "parse response: trailing characters at line 1 column 13"},
        {FakeReply::body("{\"id\":\"x\",\"ok\":false}"), "unknown error"},
        {FakeReply::body("{\"id\":\"x\",\"ok\":false,\"error\":null}"), "unknown error"},
        {FakeReply::body("{\"id\":\"x\",\"ok\":false,\"error\":\"vault_locked\"}"), "vault_locked"},
        {FakeReply::body("{\"id\":\"x\",\"ok\":true,\"data\":null}"), "empty response data"},
        {FakeReply::body("{\"id\":\"x\",\"ok\":true}"), "empty response data"},
        // data is read whatever ok says
        {FakeReply::body("{\"ok\":false,\"error\":\"boom\",\"data\":{}}"),
         "parse response: missing field `running` at line 1 column 36"},
    };
    // One server handles all cases, so it must go on accepting after connections it cut short or
    // answered with a broken frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        server.script("get_status", {c.reply});
        EXPECT_EQ(round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
                  c.expected);
    }
}

TEST_F(RoundTripTest, ReceiveTimeOut) {
    FakeSocketServer server(socket);
    server.script("get_status", {FakeReply::silent()});
    // The receive limit is one real second. When it passes, the read of the length fails with
    // EAGAIN, which is the error text expected here.
    EXPECT_EQ(round_trip<StatusReply>(socket, kinds::GetStatus{}, 1, ClientTag::Cli).error(),
              "read response length: Resource temporarily unavailable (os error 11)");
}

TEST_F(RoundTripTest, FourMebibyteReplyIsTheLargestAccepted) {
    FakeSocketServer server(socket);
    const std::string head = "{\"ok\":true,\"data\":{\"value\":\"";
    const std::string tail = "\"}}";
    // The filler makes the whole body exactly the limit, JSON around it included. With a limit of
    // 4194304 bytes, a head of 28 and a tail of 3 leave 4194273 bytes of value.
    const std::string value(frame::kMaxReplyBody - head.size() - tail.size(), 'v');
    server.script("cli_resolve_ref", {FakeReply::body(head + value + tail)});
    auto r = round_trip<ResolveReply>(socket, kinds::CliResolveRef{"op://a/b"}, 10, ClientTag::Cli);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().value.size(), value.size());
}

TEST_F(RoundTripTest, ReplyDataAndTheRequestAsSent) {
    FakeSocketServer server(socket);
    // The white space around the token must be gone from the request, where it appears as tok-123.
    FakeSocketServer::write_token(token, " \t tok-123\n");
    server.script("cli_get", {FakeReply::ok({{"id", "1"},
                                             {"title", "GitHub"},
                                             {"kind", "login"},
                                             {"urls", {"https://github.com"}},
                                             {"password", "pw"}})});
    ScopedEnv session("TERM_SESSION_ID", "w0t0p0");
    // exchange takes the token file by name, which round_trip does not, so the test controls the
    // token that is sent.
    auto body =
        exchange(socket, token, kinds::CliGet{"GitHub", "password", true}, 10, ClientTag::Cli);
    ASSERT_TRUE(body.ok()) << body.error();
    auto r = parse_envelope<CliItemDetail>(body.value());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().data->password, "pw");
    ASSERT_EQ(server.request_count(), 1u);
    // The body is compared as text, which fixes the order of its members too: id, token and term
    // come first, then the type and the fields of the request.
    EXPECT_EQ(
        server.requests()[0].body,
        R"({"id":"cli","token":"tok-123","term":")" + std::to_string(::getppid()) +
            R"(:w0t0p0","type":"cli_get","selector":"GitHub","field":"password","for_run":true})");
}

TEST_F(RoundTripTest, TagDecidesTheIdentityMembers) {
    FakeSocketServer server(socket);
    server.script(
        "get_status",
        {FakeReply::ok({{"running", true}, {"unlocked", true}, {"protocol_version", 1}})});
    // The project member is the last part of the working directory, so the test moves into a
    // directory with a known name.
    std::filesystem::create_directory(dir / "my-project");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir / "my-project");
    // The first name offered in a process is kept, so the exact body below needs this offer to be
    // the first.
    offer_mcp_client_name("Claude Desktop");
    ASSERT_TRUE(exchange(socket, std::nullopt, kinds::GetStatus{}, 10, ClientTag::Mcp).ok());
    ASSERT_TRUE(exchange(socket, std::nullopt, kinds::GetStatus{}, 10, ClientTag::Cli).ok());
    // The working directory is shared by the whole process and must not stay inside a temporary
    // directory that is about to be removed.
    std::filesystem::current_path(old);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        requests[0].body,
        R"({"id":"mcp","client":"Claude Desktop","project":"my-project","type":"get_status"})");
    // The terminal id belongs to the cli tag, the client and project names to the mcp tag; neither
    // set may leak into the other.
    EXPECT_FALSE(requests[0].json.contains("term"));
    EXPECT_TRUE(requests[1].json.contains("term"));
    EXPECT_FALSE(requests[1].json.contains("client"));
    EXPECT_FALSE(requests[1].json.contains("project"));
}

TEST_F(RoundTripTest, TokenFileTrimming) {
    const struct {
        std::optional<std::string> content;
        std::optional<std::string> token;
    } cases[] = {
        {"tok\n", "tok"},
        {"\xC2\xA0\xE3\x80\x80tok\xE2\x80\xA8 \r\n", "tok"},  // Unicode white space too
        {"a b", "a b"},
        {" \n\t\xC2\xA0", std::nullopt},  // blank
        {"", std::nullopt},
        {"tok\xff", std::nullopt},     // not UTF-8
        {std::nullopt, std::nullopt},  // no file
    };
    for (const auto& c : cases) {
        // Removing the file of the previous case is what makes the "no file" case real.
        std::filesystem::remove(token);
        if (c.content)
            FakeSocketServer::write_token(token, *c.content);
        EXPECT_EQ(read_token(token), c.token);
    }
}

// Decision: the token only goes to a socket of our own user.
TEST_F(RoundTripTest, RefusesASocketOfAnotherUser) {
    // As root the test's own uid is 0, which is why the expected text ends in "not 0".
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the socket to another user";
    FakeSocketServer server(socket);
    server.script(
        "get_status",
        {FakeReply::ok({{"running", true}, {"unlocked", true}, {"protocol_version", 1}})});
    // Only the file changes hands. The server still runs as this user, so the refusal can only
    // come from the check of the file's owner.
    ASSERT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
    EXPECT_EQ(round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
              "拒绝使用 socket " + socket.string() +
                  ":owned by uid 65534, not 0 — 它不是当前用户的 Tessaro socket");
    EXPECT_EQ(server.request_count(), 0u);  // nothing was sent
}

TEST_F(RoundTripTest, RefusesAServerRunningAsAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a server as another user";
    const char* bin = std::getenv("TESSARO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The server runs as uid 65534 and creates its socket and its log in this directory, so it
    // must be able to write there.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    const auto script = dir / "script.json";
    std::ofstream(script)
        << R"({"replies":{"get_status":[{"data":{"running":true,"unlocked":true,"protocol_version":1}}]}})";
    const auto log = dir / "requests.log";
    ipc_test::Child server({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            std::string(bin) + "/tessaro-fake-socket-server", "--socket",
                            socket.string(), "--script", script.string(), "--log", log.string()});
    // The ready line has to come before the change of owner below, which needs the socket file to
    // exist.
    ASSERT_EQ(server.read_line(), "ready");
    // The file looks like ours; the process behind it is not.
    ASSERT_EQ(::chown(socket.c_str(), 0, 0), 0);
    EXPECT_EQ(round_trip<StatusReply>(socket, kinds::GetStatus{}, 10, ClientTag::Cli).error(),
              "拒绝使用 socket " + socket.string() +
                  ":the server runs as uid 65534, not 0 — 它不是当前用户的 Tessaro socket");
    // The log is where the server records requests, so empty content means that the refusal came
    // before anything was sent.
    std::ifstream logged(log);
    std::string content((std::istreambuf_iterator<char>(logged)), {});
    EXPECT_EQ(content, "");
}

TEST(FrameIo, ClosedPeerGivesAnErrorNotADeadProcess) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    // write_all returns the error text, or none on success. By default such a write also raises
    // SIGPIPE, which would end the test process before this comparison.
    EXPECT_EQ(frame::write_all(fds[0], "hello"), "Broken pipe (os error 32)");
    ::close(fds[0]);

    // With SIGPIPE ignored, plain writes to a closed pipe fail the same way.
    const pid_t child = ::fork();
    // Ignoring SIGPIPE changes the whole process, so it happens in a child. The child leaves
    // through _exit, which skips the exit handlers inherited from the test runner. Its code is 0
    // for the expected text, 1 for another result and 3 when no pipe could be made.
    if (child == 0) {
        base::ignore_sigpipe();
        int p[2];
        if (::pipe(p) != 0)
            ::_exit(3);
        ::close(p[0]);
        ::_exit(frame::write_all(p[1], "x") ==
                        std::optional<std::string>("Broken pipe (os error 32)")
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by the signal has not exited normally, so WIFEXITED tells that case from a
    // wrong text.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
