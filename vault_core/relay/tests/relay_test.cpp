// The phone relay end to end: a locked desktop core with its socket server,
// the real `tessaro read` waiting on it, a stand-in relay web service on
// 127.0.0.1 and a stand-in phone: a second device of the same account that
// answers with sealed envelopes through the core's phone role.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "testing/core_harness/seed.h"
#include "testing/programs/process_runner.h"
#include "testing/relay/relay_stand_ins.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/relay/relay.h"
#include "vault_core/sync_stores/http_client.h"

namespace core::relay {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using relay_test::Device;
using relay_test::FakeRelay;
using relay_test::kPassword;
using relay_test::kToken;
using tessaro_test::ProcessOutput;

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tessaro_test::tessaro_path()))
            << tessaro_test::tessaro_path() << " is missing: build the `tessaro` target";
        root = tessaro_test::make_temp_dir();
        home = root + "/home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TESSARO_DATA_DIR", (root + "/desktop").c_str(), 1);
        // The wake of the tool: the link it would open, written down.
        links = root + "/links";
        opener = root + "/opener";
        tessaro_test::write_text(opener, "#!/bin/sh\necho \"$1\" >> '" + links + "'\n");
        ::chmod(opener.c_str(), 0700);

        desktop = std::make_unique<Device>(root + "/desktop", true);
        harness::seedVault(*desktop->items, 0);
        desktop->relay->install();
        desktop->native->startNativeSocket();
        desktop->native->pushLockState(true);
        // What App does after an unlock and at start-up: keep the
        // authentication key, register under the vault group.
        authKey = desktop->relay->authKey();
        deviceSecret = desktop->relay->generateDeviceKey().secret;
        relay.post("/devices/register", {{"pubkey", desktop->relay->devicePubkey(deviceSecret)},
                                         {"vault_group", desktop->relay->groupId(authKey)}});
        desktop->account->lockVault();
        desktop->native->pushLockState(false);

        // The phone: the same account, opened on another device.
        fs::copy(root + "/desktop", root + "/phone", fs::copy_options::recursive);
        phone = std::make_unique<Device>(root + "/phone", false);
        const auto phoneKey = phone->relay->generateDeviceKey();
        relay.post("/devices/register",
                   {{"pubkey", phoneKey.publicKey},
                    {"vault_group", phone->relay->groupId(phone->relay->authKey())}});
    }

    void TearDown() override {
        phone.reset();
        desktop.reset();
        tessaro_test::remove_tree(root);
    }

    // `tessaro <args>` in the background; `elsewhere`: as another terminal runs it (a session
    // of its own).
    std::future<ProcessOutput> runTool(std::vector<std::string> args, int waitSecs = 30,
                                       bool elsewhere = false) {
        tessaro_test::ProcessOptions o;
        o.env = {{"HOME", home},
                 {"TESSARO_DATA_DIR", root + "/desktop"},
                 {"TESSARO_OPEN_PROGRAM", opener},
                 {"TESSARO_CALLER", "human"},
                 {"TESSARO_REMOTE_WAIT_SECS", std::to_string(waitSecs)},
                 {"TESSARO_MCP_NO_WAKE", std::nullopt}};
        std::string program = tessaro_test::tessaro_path();
        if (elsewhere) {
            args.insert(args.begin(), {"-w", program});
            program = "/usr/bin/setsid";
        }
        return std::async(std::launch::async, [o, args, program] {
            return tessaro_test::run_process(program, args, o);
        });
    }

    // The approval id the tool woke the desktop with.
    std::string wokenId() {
        for (int i = 0; i < 200; ++i) {
            const std::string text = fs::exists(links) ? tessaro_test::read_text(links) : "";
            if (const auto at = text.rfind("remote="); at != std::string::npos) {
                return text.substr(at + 7, text.find('\n', at) - at - 7);
            }
            std::this_thread::sleep_for(50ms);
        }
        // A wait that fails ends the test: what follows needs the id.
        throw std::runtime_error("the tool did not wake the desktop");
    }

    // App's wake: hand the request to the core.
    std::string wakeDesktop() {
        std::string id = wokenId();
        EXPECT_TRUE(desktop->relay->pending(id).has_value());
        desktop->relay->desktopStart(relay.base, kToken, deviceSecret, authKey, id);
        return id;
    }

    // The phone's inbox: the request as the relay web service hands it over.
    core::relay::RelayRequestDto phoneReceives(const std::string& id) {
        const std::string group = phone->relay->groupId(phone->relay->authKey());
        for (int i = 0; i < 100; ++i) {
            const auto [status, inbox] = relay.post("/relay/inbox", {{"vault_group", group}});
            for (const auto& r : inbox["requests"]) {
                if (r["id"] == id)
                    return Relay::openRequest(phone->relay->authKey(), id, r["sealed"]);
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("the request never reached the phone");
    }

    long postAnswer(const std::string& id, const std::string& envelope) {
        return relay.post("/relay/requests/" + id + "/answer", {{"envelope", envelope}}).first;
    }

    core::relay::RelayDesktopStatusDto settledStatus(const std::string& id) {
        for (int i = 0; i < 100; ++i) {
            auto status = desktop->relay->desktopStatus(id);
            if (status && status->status != "sent" && status->status != "no_peers" &&
                status->status != "not_delivered") {
                return *status;
            }
            std::this_thread::sleep_for(50ms);
        }
        return desktopStatus(id);
    }

    // The desktop's status of a request it must know.
    core::relay::RelayDesktopStatusDto desktopStatus(const std::string& id) {
        auto status = desktop->relay->desktopStatus(id);
        if (!status)
            throw std::runtime_error("the desktop knows no request " + id);
        return *status;
    }

    // How many requests the desktop handed to the relay web service for a phone.
    int handOvers() {
        const json log = relay.post("/_test/log", json::object()).second;
        int n = 0;
        for (const auto& seen : log["seen"])
            n += seen["path"] == "/api/relay/requests";
        return n;
    }

    // `tessaro read <ref>` while the phone grants it for `minutes`; the read's id.
    std::string grantRead(const std::string& ref, uint32_t minutes) {
        ::unlink(links.c_str());
        auto tool = runTool({"read", ref});
        std::string id = wakeDesktop();
        EXPECT_EQ(postAnswer(id, phone->relay->answerGrant(phoneReceives(id), minutes)), 200);
        const auto out = tool.get();
        EXPECT_EQ(out.exit_code, 0) << out.err;
        return id;
    }

    // The same read once more: the value, and the status the desktop reached.
    std::pair<ProcessOutput, std::string> readAgain(const std::string& ref) {
        ::unlink(links.c_str());
        auto tool = runTool({"read", ref});
        const std::string id = wakeDesktop();
        auto out = tool.get();
        const auto status = desktop->relay->desktopStatus(id);
        return {std::move(out), status ? status->status : "none"};
    }

    // A read that goes to the phone, which denies it: what the tool said.
    std::string deniedOnThePhone(const std::string& ref) {
        ::unlink(links.c_str());
        auto tool = runTool({"read", ref});
        const std::string id = wakeDesktop();
        EXPECT_EQ(postAnswer(id, phone->relay->answerDeny(phoneReceives(id))), 200);
        return tool.get().err;
    }

    std::string root, home, links, opener, authKey, deviceSecret;
    FakeRelay relay;
    std::unique_ptr<Device> desktop, phone;
};

TEST_F(RelayTest, ThePhoneApprovesAndTheToolGetsTheValue) {
    auto tool = runTool({"read", "op://GitHub/password"});
    const std::string id = wakeDesktop();
    const auto request = phoneReceives(id);
    EXPECT_EQ(request.action, "ref");
    EXPECT_EQ(request.target, "op://GitHub/password");
    EXPECT_EQ(request.client, "tessaro");

    const auto preview = phone->relay->preview(request.target, request.field);
    EXPECT_EQ(preview.itemTitle, "GitHub");
    EXPECT_TRUE(preview.revealsValue);  // GitHub is open to AI for reading

    const std::string envelope = phone->relay->answerAllow(request);
    // The relay web service sees no secret.
    EXPECT_EQ(envelope.find("gh-secret-1"), std::string::npos);
    EXPECT_EQ(postAnswer(id, envelope), 200);
    const auto out = tool.get();
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "gh-secret-1\n");
    EXPECT_EQ(settledStatus(id).status, "answered");
    // A second answer for a settled request is refused by the service.
    EXPECT_EQ(postAnswer(id, envelope), 409);

    desktop->account->unlock(kPassword);
    const auto history = desktop->relay->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().outcome, "answered");
    EXPECT_TRUE(history.front().delivered);
    EXPECT_EQ(phone->relay->history().front().device, std::optional<std::string>("phone"));
}

