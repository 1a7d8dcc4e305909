/*
 * Checks how replies are cut into length-prefixed frames, using a connected pair of Unix sockets
 * in place of a real client and server. Raw bytes are compared first, then the reader is run
 * against the writer. Long replies are written from a second thread, because a write larger than
 * the socket buffer blocks until the other end reads.
 */
#include "socket_protocol/frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace ipc::frame {
namespace {

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

// What write_reply puts on the wire, read back as raw bytes.
std::string wireBytes(const std::string& body) {
    SocketPair pair;
    std::thread writer([&] {
        EXPECT_FALSE(write_reply(pair.fds[0], body));
        ::close(pair.fds[0]);
        // Marks the descriptor as closed so that the destructor does not close the same number
        // again. The close itself gives the read loop its end of file.
        pair.fds[0] = -1;
    });
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pair.fds[1], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    writer.join();
    return out;
}

TEST(ReplyFrames, AReplyThatFitsIsOneFrameAsBefore) {
    for (const size_t size : {size_t{0}, size_t{17}, size_t{kMaxReplyBody}}) {
        const std::string body(size, 'x');
        EXPECT_EQ(wireBytes(body), framed(body)) << size;
    }
}

TEST(ReplyFrames, ALongReplyIsSentInContinuedPartsAndJoinedWhole) {
    // Two full parts and a rest of 123 bytes make three frames, so the prefixes add 3 * 4 = 12
    // bytes.
    std::string body(2 * size_t{kMaxReplyBody} + 123, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    const std::string wire = wireBytes(body);
    // Two full parts marked as continued, then the last one unmarked.
    ASSERT_EQ(wire.size(), body.size() + std::size_t{3} * 4);
    EXPECT_EQ(decode_length(wire.data()), kMaxReplyBody | kContinued);
    EXPECT_EQ(decode_length(wire.data() + 4 + kMaxReplyBody), kMaxReplyBody | kContinued);
    // The third prefix lies after two 4-byte prefixes and two full bodies.
    EXPECT_EQ(decode_length(wire.data() + 8 + 2 * size_t{kMaxReplyBody}), 123u);

    SocketPair pair;
    // The writing end stays open here, so read_reply has to stop at the unmarked part, not at end
    // of file.
    std::thread writer([&] { EXPECT_FALSE(write_reply(pair.fds[0], body)); });
    std::string joined;
    EXPECT_FALSE(read_reply(pair.fds[1], joined));
    writer.join();
    EXPECT_EQ(joined, body);
}

TEST(ReplyFrames, AnOversizedPartIsRefusedBeforeItsBodyIsRead) {
    SocketPair pair;
    // Only the prefix is sent. A reader that waited for the body would hang, since none follows.
    const auto prefix = length_prefix((kMaxReplyBody + 1) | kContinued);
    ASSERT_FALSE(write_all(pair.fds[0], std::string_view(prefix.data(), prefix.size())));
    std::string body;
    const auto error = read_reply(pair.fds[1], body);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage, ReadError::Stage::TooLarge);
}

}  // namespace
}  // namespace ipc::frame
