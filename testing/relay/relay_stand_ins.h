/*
 * Gives relay tests two ends to work with: a child process that serves HTTP on a port it picks,
 * and an in-process account with a running set of services over a folder. The child's address is
 * learned from its standard output, and requests to it carry the shared token. A device assembles
 * its parts from the account upwards, each one built over those before it, and stops its relay
 * before any of them goes.
 */
#pragma once

// Stand-ins for the phone relay's tests: the relay web service (fake_relay.py, a child
// process on 127.0.0.1) and a device of the account (its store, items, socket server and
// relay), which plays the phone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "vault_core/crypto/kdf.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/native/native_service.h"
#include "vault_core/relay/relay.h"
#include "vault_core/sync_stores/http_client.h"

namespace relay_test {

using json = nlohmann::json;

// Used both to create and to unlock, so a second Device over the same folder with `create` false
// opens the vault the first one made.
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kToken = "account-token-1";

// The stand-in relay web service, as a child process.
class FakeRelay {
public:
    FakeRelay() {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl(TESSARO_PYTHON3, TESSARO_PYTHON3, TESSARO_FAKE_RELAY, kToken, nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The read blocks until the child prints its port, so it also waits for startup. If exec
        // fails, the child exits with 127, the pipe reaches its end and the expectation below
        // fails; closing the parent's write end first is what lets that end arrive.
        FILE* f = ::fdopen(out[0], "r");
        int port = 0;
        EXPECT_EQ(std::fscanf(f, "%d", &port), 1);
        std::fclose(f);
        base = "http://127.0.0.1:" + std::to_string(port) + "/api";
    }
    ~FakeRelay() {
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
    }

    // `path` needs its leading slash, as it is appended to a base ending in "/api". An empty reply
    // becomes {}, while one that is not JSON throws from the parse.
    std::pair<long, json> post(const std::string& path, const json& body) {
        core::sync::HttpClient client(core::sync::HttpOptions{});
        const std::string text = body.dump();
        core::sync::HttpRequest r;
        r.method = "POST";
        r.url = base + path;
        r.headers = {std::string("Authorization: Bearer ") + kToken,
                     "Content-Type: application/json"};
        r.body = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        const auto response = client.send(r);
        const auto reply = response.text();
        return {response.status, reply.empty() ? json::object() : json::parse(reply)};
    }

    std::string base;

private:
    pid_t _pid = -1;
};

// One device of the account: its store, items, socket server and relay.
struct Device {
    explicit Device(const std::filesystem::path& dir, bool create) {
        core::AccountOptions options;
        options.dataDir = dir;
        options.kdf = core::crypto::minimumParams();
        account = std::make_unique<core::Account>(options);
        if (create)
            account->createVault(kPassword);
        else
            account->unlock(kPassword);
        items = std::make_unique<core::items::Items>(*account);
        log = std::make_unique<core::items::AiAccessLog>(*account);
        access = std::make_shared<core::native::ItemsVaultAccess>(*account, *items, *log);
        native = std::make_unique<core::native::NativeService>(*account);
        native->setVaultAccess(access);
        core::relay::RelayOptions relayOptions;
        relayOptions.pollIntervalMs = 100;
        relayOptions.grantCheckMs = 100;
        // Reads the offset at every call, so a test can move time while the relay runs: storing
        // 60000 puts this clock one minute ahead.
        relayOptions.now = [this] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
                   clockAheadMs.load();
        };
        relay = std::make_unique<core::relay::Relay>(
            *account, native->remoteApprovals(),
            [this] { return std::shared_ptr<core::vault_access::VaultAccess>(access); },
            relayOptions);
    }
    ~Device() { relay->stopAll(); }

    // The relay's clock runs this far ahead of the system's (grants that end).
    std::atomic<int64_t> clockAheadMs{0};

    // Declaration order matters: members are destroyed in reverse, so the relay goes before the
    // native service and account it was built over.
    std::unique_ptr<core::Account> account;
    std::unique_ptr<core::items::Items> items;
    std::unique_ptr<core::items::AiAccessLog> log;
    std::shared_ptr<core::native::ItemsVaultAccess> access;
    std::unique_ptr<core::native::NativeService> native;
    std::unique_ptr<core::relay::Relay> relay;
};

}  // namespace relay_test