TEST_F(RelayTest, ADenialOnThePhoneEndsTheWait) {
    auto tool = runTool({"read", "op://Bank/password"});
    const std::string id = wakeDesktop();
    EXPECT_EQ(postAnswer(id, phone->relay->answerDeny(phoneReceives(id))), 200);
    const auto out = tool.get();
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "tessaro: remote_denied\n");
    EXPECT_EQ(settledStatus(id).status, "denied");
}

TEST_F(RelayTest, WithoutAnAnswerTheToolStopsWaiting) {
    auto tool = runTool({"read", "op://Mail/password"}, 5);
    const std::string id = wakeDesktop();
    const auto out = tool.get();
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tessaro: remote_waiting:" + id + "\n");
    EXPECT_EQ(desktopStatus(id).status, "sent");
}

TEST_F(RelayTest, AnswersNotSealedForTheRequestAreRefused) {
    // Sealed by a device of another account: it does not know our key.
    const auto strangerDir = root + "/stranger";
    Device stranger(strangerDir, true);
    harness::seedVault(*stranger.items, 0);

    auto first = runTool({"read", "op://GitHub/password"});
    const std::string firstId = wakeDesktop();
    const auto firstRequest = phoneReceives(firstId);
    const std::string forged = stranger.relay->answerAllow(firstRequest);
    EXPECT_EQ(postAnswer(firstId, forged), 200);
    const auto refused = first.get();
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tessaro: relay_unauthenticated\n");
    const auto status = settledStatus(firstId);
    EXPECT_EQ(status.status, "failed");
    EXPECT_NE(status.detail.value_or("").find("relay_unauthenticated"), std::string::npos);

    // A genuine answer to one request, replayed for another.
    ::unlink(links.c_str());
    auto second = runTool({"read", "op://Mail/password"});
    const std::string secondId = wakeDesktop();
    ASSERT_NE(secondId, firstId);
    // The desktop hands the request over on a thread of its own: an answer posted before the
    // relay service has it would be refused there and the tool would wait in vain.
    phoneReceives(secondId);
    const std::string genuine = phone->relay->answerAllow(firstRequest);
    EXPECT_EQ(postAnswer(secondId, genuine), 200);
    const auto replayed = second.get();
    EXPECT_EQ(replayed.out, "");
    EXPECT_EQ(replayed.err, "tessaro: relay_unauthenticated\n");
}

