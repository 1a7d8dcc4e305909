#pragma once

// Devices for sync tests: each a core of its own (account, items, sync
// service) over a data folder of its own, with the cheapest key derivation
// and a clock the test moves. Two devices in one test are two cores that
// only meet at the sync location, as two computers would.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "testing/real_core/account_fixture.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_service.h"

namespace core::sync::testing {

inline int64_t wallClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

using core::testing::errorOf;

inline std::string describeError(const std::function<void()>& f) {
    return describe(errorOf(f));
}

inline items::ItemInput loginItem(const std::string& title, const std::string& password,
                                  const std::string& notes = "") {
    items::ItemInput in;
    in.title = title;
    in.subtitle = "ann@example.com";
    in.tags = {"work"};
    in.body = items::ItemBodyDto::login(
        {.username = "ann@example.com",
         .password = password,
         .urls = {{"https://example.com", items::UrlMatchModeDto::baseDomain}},
         .totp = std::nullopt,
         .notes = notes});
    return in;
}

inline std::string passwordOf(const items::ItemDetail& d) {
    return d.body.as<items::ItemBodyDto_Login>()->password.value_or("");
}

class Device {
public:
    explicit Device(SyncServiceOptions options = testOptions()) : _options(std::move(options)) {
        open();
    }
    // A device whose runs call `stage` at each stage (test hooks only).
    static SyncServiceOptions withStages(std::function<void(const char*)> stage) {
        SyncServiceOptions o = testOptions();
#ifdef TESSARO_TEST_HOOKS
        o.hooks.stage = std::move(stage);
#else
        (void)stage;
#endif
        return o;
    }

    static SyncServiceOptions testOptions() {
        SyncServiceOptions o;
        o.lan.bindAddress = "127.0.0.1";
        o.lan.port = 0;
        o.lan.deviceName = "test device";
        o.lan.wrongCodeDelay = std::chrono::milliseconds(20);
        return o;
    }

    AccountOptions accountOptions() {
        AccountOptions o;
        o.dataDir = dir.path();
        o.kdf = kdf.value_or(crypto::minimumParams());
        o.now = [this] { return clock; };
        return o;
    }

    // A new process over the same folder: locked, nothing in memory.
    void restart() {
        close();
        open();
    }
    // Lets go of the folder (before another process takes it).
    void close() {
        sync.reset();
        items.reset();
        account.reset();
    }
    void open() {
        account = std::make_unique<Account>(accountOptions());
        items = std::make_unique<items::Items>(*account);
        sync = std::make_unique<SyncService>(*account, *items, _options);
    }

    // Every item of the active vault by title.
    std::map<std::string, items::ItemDetail> byTitle() {
        std::map<std::string, items::ItemDetail> out;
        for (const auto& s : items->reads().listItems(items::VaultScope::active()))
            out.emplace(s.title, items->reads().getItem(s.id, std::nullopt));
        return out;
    }

    items::ItemSummary add(const std::string& title, const std::string& password) {
        tick();
        return items->writes().createItem(loginItem(title, password), std::nullopt);
    }

    items::ItemSummary edit(const std::string& title, const std::string& password) {
        tick();
        const auto d = byTitle().at(title);
        return items->writes().updateItem(d.summary.id, d.summary.version,
                                          loginItem(title, password), std::nullopt);
    }

    SyncLog syncNow(const Decisions& decisions = {}) {
        return sync->syncNow(std::nullopt, decisions);
    }

    void tick(int64_t ms = 1000) {
        clock += ms;
    }

    testkit::TempDir dir;
    // The derivation a new account here uses (the cheapest unless set before restart()).
    std::optional<crypto::KdfParams> kdf;
    int64_t clock = wallClock();
    std::unique_ptr<Account> account;
    std::unique_ptr<items::Items> items;
    std::unique_ptr<SyncService> sync;

private:
    SyncServiceOptions _options;
};

// A sync location in a temporary folder that devices sync with and join.
struct SyncFolder {
    testkit::TempDir dir;

    std::string path() const { return (dir.path() / "Tessaro").string(); }
    void configure(Device& d) const {
        d.sync->configureFolder(kLocalFolder, path(), std::nullopt, std::nullopt);
    }
    BootstrapRequest joining(const std::string& password) const {
        BootstrapRequest r;
        r.provider = kLocalFolder;
        r.folder = path();
        r.masterPassword = password;
        return r;
    }
    void join(Device& d, const std::string& password) const {
        d.sync->bootstrap(joining(password));
    }
};

// Title -> password of every item of the device that is not in the trash.
inline std::map<std::string, std::string> passwords(Device& d) {
    std::map<std::string, std::string> out;
    for (const auto& [title, detail] : d.byTitle()) {
        if (!detail.summary.deletedAt)
            out.emplace(title, passwordOf(detail));
    }
    return out;
}

// Every file under `root` with its bytes.
inline std::map<std::string, std::string> filesUnder(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace(std::filesystem::relative(e.path(), root).string(),
                    std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return out;
}

}  // namespace core::sync::testing
