// The LAN server against peers that are not paired: peers that announce
// frames they never send, sit idle or flood it from one address neither use
// up its memory nor keep a paired device out; and a machine that answers
// discovery in the desktop's place and passes the pairing on to it cannot pair.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "testing/programs/open_descriptors.h"
#include "testing/real_core/account_fixture.h"
#include "vault_core/lan/lan_client_store.h"
#include "vault_core/lan/lan_discovery.h"
#include "vault_core/lan/lan_protocol.h"
#include "vault_core/lan/lan_server.h"
#include "wire_codec/wire_codec.h"

namespace core::lan {
namespace {

using core::testing::errorOf;

constexpr auto kWait = std::chrono::seconds(10);

// Whether the server ends the connection within kWait (a bound on waiting,
// not a measured time).
bool closedByServer(int fd) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    uint8_t sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0)
            return true;
    }
}

class LanServerTest : public core::testing::AccountTest {
protected:
    void SetUp() override {
        a().createVault("pw");
        devices.load();
        std::filesystem::create_directories(tmp.path() / "share");
    }

    void start(LanServer::Settings s = {}) {
        s.bindAddress = "127.0.0.1";
        s.wrongCodeDelay = std::chrono::milliseconds(20);
        settings = s;
        server = std::make_unique<LanServer>(s, LanIdentity::generate(), tmp.path() / "share",
                                             devices, [this] { return clock; });
    }
    LanEndpoint endpoint() const { return {"127.0.0.1", server->port(), server->fingerprint()}; }
    base::UniqueFd connectRaw() const { return connectTcp("127.0.0.1", server->port(), kWait); }
    std::unique_ptr<LanChannel> connectChannel() const {
        auto c = std::make_unique<LanChannel>(connectRaw());
        c->handshakeAsClient(server->fingerprint());
        return c;
    }

    DeviceRegistry devices{a()};
    LanServer::Settings settings;
    std::unique_ptr<LanServer> server;
};

TEST_F(LanServerTest, PeersNotPairedNeitherExhaustTheServerNorKeepAPairedDeviceOut) {
    start();
    const auto paired = pairWith(endpoint(), server->openPairing(), "phone");

    // Peers that announce the largest frame and never send it: each would
    // have the server hold 64 MiB.
    std::vector<std::unique_ptr<LanChannel>> announcers;
    for (int i = 0; i < 3; ++i) {
        auto c = connectChannel();
        const uint32_t n = kMaxMessage + 16;
        const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        ASSERT_EQ(::send(c->fd(), head, sizeof head, MSG_NOSIGNAL), 4);
        announcers.push_back(std::move(c));
    }
    for (const auto& c : announcers)
        EXPECT_TRUE(closedByServer(c->fd()));

    // More idle peers from this address than the server takes connections.
    std::vector<base::UniqueFd> idle;
    for (size_t i = 0; i < settings.maxConnections + 4; ++i)
        idle.push_back(connectRaw());

    LanClientStore phone(endpoint(), paired.token);
    EXPECT_NO_THROW(phone.list(""));
    EXPECT_LE(server->waitingConnections(), kMaxWaitingPerAddress);
    // Far below a single one of the announced frames.
    EXPECT_LT(server->peakFrameBytes(), size_t{1} << 20);

    // A paired device still sends and receives large frames.
    const std::vector<uint8_t> large(3u << 20, 0x5a);
    phone.put("large.bin", large, sync::Precondition{});
    EXPECT_EQ(phone.get("large.bin")->data, large);
}