TEST_F(RelayTest, AGrantHandsOverTheValueAndRunsOnTheDesktop) {
    auto tool = runTool({"read", "op://GitHub/username"});
    const std::string id = wakeDesktop();
    EXPECT_EQ(postAnswer(id, phone->relay->answerGrant(phoneReceives(id), 5)), 200);
    const auto out = tool.get();
    EXPECT_EQ(out.out, "octo\n");
    const auto status = settledStatus(id);
    EXPECT_EQ(status.status, "granted");
    EXPECT_EQ(status.detail, std::optional<std::string>("5"));
    const auto grant = desktop->relay->activeGrant();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->client, "tessaro");
    EXPECT_GT(grant->secondsLeft, 290u);
    EXPECT_LE(grant->secondsLeft, 300u);
    EXPECT_TRUE(desktop->relay->endGrantHere());
    EXPECT_FALSE(desktop->relay->activeGrant());

    desktop->account->unlock(kPassword);
    const auto row = desktop->relay->history().front();
    EXPECT_EQ(row.outcome, "granted:5");
    EXPECT_EQ(row.items, std::optional<std::vector<std::string>>({"op://GitHub/username"}));
    EXPECT_EQ(row.endReason, std::optional<std::string>("ended_here"));
}

// A grant for a while lets the terminal that asked read what it may without asking again, until
// the grant ends: the phone handed over the account key for it, and the windows stay locked all
// along. Another terminal is still asked on the phone.
TEST_F(RelayTest, AGrantLetsTheTerminalReadWithoutAskingUntilItEnds) {
    grantRead("op://GitHub/username", 5);
    ASSERT_EQ(handOvers(), 1);
    EXPECT_TRUE(desktop->account->isOpenForGrant());
    EXPECT_FALSE(desktop->account->isUnlockedHere());

    // The same read again, and another item's secret: at once, without a wake or the phone.
    const std::pair<const char*, const char*> reads[] = {{"op://GitHub/username", "octo\n"},
                                                         {"op://GitHub/password", "gh-secret-1\n"}};
    for (const auto& [ref, value] : reads) {
        ::unlink(links.c_str());
        const auto out = runTool({"read", ref}).get();
        EXPECT_EQ(out.exit_code, 0) << ref << ": " << out.err;
        EXPECT_EQ(out.out, value);
        EXPECT_FALSE(fs::exists(links)) << ref << " woke the desktop";
    }
    EXPECT_EQ(handOvers(), 1);
    EXPECT_FALSE(desktop->account->isUnlockedHere());

    // Another terminal goes to the phone.
    ::unlink(links.c_str());
    auto other = runTool({"read", "op://Mail/password"}, 30, true);
    const std::string otherId = wakeDesktop();
    EXPECT_EQ(postAnswer(otherId, phone->relay->answerDeny(phoneReceives(otherId))), 200);
    EXPECT_EQ(other.get().err, "tessaro: remote_denied\n");
    EXPECT_EQ(handOvers(), 2);

    // Ended here: the keys are closed, and the terminal is asked again.
    EXPECT_TRUE(desktop->relay->endGrantHere());
    EXPECT_FALSE(desktop->account->isUnlocked());
    EXPECT_EQ(deniedOnThePhone("op://GitHub/password"), "tessaro: remote_denied\n");
    EXPECT_EQ(handOvers(), 3);

    desktop->account->unlock(kPassword);
    const auto history = desktop->relay->history();
    const auto grantRow = std::find_if(history.begin(), history.end(),
                                       [](const auto& row) { return row.items.has_value(); });
    ASSERT_NE(grantRow, history.end());
    EXPECT_EQ(grantRow->items, std::optional<std::vector<std::string>>(
                                   {"op://GitHub/username", "op://GitHub/password"}));
    EXPECT_EQ(grantRow->endReason, std::optional<std::string>("ended_here"));
}

