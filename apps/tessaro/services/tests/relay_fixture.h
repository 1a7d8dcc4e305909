/*
 * Builds one shared world per test suite and a fresh service per test. Suite set-up points the
 * process at a temporary folder through environment variables, starts the core, relay and bridge
 * over it, then copies the seeded vault to make the phone. Each test gets a new provider container
 * and a service built on it, while the vault, the keyring and the relay carry their state from one
 * test to the next. Helpers lock or unlock the desktop, raise a read on it, and run the event loop
 * until a condition holds.
 */
#pragma once

// The relay service's test set-up: the real core of this process (its socket server and relay
// module, through the bridge), a stand-in relay web service and phone on 127.0.0.1, and the
// Secret Service of the test's own D-Bus session. The service tests and the phone-side screens'
// tests share it.

#include "apps/tessaro/services/relay_service.h"
#include "testing/real_core/program_core.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/push_service.h"
#include "apps/tessaro/bridge_generated/api/native.h"
#include "apps/tessaro/bridge_generated/api/relay.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "ipc_client/round_trip.h"
#include "ipc_path/ipc_path.h"
#include "socket_protocol/reply_reader.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/programs/process_runner.h"
#include "testing/relay/relay_stand_ins.h"
#include "testing/task_wait/await_task.h"

namespace tessaro::relay_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using relay_test::kPassword;
using relay_test::kToken;

// `input` goes to the tool's standard input, which is how `store` receives the secret. Text on
// stderr fails the test without stopping it; a lookup that finds nothing returns an empty string.
inline std::string secretTool(const std::vector<std::string>& args, const std::string& input = "") {
    tessaro_test::ProcessOptions o;
    o.input = input;
    const auto r = tessaro_test::run_process(TESSARO_SECRET_TOOL, args, o);
    if (!r.err.empty())
        ADD_FAILURE() << "secret-tool: " << r.err;
    return r.out;
}

