// The phone approval in the product: the real tessaro-desktop (its core, socket server, App
// relay service and the Secret Service of its session), locked, and the real `tessaro read`;
// the tool's wake reaches the running program as a second tessaro-desktop would hand it on,
// and a stand-in phone (a copy of the account) answers through the stand-in relay web service.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/relay/relay_stand_ins.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using relay_test::json;
using tessaro::e2e::RealDesktop;

using relay_test::kPassword;  // the stand-in phone opens the account with it

class DesktopRelay : public ::testing::Test {
protected:
    // `tessaro <args>` of the session, waking the program the way a desktop opens the link.
    std::future<tessaro_test::ProcessOutput> tessaro(std::vector<std::string> args, int waitSecs) {
        auto& env = desktop.session().environment();
        const std::string opener = desktop.session().dir().toStdString() + "/open-link";
        std::string script = "#!/bin/sh\n";
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            script += "export " + std::string(name) + "='" +
                      env.value(QString::fromLatin1(name)).toStdString() + "'\n";
        script += "exec '" + qEnvironmentVariable("TESSARO_BIN_DIR").toStdString() +
                  "/tessaro-desktop' \"$1\"\n";
        tessaro_test::write_text(opener, script);
        fs::permissions(opener, fs::perms::owner_all);
        tessaro_test::ProcessOptions o;
        for (const char* name : {"HOME", "TESSARO_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY"})
            o.env[name] = env.value(QString::fromLatin1(name)).toStdString();
        o.env["TESSARO_CALLER"] = "human";
        o.env["TESSARO_OPEN_PROGRAM"] = opener;
        o.env["TESSARO_REMOTE_WAIT_SECS"] = std::to_string(waitSecs);
        o.env["CLAUDECODE"] = std::nullopt;
        return std::async(std::launch::async, [o, args] {
            return tessaro_test::run_process(tessaro_test::tessaro_path(), args, o);
        });
    }

    // The request as it reaches the phone.
    std::optional<::ffi::RelayRequestDto> phoneReceives() {
        const std::string group = phone->relay->groupId(phone->relay->authKey());
        for (int i = 0; i < 300; ++i) {
            const json inbox = relay.post("/relay/inbox", {{"vault_group", group}}).second;
            for (const auto& r : inbox["requests"]) {
                const std::string id = r["id"];
                if (seen.insert(id).second)
                    return core::relay::Relay::openRequest(phone->relay->authKey(), id,
                                                           r["sealed"]);
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    long answer(const ::ffi::RelayRequestDto& request, const std::string& envelope) {
        return relay.post("/relay/requests/" + request.id + "/answer", {{"envelope", envelope}})
            .first;
    }

    bool registeredWithGroup() {
        const json log = relay.post("/_test/log", json::object()).second;
        for (const auto& seen : log["seen"]) {
            if (seen["path"] == "/api/devices/register" &&
                seen["body"].get<std::string>().find("vault_group") != std::string::npos)
                return true;
        }
        return false;
    }

    relay_test::FakeRelay relay;
    RealDesktop desktop;
    std::unique_ptr<relay_test::Device> phone;
    std::set<std::string> seen;  // requests the phone was shown
};

TEST_F(DesktopRelay, ALockedReadIsDecidedOnThePhone) {
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    // The relay account's token is in the keyring, where the sign-in leaves it.
    auto& session = desktop.session();
    ASSERT_TRUE(session.startKeyring());
    QProcess store;
    store.setProcessEnvironment(session.environment());
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=relay token"),
                 QStringLiteral("key"), QStringLiteral("tessaro.relay_token")});
    store.write(relay_test::kToken);
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();
    session.environment().insert(QStringLiteral("TESSARO_API_BASE"),
                                 QString::fromStdString(relay.base));

    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    // Unlocked: App keeps the relay key and registers under the vault group.
    ASSERT_TRUE(tessaro::host::testing::waitUntil([&] { return registeredWithGroup(); }, 20s));
    auto created = tessaro({"create", "Forum", "--username", "bob", "--password", "f0rum"}, 5);
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Confirm new item")));
    EXPECT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    const auto made = created.get();
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");

    // The phone: the same account on a second device.
    const fs::path data =
        session.environment().value(QStringLiteral("TESSARO_DATA_DIR")).toStdString();
    const fs::path phoneDir = session.dir().toStdString() + "/phone";
    fs::copy(data, phoneDir, fs::copy_options::recursive);
    phone = std::make_unique<relay_test::Device>(phoneDir, false);
    relay.post("/devices/register",
               {{"pubkey", phone->relay->generateDeviceKey().publicKey},
                {"vault_group", phone->relay->groupId(phone->relay->authKey())}});

    // Approved on the phone: the tool prints the value.
    auto read = tessaro({"read", "op://Forum/password"}, 60);
    auto request = phoneReceives();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "op://Forum/password");
    EXPECT_EQ(answer(*request, phone->relay->answerAllow(*request)), 200);
    auto out = read.get();
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "f0rum\n");

    // Denied on the phone.
    read = tessaro({"read", "op://Forum/username"}, 60);
    request = phoneReceives();
    ASSERT_TRUE(request);
    EXPECT_EQ(answer(*request, phone->relay->answerDeny(*request)), 200);
    out = read.get();
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tessaro: remote_denied\n");

    // Nobody answers: the tool stops waiting with the approval's id.
    read = tessaro({"read", "op://Forum/password"}, 3);
    request = phoneReceives();
    ASSERT_TRUE(request);
    out = read.get();
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tessaro: remote_waiting:" + request->id + "\n");

    // An answer from a device that does not know the account's key is refused.
    read = tessaro({"read", "op://Forum/username"}, 60);
    request = phoneReceives();
    ASSERT_TRUE(request);
    const fs::path strangerDir = session.dir().toStdString() + "/stranger";
    relay_test::Device stranger(strangerDir, true);
    EXPECT_EQ(answer(*request, stranger.relay->answerDeny(*request)), 200);
    out = read.get();
    EXPECT_EQ(out.err, "tessaro: relay_unauthenticated\n");
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
