// The LAN channel: a client accepts only the server identity it expects, and
// a frame altered, replayed or cut on the way ends the channel.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "vault_core/lan/lan_channel.h"

namespace core::lan {
namespace {

// The relay forwards exactly 38 and then 128 bytes. If the handshake changes length, these must
// follow, or the relay stalls or takes handshake bytes for the first frame.
constexpr size_t kClientHello = 6 + 32;
constexpr size_t kServerHello = 32 + 32 + 64;

// Passes on exactly n bytes, looping because a stream may deliver them in pieces. `edit` sees the
// whole block before it is sent; if the stream ends early, nothing is passed on and the result is
// false.
bool copy(int from, int to, size_t n, const std::function<void(std::vector<uint8_t>&)>& edit = {}) {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(from, bytes.data() + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    if (edit)
        edit(bytes);
    return ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// client <-> relay <-> server, over two socket pairs; the relay passes the
// handshake and then hands the first client frame to `frame`.
struct Relayed {
    explicit Relayed(std::function<void(int from, int to)> frame) {
        int c[2], s[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, c);
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, s);
        client =
            std::make_unique<LanChannel>(base::UniqueFd(c[0]), std::chrono::milliseconds(2000));
        server =
            std::make_unique<LanChannel>(base::UniqueFd(s[0]), std::chrono::milliseconds(2000));
        // The descriptors are captured by value, since the constructor returns while the thread
        // runs. Once `frame` returns, the relay shuts its ends, so a receiver still waiting meets
        // the end of the stream.
        relay = std::thread([=] {
            if (copy(c[1], s[1], kClientHello) && copy(s[1], c[1], kServerHello))
                frame(c[1], s[1]);
            ::shutdown(s[1], SHUT_RDWR);
            ::close(c[1]);
            ::close(s[1]);
        });
    }
    // Joins before the channels are destroyed, so `frame` must not wait for bytes the test never
    // sends.
    ~Relayed() { relay.join(); }

    // Both handshakes, the server's on a thread of its own.
    void handshake(const LanIdentity& id, const std::string& expected) {
        // Each side waits for the other's hello, so one thread cannot run both. An exception
        // leaving this thread would end the process; only the client's result is passed on.
        std::thread t([&] {
            try {
                server->handshakeAsServer(id);
            } catch (const std::exception&) {
            }
        });
        try {
            client->handshakeAsClient(expected);
        } catch (...) {
            // The thread uses `id` and the server by reference, and destroying it unjoined would
            // terminate the program.
            t.join();
            throw;
        }
        t.join();
    }

    std::unique_ptr<LanChannel> client;
    std::unique_ptr<LanChannel> server;
    std::thread relay;
};

// The size on the wire: 4 bytes of length, the message and 16 bytes more, so 5 bytes travel as 25.
size_t frameSize(size_t message) {
    return 4 + message + 16;
}

TEST(LanChannel, MessagesTravelBothWaysUnderTheExpectedIdentity) {
    const LanIdentity id = LanIdentity::generate();
    Relayed r([](int from, int to) { copy(from, to, frameSize(5)); });
    r.handshake(id, fingerprintOf(id.publicKey));
    const std::vector<uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
    r.client->send(hello);
    EXPECT_EQ(r.server->receive(), hello);
}

TEST(LanChannel, AnotherIdentityIsRefused) {
    const LanIdentity id = LanIdentity::generate();
    const LanIdentity other = LanIdentity::generate();
    // The relay copies no frame here, because the client refuses during the handshake and sends
    // none.
    Relayed r([](int, int) {});
    EXPECT_THROW(r.handshake(id, fingerprintOf(other.publicKey)), LanChannel::IdentityMismatch);
}

TEST(LanChannel, AnAlteredReplayedOrCutFrameEndsTheChannel) {
    const LanIdentity id = LanIdentity::generate();
    const std::vector<uint8_t> message{1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        std::function<void(int, int)> relay;
    } cases[] = {
        {"altered",
         [&](int from, int to) {
             // Byte 9 lies behind the 4-byte length, so the frame still arrives with its full 28
             // bytes and only its content is wrong.
             copy(from, to, frameSize(message.size()), [](auto& b) { b[9] ^= 0x40; });
         }},
        {"replayed",
         [&](int from, int to) {
             // The second copy is identical to the first, so nothing but its repetition can give
             // it away.
             std::vector<uint8_t> frame;
             copy(from, to, frameSize(message.size()), [&](auto& b) { frame = b; });
             ::send(to, frame.data(), frame.size(), MSG_NOSIGNAL);
         }},
        {"cut", [&](int from, int to) { copy(from, to, frameSize(message.size()) - 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relayed r(c.relay);
        r.handshake(id, fingerprintOf(id.publicKey));
        r.client->send(message);
        // The first copy of a replayed frame is genuine and must arrive; the receive below then
        // meets the repeat. In the other cases that receive is the first, and the cut frame ends
        // after 25 of 28 bytes.
        if (std::string_view(c.name) == "replayed") {
            EXPECT_EQ(r.server->receive(), message);
        }
        EXPECT_THROW(r.server->receive(), std::runtime_error);
    }
}

}  // namespace
}  // namespace core::lan