// A key handed over for a grant opens only this account, and only while it is locked here.
TEST_F(RelayTest, AGrantKeyOfAnotherAccountOpensNothing) {
    Device stranger(root + "/stranger", true);
    crypto::SecretBytes foreign = stranger.account->withSession(
        [](const Session& s) { return crypto::SecretBytes::copyOf(s.accountKey().span()); });
    EXPECT_THROW(desktop->account->openForGrant(std::move(foreign)), CoreError);
    EXPECT_THROW(desktop->account->openForGrant(crypto::SecretBytes::random(32)), CoreError);
    EXPECT_FALSE(desktop->account->isUnlocked());
}

TEST_F(RelayTest, AfterAGrantEndsTheSameReadGoesToThePhoneAgain) {
    struct Case {
        const char* name;
        std::function<void(const std::string& grantId)> end;
        const char* endReason;
    };
    const Case cases[] = {
        {"expired", [this](const std::string&) { desktop->clockAheadMs = 301'000; }, "expired"},
        {"revoked on the phone",
         [this](const std::string& id) {
             EXPECT_EQ(relay.post("/relay/requests/" + id + "/revoke", json::object()).first, 200);
         },
         "revoked"},
        {"ended here", [this](const std::string&) { desktop->relay->endGrantHere(); },
         "ended_here"},
        // The user at the computer: unlocked here (and locked again afterwards), or locked
        // from the windows.
        {"unlocked here",
         [this](const std::string&) {
             desktop->account->unlock(kPassword);
             EXPECT_FALSE(desktop->relay->activeGrant());
             desktop->account->lockVault();
         },
         "unlocked_here"},
        {"locked here", [this](const std::string&) { desktop->account->lockVault(); },
         "locked_here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->clockAheadMs = 0;
        const int before = handOvers();
        const std::string grantId = grantRead("op://GitHub/username", 5);
        c.end(grantId);
        EXPECT_EQ(deniedOnThePhone("op://GitHub/username"), "tessaro: remote_denied\n");
        EXPECT_EQ(handOvers(), before + 2);
        EXPECT_FALSE(desktop->relay->activeGrant());
        EXPECT_FALSE(desktop->account->isUnlocked()) << "the grant's keys are still open";

        desktop->account->unlock(kPassword);
        const auto history = desktop->relay->history();
        const auto grantRow = std::find_if(history.begin(), history.end(),
                                           [](const auto& row) { return row.items.has_value(); });
        ASSERT_NE(grantRow, history.end());
        EXPECT_EQ(grantRow->endReason, std::optional<std::string>(c.endReason));
        desktop->account->lockVault();
    }
}

TEST_F(RelayTest, TheLogAndTheGrantOutliveARestartOfTheCoreSealed) {
    grantRead("op://GitHub/username", 5);
    const auto dbPath = desktop->account->store().databasePath();

    // The desktop program starts again, locked; App registers it at start-up.
    desktop.reset();
    desktop = std::make_unique<Device>(root + "/desktop", false);
    desktop->account->lockVault();
    desktop->relay->install();
    desktop->native->startNativeSocket();
    desktop->native->pushLockState(false);
    EXPECT_FALSE(desktop->relay->activeGrant());  // sealed: unknown until the key is handed over
    desktop->relay->groupId(authKey);
    const auto grant = desktop->relay->activeGrant();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->client, "tessaro");

    const auto [again, status] = readAgain("op://GitHub/username");
    EXPECT_EQ(again.out, "octo\n");
    EXPECT_EQ(status, "granted");
    EXPECT_EQ(handOvers(), 1);

    // Nothing of the log is readable in the files.
    desktop->account->store().close();
    for (const auto& path : {dbPath, fs::path(dbPath.string() + "-wal")}) {
        if (!fs::exists(path))
            continue;
        const std::string bytes = tessaro_test::read_text(path.string());
        EXPECT_EQ(bytes.find("op://GitHub"), std::string::npos) << path;
        EXPECT_EQ(bytes.find("octo"), std::string::npos) << path;
    }

    desktop->account->unlock(kPassword);
    const auto history = desktop->relay->history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().outcome, "granted:5");
    EXPECT_EQ(history.front().items,
              std::optional<std::vector<std::string>>({"op://GitHub/username"}));
}

TEST_F(RelayTest, AFailureOnTheDesktopSideLeavesTheReadToAnUnlockHere) {
    auto tool = runTool({"read", "op://GitHub/password"});
    const std::string id = wokenId();
    desktop->relay->putAnswer(id, std::nullopt, false, "relay_auth_key_missing");
    EXPECT_EQ(desktopStatus(id).status, "failed");
    EXPECT_FALSE(desktop->relay->pending(id));

    // The phone could not be asked: the tool still waits, and the unlock here answers it, with
    // the desktop's own confirmation of the read.
    ASSERT_EQ(tool.wait_for(1500ms), std::future_status::timeout) << tool.get().err;
    desktop->account->unlock(kPassword);
    desktop->native->pushLockState(true);
    std::optional<native::CliConfirmRequest> asked;
    for (int i = 0; i < 200 && !asked; ++i) {
        asked = desktop->native->pollPendingCliConfirm();
        if (!asked)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(asked) << "no confirmation was asked for the read";
    desktop->native->resolveCliConfirm(asked->id, true);
    const auto out = tool.get();
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "gh-secret-1\n");
}

TEST(RelayKeys, DeviceKeysAndGroupsAreStableAndChecked) {
    const auto dir = tessaro_test::make_temp_dir();
    {
        Device device(dir + "/d", true);
        const auto pair = device.relay->generateDeviceKey();
        EXPECT_EQ(device.relay->devicePubkey(pair.secret), pair.publicKey);
        EXPECT_NE(device.relay->generateDeviceKey().secret, pair.secret);
        EXPECT_THROW(device.relay->devicePubkey("not a key"), CoreError);
        const auto key = device.relay->authKey();
        EXPECT_EQ(device.relay->authKey(), key);
        EXPECT_EQ(device.relay->groupId(key), device.relay->groupId(key));
        EXPECT_EQ(device.relay->groupId(key).size(), 32u);
        device.account->lockVault();
        EXPECT_THROW(device.relay->authKey(), CoreError);  // needs the open vault
        EXPECT_THROW(device.relay->history(), CoreError);
    }
    tessaro_test::remove_tree(dir);
}

}  // namespace
}  // namespace core::relay
