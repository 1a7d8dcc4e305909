#pragma once

// What the window benchmarks over the real core in this process share: a temporary data folder
// with a fast key derivation and the application object (made first, so the caller can seed the
// core), then, once seeded, the bridge, preferences and usage statistics in that folder and the
// App's providers over them with the vault unlocked and a stand-in host. A benchmark's fixture
// derives from it, so these outlive its own members (its container and windows).
//
//   struct Fixture : bench_ui::BenchApp {
//       Fixture() : BenchApp("my_bench") {
//           testkit::programCore().account().createVault("bench password");
//           auto overrides = appOverrides();   // and the benchmark's own
//           container = std::make_unique<state::ProviderContainer>(std::move(overrides));

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "bench/ui_bench_support.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"

namespace tessaro::bench_ui {

struct BenchApp {
    explicit BenchApp(const char* name) {
        ::setenv("TESSARO_DATA_DIR", (dir.path() + "/data").toLocal8Bit().constData(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        app = makeApplication(name);
    }

    // Call once the core holds what the benchmark measures.
    std::vector<state::Override> appOverrides(FfiOverrideOptions options = {}) {
        testkit::programCore();  // the program's core, over the folder above
        bridge = std::make_unique<bridge::VeltoBridge>();
        QCoro::waitFor(bridge->init(bridge::CoreLibrary::runningProcess()));
        auto store = KeyValueStore::open(dir.path() + "/prefs");
        prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        options.bridge = bridge.get();
        auto list = buildFfiOverrides(true, prefs, usage, options);
        list.push_back(hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host)));
        list.push_back(isUnlockedProvider.overrideWithValue(true));
        return list;
    }

    QTemporaryDir dir;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<bridge::VeltoBridge> bridge;
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<UsageStatsService> usage;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
};

}  // namespace tessaro::bench_ui
