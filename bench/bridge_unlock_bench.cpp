// Unlocking from App through the bridge, against the real core of this
// process with the key derivation calibrated for this machine, over a store of
// 10,000 sealed items: what the unlock screen waits for.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/account/testing/sealed_rows.h"

namespace {

constexpr size_t kItems = 10'000;
const QString kPassword = QStringLiteral("bench password");

bridge::VeltoBridgeApi& unlockableCore() {
    static bridge::VeltoBridgeApi* api = [] {
        static int argc = 1;
        static char name[] = "bridge_unlock_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // The process's core reads its folder at first use.
        static testkit::TempDir dir;
        ::setenv("TESSARO_DATA_DIR", dir.path().c_str(), 1);
        testkit::programCore();
        auto* b = new bridge::VeltoBridge;
        bridge_test::awaitTask(b->init(bridge::CoreLibrary::runningProcess()));
        bridge_test::awaitTask(b->api().vaultCreateVault(kPassword));
        core::testing::insertItems(testkit::programCore().account(), "default", kItems,
                                   "bench item");
        bridge_test::awaitTask(b->api().vaultLockVault());
        return &b->api();
    }();
    return *api;
}

void UnlockThroughBridge(benchmark::State& state) {
    bridge::VeltoBridgeApi& api = unlockableCore();
    for (auto _ : state) {
        bridge_test::awaitTask(api.vaultUnlock(kPassword));
        state.PauseTiming();
        bridge_test::awaitTask(api.vaultLockVault());
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(kItems);
}
BENCHMARK(UnlockThroughBridge)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void WrongPasswordThroughBridge(benchmark::State& state) {
    bridge::VeltoBridgeApi& api = unlockableCore();
    for (auto _ : state) {
        // QCoro::waitFor never returns from a failed task: run the loop ourselves.
        if (!bridge_test::failureOf(api.vaultUnlock(QStringLiteral("not the password")))) {
            state.SkipWithError("a wrong password unlocked");
            break;
        }
    }
}
BENCHMARK(WrongPasswordThroughBridge)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
