// Sync on the local network between two cores over TCP on 127.0.0.1: the
// host's server with its pairing window and code, pairing, joining and
// syncing with the pairing token, removing a device, and what a joining
// device hears when the host is gone or is not the one it paired with.
// Discovery runs only inside a network namespace of its own.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testing/sync/sync_test_support.h"

namespace core::sync::testing {
namespace {

using Kind = CoreError::Kind;

class LanSync : public ::testing::Test {
protected:
    void SetUp() override {
        host.account->createVault("pw");
        host.add("Mail", "mail-secret");
        host.add("Bank", "bank-secret");
    }

    LanServerInfo serve() { return host.sync->startLanServer(std::nullopt, std::nullopt); }

    void joinWith(const LanServerInfo& info, const std::string& token) {
        BootstrapRequest r;
        r.provider = kLan;
        r.lanHost = "127.0.0.1";
        r.lanPort = info.port;
        r.lanFingerprint = info.fingerprint;
        r.lanToken = token;
        r.masterPassword = "pw";
        phone.sync->bootstrap(r);
    }

    Device host;
    Device phone;
};

TEST_F(LanSync, APairedDeviceJoinsAndSyncsUntilItIsRemoved) {
    const auto info = serve();
    EXPECT_TRUE(info.running);
    EXPECT_GT(info.port, 0);
    EXPECT_EQ(info.pairingCode.size(), 6u);
    EXPECT_EQ(info.fingerprint.size(), 32u);
    EXPECT_EQ(info.address, "127.0.0.1");
    EXPECT_EQ(host.sync->status(std::nullopt).provider, std::optional<std::string>(kLanShare));
    EXPECT_EQ(host.syncNow().uploaded, 2u);  // what the server shares

    const auto paired = phone.sync->lan().pair("127.0.0.1", info.port,
                                               std::string(info.fingerprint), info.pairingCode);
    EXPECT_EQ(paired.fingerprint, info.fingerprint);
    EXPECT_FALSE(host.sync->lan().pairingOpen());  // one pairing per window
    const auto devices = host.sync->lan().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "test device");
    EXPECT_GT(devices[0].pairedAt, 0);

    joinWith(info, paired.token);
    EXPECT_EQ(passwords(phone), passwords(host));
    EXPECT_EQ(phone.sync->status(std::nullopt).detail,
              std::optional<std::string>(info.fingerprint));
    phone.edit("Mail", "from-the-phone");
    phone.syncNow();
    EXPECT_EQ(host.syncNow().downloaded, 1u);
    EXPECT_EQ(passwords(host).at("Mail"), "from-the-phone");
    EXPECT_GT(host.sync->lan().devices()[0].lastSeenAt, 0);
    // The token is sealed on the phone, and no token at all is kept on the host.
    phone.restart();
    for (const auto& [name, bytes] : filesUnder(phone.dir.path()))
        EXPECT_EQ(bytes.find(paired.token), std::string::npos) << name;
    for (const auto& [name, bytes] : filesUnder(host.dir.path()))
        EXPECT_EQ(bytes.find(paired.token), std::string::npos) << name;
    phone.account->unlock("pw");

