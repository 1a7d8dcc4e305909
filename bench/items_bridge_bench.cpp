// The item calls as App makes them, through the real entry points in this
// process, over a vault of 10,000 items: the list, a deep search and reading
// one item, each a whole round trip (encoding, the core's work, decoding on
// the GUI thread).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>

#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/bridge_generated/reminder_rows.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "bench/vault_core/bench_vault.h"
#include "testing/real_core/program_core.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"

namespace {

struct BenchCore {
    BenchCore() {
        ::setenv("TESSARO_DATA_DIR", dir.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "items_bridge_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        testkit::programCore().account().createVault("bench password");
        for (const auto& s : testkit::programCore().items().writes().createItems(
                 core::bench::vaultContent(), std::nullopt)) {
            ids.push_back(QString::fromStdString(s.id));
        }
        bridge = std::make_unique<bridge::VeltoBridge>();
        QCoro::waitFor(bridge->init(bridge::CoreLibrary::runningProcess()));
    }
    testkit::TempDir dir;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<bridge::VeltoBridge> bridge;
    QList<QString> ids;
};

BenchCore& benchCore() {
    static BenchCore* c = new BenchCore;  // kept: the core's workers outlive main
    return *c;
}

void ListItems(benchmark::State& state) {
    BenchCore& c = benchCore();
    bridge::VeltoBridge::Scope scope(*c.bridge);
    for (auto _ : state) {
        auto list = QCoro::waitFor(vault::listItems());
        if (list.size() != c.ids.size()) {
            state.SkipWithError("the list came back incomplete");
            break;
        }
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(ListItems)->UseRealTime()->Unit(benchmark::kMillisecond);

// App's half of the list: decoding a reply of 10,000 summaries.
void DecodeItemList(benchmark::State& state) {
    benchCore();
    wire::Writer reply;
    testkit::programCore().items().reads().writeItemList(core::items::VaultScope::active(), {},
                                                         reply);
    for (auto _ : state) {
        wire::Reader r(reply.data(), reply.size());
        auto list = wire::get<QList<bridge::ItemSummary>>(r);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(DecodeItemList)->Unit(benchmark::kMillisecond);

// The same reply read only for its reminders, as the reminder notifications read every vault
// after an unlock.
void DecodeReminderRows(benchmark::State& state) {
    benchCore();
    wire::Writer reply;
    testkit::programCore().items().reads().writeItemList(core::items::VaultScope::all(), {}, reply);
    for (auto _ : state) {
        wire::Reader r(reply.data(), reply.size());
        auto rows = wire::get<bridge::ItemReminderRows>(r);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(DecodeReminderRows)->Unit(benchmark::kMillisecond);

void SearchItemsDeep(benchmark::State& state) {
    BenchCore& c = benchCore();
    bridge::VeltoBridge::Scope scope(*c.bridge);
    for (auto _ : state) {
        auto hits = QCoro::waitFor(vault::searchItemsDeep(QStringLiteral("first pet 4242")));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(SearchItemsDeep)->UseRealTime()->Unit(benchmark::kMillisecond);

void GetItem(benchmark::State& state) {
    BenchCore& c = benchCore();
    bridge::VeltoBridge::Scope scope(*c.bridge);
    qsizetype i = 0;
    for (auto _ : state) {
        auto detail =
            QCoro::waitFor(vault::getItem(c.ids[(i += 7919) % c.ids.size()], std::nullopt));
        benchmark::DoNotOptimize(detail);
    }
}
BENCHMARK(GetItem)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
