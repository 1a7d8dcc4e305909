/*
 * Drives a scripted socket server in two ways: as an object inside the test process, and as a
 * separate program reached through the real client call. Requests and replies are JSON bodies
 * behind a four-byte length, which the helpers here write and read. Each test first sets up
 * replies, then sends requests, and checks both the answers and what the server logged.
 */
#include "testing/fake_socket_server/fake_socket_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>

#include "ipc_client/round_trip.h"
#include "socket_protocol/frame.h"
#include "testing/fake_socket_server/test_support.h"
#include "testing/temp_dir/temp_dir.h"

using namespace fake_ipc;
using testkit::TempDir;

namespace {

int connect_to(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

// The prefix counts the body alone, so a 2-byte body becomes 6 bytes on the wire.
std::string frame(const std::string& body) {
    const auto prefix = ipc::frame::length_prefix(static_cast<std::uint32_t>(body.size()));
    return std::string(prefix.data(), 4) + body;
}

// Returns a marker instead of failing, so a mismatch in the calling test shows whether the length
// or the body was cut off.
std::string read_frame(int fd) {
    char len[4];
    if (ipc::frame::read_exact(fd, len, 4))
        return "<closed>";
    std::string body(ipc::frame::decode_length(len), '\0');
    if (ipc::frame::read_exact(fd, body.data(), body.size()))
        return "<short>";
    return body;
}

}  // namespace

TEST(FakeSocketServer, ScriptsInOrderManyFramesPerConnection) {
    // The socket path must fit the fixed sun_path array, 108 bytes on Linux with its terminator.
    TempDir dir{testkit::short_path};
    FakeSocketServer server(dir / "s.sock");
    server.script("get_status", {FakeReply::error("vault_locked"), FakeReply::body("{\"x\":1}")});
    server.set_handler([](const LoggedRequest& r) -> std::optional<FakeReply> {
        if (r.type == "cli_search")
            return FakeReply::ok({{"q", r.json["query"]}});
        return std::nullopt;
    });
    const int fd = connect_to(server.path());
    ASSERT_GE(fd, 0);
    const std::string status = R"({"id":"cli","type":"get_status"})";
    // All four requests go out before a reply is read, so the replies must queue up on one
    // connection in request order.
    for (const auto& body :
         {status, status, status, std::string(R"({"id":"t","type":"cli_search","query":"q1"})")}) {
        ASSERT_EQ(ipc::frame::write_all(fd, frame(body)), std::nullopt);
    }
    // An error step is wrapped with the request's own id, while a body step arrives exactly as
    // scripted.
    EXPECT_EQ(read_frame(fd), R"({"id":"cli","ok":false,"error":"vault_locked"})");
    EXPECT_EQ(read_frame(fd), R"({"x":1})");
    EXPECT_EQ(read_frame(fd), R"({"x":1})");  // the last step repeats
    EXPECT_EQ(read_frame(fd), R"({"id":"t","ok":true,"data":{"q":"q1"}})");
    ::close(fd);
    EXPECT_EQ(server.request_types(),
              (std::vector<std::string>{"get_status", "get_status", "get_status", "cli_search"}));
    EXPECT_EQ(server.requests()[3].body, R"({"id":"t","type":"cli_search","query":"q1"})");
}

TEST(FakeSocketServer, ProgramServesAScriptAndLogsRequests) {
    const char* bin = std::getenv("TESSARO_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    TempDir dir{testkit::short_path};
    const auto script = dir / "script.json";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the program starts.
    std::ofstream(script)
        << R"({"replies":{"cli_resolve_ref":[{"data":{"value":"s3cret"},"delay_ms":10}],)"
           R"("get_status":[{"length":4194305}]}})";
    ipc_test::Child server({std::string(bin) + "/tessaro-fake-socket-server", "--socket",
                            (dir / "native.sock").string(), "--script", script.string(), "--log",
                            (dir / "log").string(), "--token-file", (dir / "cli.token").string(),
                            "--token", "t0k"});
    // Blocks until the program reports that it serves; if it exits early, read_line gives "" and
    // the test stops here.
    ASSERT_EQ(server.read_line(), "ready");
    auto r = ipc::exchange(dir / "native.sock", dir / "cli.token",
                           ipc::kinds::CliResolveRef{"op://a/b"}, 10, ipc::ClientTag::Mcp);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), R"({"id":"mcp","ok":true,"data":{"value":"s3cret"}})");
    // The scripted length is 4 MiB plus one byte (4194304 + 1), which the client must refuse.
    EXPECT_EQ(ipc::exchange(dir / "native.sock", std::nullopt, ipc::kinds::GetStatus{}, 10,
                            ipc::ClientTag::Cli)
                  .error(),
              "response too large: 4194305 bytes");
    std::ifstream log(dir / "log");
    std::string first;
    std::getline(log, first);
    EXPECT_TRUE(first.starts_with(R"({"id":"mcp","token":"t0k",)")) << first;
}