    EXPECT_TRUE(host.sync->lan().revoke(devices[0].id));
    EXPECT_TRUE(host.sync->lan().devices().empty());
    const std::string removed = describeError([&] { phone.syncNow(); });
    EXPECT_NE(removed.find("lan_unpaired"), std::string::npos) << removed;
    EXPECT_EQ(removed.find("backend unavailable"), std::string::npos);
}

TEST_F(LanSync, TheCodeIsCheckedLimitedAndExpires) {
    auto info = serve();
    const std::string wrong = info.pairingCode == "000000" ? "111111" : "000000";
    auto pair = [&](const std::string& code) {
        return describeError(
            [&] { phone.sync->lan().pair("127.0.0.1", info.port, info.fingerprint, code); });
    };
    EXPECT_NE(pair(wrong).find("lan pairing rejected"), std::string::npos);
    EXPECT_TRUE(host.sync->lan().pairingOpen());
    for (int i = 1; i < 5; ++i)
        pair(wrong);
    // Five wrong codes close the window: not even the right one pairs now.
    EXPECT_FALSE(host.sync->lan().pairingOpen());
    EXPECT_NE(pair(info.pairingCode).find("lan pairing rejected"), std::string::npos);
    // A new window, and its code expires with it.
    info = serve();
    host.tick(int64_t{301} * 1000);
    EXPECT_FALSE(host.sync->lan().pairingOpen());
    EXPECT_NE(pair(info.pairingCode).find("lan pairing rejected"), std::string::npos);
    EXPECT_TRUE(host.sync->lan().devices().empty());
    // A closed window pairs nothing either.
    info = serve();
    host.sync->lan().closePairing();
    EXPECT_EQ(host.sync->lan().status().pairingCode, "");
    EXPECT_NE(pair(info.pairingCode).find("lan pairing rejected"), std::string::npos);
}

TEST_F(LanSync, AnotherComputerOrAnAbsentOneIsReportedForWhatItIs) {
    const auto info = serve();
    const std::string otherFingerprint(32, 'f');
    const std::string impostor = describeError([&] {
        phone.sync->lan().pair("127.0.0.1", info.port, otherFingerprint, info.pairingCode);
    });
    EXPECT_NE(impostor.find("lan unreachable 127.0.0.1:" + std::to_string(info.port) + ": "),
              std::string::npos)
        << impostor;
    EXPECT_TRUE(host.sync->lan().pairingOpen());  // nothing was sent to the real one

    host.syncNow();
    const auto paired =
        phone.sync->lan().pair("127.0.0.1", info.port, info.fingerprint, info.pairingCode);
    joinWith(info, paired.token);
    host.sync->stopLanServer(std::nullopt);
    EXPECT_FALSE(host.sync->lan().status().running);
    const auto offline = errorOf([&] { phone.syncNow(); });
    EXPECT_EQ(offline.kind(), Kind::unavailable);
    EXPECT_NE(offline.message().find("backend unavailable"), std::string::npos);
    EXPECT_NE(phone.sync->status(std::nullopt).lastError->find("backend unavailable"),
              std::string::npos);
    // A lock stops the server as well.
    serve();
    host.account->lockVault();
    EXPECT_FALSE(host.sync->lan().status().running);
    EXPECT_EQ(host.sync->lan().status().fingerprint, info.fingerprint);
}

TEST_F(LanSync, AHostThatPublishedNothingHasNothingToJoin) {
    const auto info = serve();
    const auto paired =
        phone.sync->lan().pair("127.0.0.1", info.port, info.fingerprint, info.pairingCode);
    EXPECT_EQ(describeError([&] { joinWith(info, paired.token); }), "FfiError.notFound()");
    // A desktop of its own account joining an empty host hears the same, in words.
    phone.account->createVault("other");
    phone.sync->configureLanPaired("127.0.0.1", info.port, info.fingerprint, paired.token,
                                   std::nullopt, std::nullopt);
    EXPECT_NE(
        describeError([&] { phone.syncNow(); }).find("lan peer has not published a vault yet"),
        std::string::npos);
}

TEST_F(LanSync, AHostIsFoundOnlyInsideItsOwnNetwork) {
    // A network namespace with only its loopback: the probe reaches nothing else.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            ::_exit(77);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq up{};
        std::strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
        up.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        if (::ioctl(fd, SIOCSIFFLAGS, &up) != 0)
            ::_exit(77);
        try {
            SyncServiceOptions o = Device::testOptions();
            o.lan.bindAddress = "0.0.0.0";
            o.lan.discoveryPort = 47899;
            Device desk(o);
            desk.account->createVault("pw");
            const auto info = desk.sync->startLanServer(std::nullopt, std::nullopt);
            Device other(o);
            const auto peers = other.sync->lan().discover(500);
            if (peers.size() != 1)
                ::_exit(4);
            if (peers[0].fingerprint != info.fingerprint || peers[0].port != info.port ||
                peers[0].name != "test device" || peers[0].host != "127.0.0.1") {
                ::_exit(5);
            }
            desk.sync->stopLanServer(std::nullopt);
            // Nothing answers now; with no network address at all, the reason is given.
            const std::string none = describeError([&] { other.sync->lan().discover(200); });
            if (none.find("lan_no_wifi") == std::string::npos)
                ::_exit(6);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace can be made here";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace core::sync::testing
