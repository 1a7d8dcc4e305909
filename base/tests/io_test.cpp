#include "base/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Io, WriteAllAndReadExactMoveEveryByteAndNameTheirFailures) {
    auto pipe = base::make_pipe();
    ASSERT_TRUE(pipe);
    // More than a pipe buffer holds at once, so both sides loop.
    const std::string payload(200000, 'x');
    std::string received;
    {
        base::UniqueFd writer = std::move(pipe->write);
        const int fd = writer.get();
        std::thread feed(
            [&, w = std::move(writer)] { EXPECT_FALSE(base::write_all(w.get(), payload)); });
        received.resize(1000);
        ASSERT_FALSE(base::read_exact(pipe->read.get(), received.data(), received.size()));
        ASSERT_FALSE(base::read_to_end(pipe->read.get(), received));
        feed.join();
        EXPECT_FALSE(is_open(fd));
    }
    EXPECT_EQ(received, payload);

    // The end of input before `size` bytes: no error number, the Rust-style text.
    char buffer[4];
    const auto short_read = base::read_exact(pipe->read.get(), buffer, 4);
    ASSERT_TRUE(short_read);
    EXPECT_EQ(short_read->errnum, 0);
    EXPECT_EQ(base::read_error_text(*short_read), "failed to fill whole buffer");

    // A socket whose peer has gone: EPIPE, and the process lives on without
    // ignoring SIGPIPE.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const base::UniqueFd mine(pair[0]);
    ::close(pair[1]);
    const auto broken = base::write_all(mine.get(), "hello");
    ASSERT_TRUE(broken);
    EXPECT_EQ(base::write_error_text(*broken), "Broken pipe (os error 32)");
}

TEST(Io, ReadToEndNamesAFailedReadAndKeepsWhatWasThere) {
    const base::UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    std::string text = "held";
    const auto error = base::read_to_end(dir.get(), text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errnum, EISDIR);
    EXPECT_EQ(text, "held");
}

TEST(UniqueFd, ClosesExactlyWhatItOwns) {
    auto pipe = base::make_pipe();
    ASSERT_TRUE(pipe);
    const int read_end = pipe->read.get();
    const int write_end = pipe->write.get();
    EXPECT_TRUE(::fcntl(read_end, F_GETFD) & FD_CLOEXEC);

    base::UniqueFd moved = std::move(pipe->read);
    EXPECT_FALSE(pipe->read.valid());
    EXPECT_EQ(moved.get(), read_end);
    moved = std::move(pipe->write);  // closes the read end, takes the write end
    EXPECT_FALSE(is_open(read_end));
    EXPECT_TRUE(is_open(write_end));

    const int released = moved.release();
    EXPECT_EQ(released, write_end);
    moved.reset();
    EXPECT_TRUE(is_open(write_end));  // released, so not closed
    base::UniqueFd again(released);
    EXPECT_EQ(again.close(), 0);
    EXPECT_FALSE(is_open(write_end));
    EXPECT_EQ(again.close(), 0);  // nothing held: nothing to close
}

}  // namespace