// Runs the event loop until `done` holds (or the limit passes).
template <class F>
inline bool pumpUntil(F done, std::chrono::milliseconds limit = 20s) {
    // The steady clock keeps the limit in real time, even in tests that drive a fake clock.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Handles events for at most about 20 ms per round, so a steady stream of them can't hold
        // off the checks of `done` and the limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Takes the task by value, so a call's temporary can be passed directly and lives until the wait
// is over.
template <class T>
inline T await(QCoro::Task<T> task) {
    return awaitTask(task);
}

class RelayServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new std::string(tessaro_test::make_temp_dir());
        // Kept apart from the `desktop` folder, so that a test can search everything written under
        // HOME for leaked keys.
        fs::create_directories(*root + "/home");
        ::setenv("HOME", (*root + "/home").c_str(), 1);
        ::setenv("TESSARO_DATA_DIR", (*root + "/desktop").c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        // The program's core, over the folder above, before the bridge reaches for it.
        testkit::programCore();
        server = new relay_test::FakeRelay;
        bridge = new bridge::VeltoBridge;
        // Dereferencing the pointer gives `awaitTask` an lvalue; the task lives until the end of
        // this statement.
        awaitTask(*std::make_unique<QCoro::Task<void>>(
            bridge->init(bridge::CoreLibrary::runningProcess())));
        // The vault and its items must exist before the copy below: the phone's folder is a
        // snapshot, and later changes here don't reach it.
        testkit::programCore().account().createVault(kPassword);
        harness::seedVault(testkit::programCore().items(), 0);
        // The phone: the same account on a second device.
        fs::copy(*root + "/desktop", *root + "/phone", fs::copy_options::recursive);
        phone = new relay_test::Device(*root + "/phone", false);
        // The group is derived from the authentication key, which the copied vault shares with the
        // desktop, so the desktop's requests turn up in this phone's inbox.
        server->post("/devices/register",
                     {{"pubkey", phone->relay->generateDeviceKey().publicKey},
                      {"vault_group", phone->relay->groupId(phone->relay->authKey())}});
        // The sign-in's token, where the service reads it.
        secretTool({"store", "--label=token", "key", RelayService::kTokenKey}, kToken);
    }

    static void TearDownTestSuite() {
        delete phone;
        delete server;  // stops the stand-in
        tessaro_test::remove_tree(*root);
    }

    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            clockProvider.overrideWithValue(clock),
        });
        service = std::make_shared<RelayService>(*container, QString::fromStdString(server->base),
                                                 secretServiceStorage(),
                                                 [] { return QStringLiteral("1.2.3"); });
    }

    // The service and the screens that use it on one container, as in the window.
    void bindScreensContainer() {
        // The override reads `service` when it is called, not now. That lets the container come
        // first, as the service's constructor needs it, but reading the provider before the
        // assignment below would yield the service from `SetUp`.
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            clockProvider.overrideWithValue(clock),
            remoteApprovalServiceProvider.overrideWith(
                [this](state::Ref) -> std::shared_ptr<RemoteApprovalService> { return service; }),
        });
        service = std::make_shared<RelayService>(*container, QString::fromStdString(server->base),
                                                 secretServiceStorage(),
                                                 [] { return QStringLiteral("1.2.3"); });
    }

    // The core's vault and the lock state pushed through the bridge are set separately, so both
    // change here; `false` means locked.
    void lockDesktop() {
        testkit::programCore().account().lockVault();
        await(native::pushLockState(false));
    }
    void unlockDesktop() {
        testkit::programCore().account().unlock(kPassword);
        await(native::pushLockState(true));
    }

    // A read on the locked desktop, as a socket client sends it: its approval id.
    std::string lockedRead(const std::string& reference) {
        auto reply = std::async(std::launch::async, [reference] {
            return ipc::exchange(ipc_path::socket_path(), ipc_path::token_path(),
                                 ipc::kinds::CliResolveRef{reference, false}, 30,
                                 ipc::ClientTag::Mcp);
        });
        // Blocks this thread without running its event loop, so the socket server has to reply
        // from another thread.
        const auto body = reply.get();
        EXPECT_TRUE(body.ok());
        const std::string text = body.ok() ? body.value() : "";
        const auto at = text.find("remote_pending:");
        EXPECT_NE(at, std::string::npos) << text;
        if (at == std::string::npos)
            return "";
        // 15 is the length of "remote_pending:", and the id ends at the next double quote. In
        // `{"error":"remote_pending:ab12"}` the marker is at 10 and the quote at 29, so 29 - 10 -
        // 15 = 4 characters, "ab12", are taken from 25.
        return text.substr(at + 15, text.find('"', at) - at - 15);
    }

    // The relay outlives single tests, so compare the list before and after a step instead of
    // expecting a fixed size.
    std::vector<std::string> seenPaths() {
        std::vector<std::string> out;
        const json log = server->post("/_test/log", json::object()).second;
        for (const auto& s : log["seen"])
            out.push_back(s["path"]);
        return out;
    }

    using json = nlohmann::json;
    static inline std::string* root = nullptr;
    static inline relay_test::FakeRelay* server = nullptr;
    static inline bridge::VeltoBridge* bridge = nullptr;
    static inline relay_test::Device* phone = nullptr;
    std::shared_ptr<platform::Clock> clock = platform::systemClock();
    std::unique_ptr<state::ProviderContainer> container;
    std::shared_ptr<RelayService> service;
    // Opened when gtest constructs the fixture, after the suite set-up has filled `bridge` and
    // before `SetUp` builds the service. Being declared last, it is destroyed first.
    bridge::VeltoBridge::Scope scope{*bridge};
};

// `expiresAt` is in seconds since the epoch, not milliseconds.
inline RemoteApprovalRequest requestOf(const core::relay::RelayRequestDto& dto) {
    RemoteApprovalRequest r;
    r.id = QString::fromStdString(dto.id);
    r.client = QString::fromStdString(dto.client);
    r.clientVerified = dto.clientVerified;
    r.action = QString::fromStdString(dto.action);
    r.target = QString::fromStdString(dto.target);
    r.expiresAt = QDateTime::fromSecsSinceEpoch(dto.expiresAt);
    return r;
}

}  // namespace tessaro::relay_testing
