/*
 * Checks connect_app and error_code_for from the path rule to a working connection. The first test
 * feeds hand-made errors to the mapping; the others pass connect_app a resolver that throws, names
 * a missing or dead socket, or points at a fake server, so the real socket path is not used.
 */
#include "native_host/app_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ipc_path/ipc_path_error.h"
#include "socket_protocol/frame.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/temp_dir/temp_dir.h"

using native_host::connect_app;
using native_host::ConnectError;
using native_host::error_code_for;

TEST(ErrorCodeFor, MapsTheFailureOfTheAttempt) {
    struct Case {
        ConnectError error;
        std::string code;
    };
    // The expected texts carry Linux's errno numbers, such as 32 for EPIPE. The last case has
    // errnum 0, so only its text reaches the code.
    const Case cases[] = {
        {ConnectError::os(ENOENT), "vault_unavailable"},
        {ConnectError::os(ECONNREFUSED), "vault_unavailable"},
        {ConnectError::os(EPERM), "permission_denied"},
        {ConnectError::os(EACCES), "permission_denied"},
        {ConnectError::os(EAGAIN), "timeout"},
        {ConnectError::os(EWOULDBLOCK), "timeout"},
        {ConnectError::os(ETIMEDOUT), "timeout"},
        {ConnectError::os(EPIPE), "io_error:Broken pipe (os error 32)"},
        {ConnectError::os(EMFILE), "io_error:Too many open files (os error 24)"},
        {ConnectError::other("cannot resolve current user's home directory"),
         "io_error:cannot resolve current user's home directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_code_for(c.error), c.code) << c.error.text;
}

TEST(ConnectApp, PathRuleFailuresBecomeIoErrors) {
    // The resolver throws before any socket is opened. The exception's message comes back under
    // errnum 0, so error_code_for puts "io_error:" in front of it.
    const auto outcome = connect_app([]() -> std::filesystem::path {
        throw ipc_path::IpcPathError::path_too_long(110, 104, "/very/long");
    });
    ASSERT_FALSE(outcome.handles);
    EXPECT_EQ(error_code_for(outcome.error),
              "io_error:IPC socket path is 110 bytes, must be < 104 (sun_path limit): /very/long");
}

TEST(ConnectApp, MissingAndDeadSocketsAreUnavailable) {
    testkit::TempDir dir{testkit::short_path};
    const auto missing = connect_app([&] { return dir / "native.sock"; });
    ASSERT_FALSE(missing.handles);
    EXPECT_EQ(missing.error.errnum, ENOENT);

    // A socket file that nobody listens on any more.
    auto stale = dir / "stale.sock";  // not const: the lambda below returns a copy of it
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, stale.c_str());
    // Binding creates the socket file, and closing the descriptor does not remove it. Since listen
    // was never called, a later connect finds the file but is refused, giving ECONNREFUSED rather
    // than ENOENT.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    const auto refused = connect_app([&] { return stale; });
    ASSERT_FALSE(refused.handles);
    EXPECT_EQ(refused.error.errnum, ECONNREFUSED);
    EXPECT_EQ(error_code_for(refused.error), "vault_unavailable");
}

TEST(ConnectApp, GivesTwoCloseOnExecHandlesOfOneConnection) {
    testkit::TempDir dir{testkit::short_path};
    fake_ipc::FakeSocketServer server(dir / "native.sock");
    server.script("ping", {fake_ipc::FakeReply::body("pong")});
    auto outcome = connect_app([&] { return server.path(); });
    // Stops the test here on failure, since the next line dereferences the optional.
    ASSERT_TRUE(outcome.handles) << outcome.error.text;
    const auto& h = *outcome.handles;
    EXPECT_NE(h.read_fd(), h.write_fd());
    EXPECT_TRUE(::fcntl(h.read_fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(h.write_fd(), F_GETFD) & FD_CLOEXEC);

    // Written on one, answered on the other.
    const std::string request = R"({"type":"ping"})";
    const auto prefix = ipc::frame::length_prefix(request.size());
    // The count of 4 is explicit because the prefix holds zero bytes: the request is 15 bytes
    // long, which fills only one of the four.
    ASSERT_FALSE(ipc::frame::write_all(h.write_fd(), std::string(prefix.data(), 4) + request));
    char reply[8];
    ASSERT_FALSE(ipc::frame::read_exact(h.read_fd(), reply, 8));
    // Four length bytes, low byte first, then the four bytes of "pong" make 8. The length is
    // passed because the string would otherwise end at the first zero byte.
    EXPECT_EQ(std::string(reply, 8), std::string("\x04\0\0\0pong", 8));
}
