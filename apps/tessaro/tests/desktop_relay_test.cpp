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
using json = nlohmann::json;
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
    std::optional<::core::relay::RelayRequestDto> phoneReceives() {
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

    long answer(const ::core::relay::RelayRequestDto& request, const std::string& envelope) {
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

    // The tooltip of the program's tray item, as a desktop panel reads it over the bus.
    QString trayToolTip() {
        const QString service = desktop.trayItem();
        if (service.isEmpty())
            return {};
        return desktop.busCall({QStringLiteral("--dest"), service, QStringLiteral("--object-path"),
                                QStringLiteral("/StatusNotifierItem"), QStringLiteral("--method"),
                                QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                QStringLiteral("org.kde.StatusNotifierItem"),
                                QStringLiteral("ToolTip")});
    }

    // How many requests the program handed to the relay web service for the phone.
    int handOvers() {
        const json log = relay.post("/_test/log", json::object()).second;
        int n = 0;
        for (const auto& seen : log["seen"])
            n += seen["path"] == "/api/relay/requests";
        return n;
    }

    relay_test::FakeRelay relay;
    RealDesktop desktop;
    std::unique_ptr<relay_test::Device> phone;
    std::set<std::string> seen;  // requests the phone was shown
};

TEST_F(DesktopRelay, ALockedReadIsDecidedOnThePhone) {
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    auto& session = desktop.session();
    ASSERT_TRUE(session.startKeyring());
    session.environment().insert(QStringLiteral("TESSARO_API_BASE"),
                                 QString::fromStdString(relay.base));
    // A desktop panel's tray, which the program's item registers with.
    QProcess* watcher = session.start(
        qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-fake-tray-watcher"), {});
    ASSERT_TRUE(session.waitForOutput(watcher, QStringLiteral("ready")));

    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    // The relay account's token, typed into the settings' phone approval dialog: it goes into
    // the keyring, and the program registers under the vault group at once.
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebarSettings")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
    ASSERT_TRUE(desktop.reveal(QStringLiteral("settingsRow:phoneApproval"),
                               QStringLiteral("settingsScroll")));
    ASSERT_TRUE(desktop.click(QStringLiteral("settingsRow:phoneApproval")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Phone approval")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("text phoneApprovalState"),
                                QStringLiteral("No token is stored on this computer yet.")));
    EXPECT_FALSE(registeredWithGroup());
    ASSERT_TRUE(desktop.settled(QStringLiteral("phoneApprovalToken")));
    ASSERT_TRUE(desktop.click(QStringLiteral("phoneApprovalToken")));
    ASSERT_TRUE(desktop.type(QString::fromLatin1(relay_test::kToken)));
    EXPECT_EQ(desktop.probe(QStringLiteral("field phoneApprovalToken")),
              QString::fromLatin1(relay_test::kToken));
    ASSERT_TRUE(desktop.click(QStringLiteral("phoneApprovalSave")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
    ASSERT_TRUE(tessaro::host::testing::waitUntil([&] { return registeredWithGroup(); }, 20s));
    QProcess lookup;
    lookup.setProcessEnvironment(session.environment());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("key"),
                                                 QStringLiteral("tessaro.relay_token")});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.readAllStandardOutput().toStdString(), relay_test::kToken);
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

    // Allowed on the phone for five minutes: this terminal's next read needs nobody, while the
    // window stays locked. Unlocking here ends the grant; once locked again, the phone is asked.
    read = tessaro({"read", "op://Forum/password"}, 60);
    request = phoneReceives();
    ASSERT_TRUE(request);
    EXPECT_EQ(answer(*request, phone->relay->answerGrant(*request, 5)), 200);
    out = read.get();
    EXPECT_EQ(out.out, "f0rum\n") << out.err;
    const int asked = handOvers();
    out = tessaro({"read", "op://Forum/username"}, 60).get();
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "bob\n");
    EXPECT_EQ(handOvers(), asked);
    // The tray carries the grant: who may read, and for how long.
    EXPECT_TRUE(tessaro::host::testing::waitUntil(
        [&] { return trayToolTip().contains(QStringLiteral("tessaro allowed")); }, 20s))
        << trayToolTip().toStdString();
    EXPECT_TRUE(trayToolTip().contains(QStringLiteral("5 min left")))
        << trayToolTip().toStdString();
    EXPECT_EQ(desktop.control(QStringLiteral("state")), "locked");
    EXPECT_EQ(desktop.probe(QStringLiteral("location")), "UnlockPage");
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    read = tessaro({"read", "op://Forum/username"}, 60);
    request = phoneReceives();
    ASSERT_TRUE(request) << "the grant outlived the unlock here";
    EXPECT_EQ(answer(*request, phone->relay->answerDeny(*request)), 200);
    EXPECT_EQ(read.get().err, "tessaro: remote_denied\n");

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