TEST_F(LanServerTest, APeerThatDoesNotProveItsPairingInTimeIsLetGo) {
    LanServer::Settings s;
    s.authDeadline = std::chrono::milliseconds(200);
    start(s);
    const base::UniqueFd silent = connectRaw();  // not even a handshake
    const auto handshaken = connectChannel();
    EXPECT_TRUE(closedByServer(silent.get()));
    EXPECT_TRUE(closedByServer(handshaken->fd()));

    // A paired device that proves itself stays connected across requests.
    const auto paired = pairWith(endpoint(), server->openPairing(), "phone");
    LanClientStore phone(endpoint(), paired.token);
    phone.put("a.bin", std::vector<uint8_t>{1, 2, 3}, sync::Precondition{});
    EXPECT_EQ(phone.get("a.bin")->data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(LanServerTest, EveryDescriptorItTakesIsGivenBackWhenItGoes) {
    start();  // what the process opens once for good is open from here on
    server.reset();
    const size_t before = tessaro_test::openDescriptors();
    start();
    {
        const auto paired = pairWith(endpoint(), server->openPairing(), "phone");
        LanClientStore phone(endpoint(), paired.token);
        phone.put("a.bin", std::vector<uint8_t>{1, 2, 3}, sync::Precondition{});
        const base::UniqueFd idle = connectRaw();
        const auto handshaken = connectChannel();
        EXPECT_EQ(phone.get("a.bin")->data, (std::vector<uint8_t>{1, 2, 3}));
    }
    server.reset();
    EXPECT_EQ(tessaro_test::openDescriptors(), before);
}

uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("no free UDP port on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Stands in for the desktop: answers as a desktop of its own identity (as
// after answering discovery first), and passes every message of the device on
// to the real desktop and back.
class Relay {
public:
    explicit Relay(const LanEndpoint& desktop) : _desktop(desktop) {
        const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd, 1) != 0) {
            throw std::runtime_error("the relay cannot listen on 127.0.0.1");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        _thread = std::thread([this, listenFd] {
            base::UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
            ::close(listenFd);
            try {
                LanChannel device(std::move(fd), std::chrono::milliseconds(5000));
                device.handshakeAsServer(_identity);
                LanChannel desktop(connectTcp(_desktop.host, _desktop.port, kWait),
                                   std::chrono::milliseconds(5000));
                desktop.handshakeAsClient(_desktop.fingerprint);
                for (;;) {
                    desktop.send(device.receive());
                    device.send(desktop.receive());
                    ++_passed;
                }
            } catch (const std::exception&) {
            }
        });
    }
    ~Relay() { _thread.join(); }
    LanEndpoint endpoint() const {
        return {"127.0.0.1", _port, fingerprintOf(_identity.publicKey)};
    }
    int passed() const { return _passed; }

private:
    LanEndpoint _desktop;
    LanIdentity _identity = LanIdentity::generate();
    uint16_t _port = 0;
    std::atomic<int> _passed{0};
    std::thread _thread;
};

TEST_F(LanServerTest, AMachineInBetweenCannotPairButTheDesktopItselfPairs) {
    start();
    const std::string code = server->openPairing();
    {
        Relay relay(endpoint());
        // It answers discovery, the desktop does not: the device takes its answer.
        const uint16_t discoveryPort = freeUdpPort();
        const DiscoveryResponder answering(
            "127.0.0.1", discoveryPort,
            {"desk", "", relay.endpoint().port, relay.endpoint().fingerprint});
        ASSERT_TRUE(answering.listening());
        std::optional<LanPeer> found;
        for (const auto& peer : discoverPeers(discoveryPort, 500)) {
            if (peer.fingerprint == relay.endpoint().fingerprint)
                found = peer;
        }
        ASSERT_TRUE(found);
        const auto e = errorOf([&] {
            pairWith({found->host, found->port, found->fingerprint}, code, "phone");
        });
        EXPECT_NE(e.message().find("lan pairing rejected"), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("stands between"), std::string::npos) << e.message();
        EXPECT_GT(relay.passed(), 0);  // the desktop was reached through it
    }
    EXPECT_TRUE(devices.list().empty());

    // A device that sends the code itself, as before, is told to update and not paired.
    {
        const auto c = connectChannel();
        wire::Writer w;
        w.u8(static_cast<uint8_t>(Op::pair));
        w.text(code);
        w.text("old phone");
        c->send(w.toVector());
        const auto reply = c->receive();
        ASSERT_FALSE(reply.empty());
        EXPECT_NE(static_cast<Status>(reply[0]), Status::ok);
    }
    EXPECT_TRUE(devices.list().empty());

    const auto paired = pairWith(endpoint(), code, "phone");
    ASSERT_EQ(devices.list().size(), 1u);
    EXPECT_EQ(devices.list()[0].id, paired.deviceId);
    EXPECT_FALSE(server->pairingOpen());
    LanClientStore phone(endpoint(), paired.token);
    EXPECT_NO_THROW(phone.list(""));
}

}  // namespace
}  // namespace core::lan
