// The vault service over the real core of this process, with 10,000 items (a tenth of them
// titled in Chinese): the first list after an unlock, a reload after one change made outside,
// an optimistic write until a listener sees it and until the core's answer is shown, and the
// filter of one keystroke with the pinyin cache warm. Times are wall-clock, the event loop
// included; run from a release build.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/item_mapping.h"
#include "bench/vault_core/bench_vault.h"
#include "testing/real_core/program_core.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"

namespace {

using namespace tessaro;

constexpr const char* kPassword = "bench password";
// Common characters, so that titles form many different runs.
const QString kHan = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
    "说产"
    "银信支付宝淘京东移联招商建设交通保险证券基金理财账号邮箱微博云盘");

struct Bench {
    Bench() {
        ::setenv("TESSARO_DATA_DIR", dir.path().c_str(), 1);
        static int argc = 1;
        static char name[] = "ffi_vault_service_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        testkit::programCore().account().createVault(kPassword);
        auto content = core::bench::vaultContent();
        for (size_t i = 0; i < content.size(); i += 10) {
            QString title;
            for (size_t k = 0; k < 2 + i % 4; ++k)
                title += kHan.at(static_cast<qsizetype>((i / 10 * 7 + k * 13) % kHan.size()));
            content[i].title = title.toStdString() + " " + std::to_string(i);
        }
        for (const auto& s :
             testkit::programCore().items().writes().createItems(content, std::nullopt))
            ids.push_back(s.id);
        bridge = std::make_unique<bridge::VeltoBridge>();
        QCoro::waitFor(bridge->init(bridge::CoreLibrary::runningProcess()));
        service = std::make_shared<FfiVaultService>(*bridge, FfiVaultService::Callbacks{});
        settle();
    }

    // Until the writes, the reload after them and the facts scan are done.
    void settle() {
        QCoro::waitFor(service->refresh());
        QElapsedTimer t;
        t.start();
        while ((service->writesInFlight() > 0 || service->derivedFactCount() == 0) &&
               t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
    }

    // A lock and an unlock of the core, outside the timing; the list is empty after it.
    void lockAndUnlock(benchmark::State& state) {
        state.PauseTiming();
        testkit::programCore().account().lockVault();
        service->clearOnLock();
        testkit::programCore().account().unlock(kPassword);
        state.ResumeTiming();
    }

    testkit::TempDir dir;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<bridge::VeltoBridge> bridge;
    std::shared_ptr<FfiVaultService> service;
    std::vector<std::string> ids;
};

Bench& bench() {
    static Bench* b = new Bench;  // kept: the core's workers outlive main
    return *b;
}

// From an unlock (not timed) until the list is published; the facts follow in the background.
void FirstLoadAfterUnlock(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.lockAndUnlock(state);
        QCoro::waitFor(b.service->refresh());
        if (b.service->state().size() != static_cast<qsizetype>(b.ids.size())) {
            state.SkipWithError("the list came back incomplete");
            break;
        }
    }
    b.settle();
}
BENCHMARK(FirstLoadAfterUnlock)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// App's share of that first list once decoded: every summary mapped into a list entry.
void MapItemList(benchmark::State& state) {
    bench();
    wire::Writer reply;
    testkit::programCore().items().reads().writeItemList(core::items::VaultScope::active(), {},
                                                         reply);
    wire::Reader r(reply.data(), reply.size());
    const auto rows = wire::get<QList<bridge::ItemSummary>>(r);
    const mapping::TimeConverter times;
    for (auto _ : state) {
        ItemRows items;
        items.reserve(rows.size());
        for (const bridge::ItemSummary& row : rows)
            items.append(mapping::summaryToItem(row, times));
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(MapItemList)->Unit(benchmark::kMillisecond);

// The same, until the security facts of the core's scan are on the entries too.
void FirstLoadWithFacts(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.lockAndUnlock(state);
        QCoro::waitFor(b.service->refresh());
        while (b.service->derivedFactCount() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    b.settle();
}
BENCHMARK(FirstLoadWithFacts)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// One item changed by another client (not timed), then the reload that shows it.
void ReloadAfterOneOutsideChange(benchmark::State& state) {
    Bench& b = bench();
    auto& items = testkit::programCore().items();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string& id = b.ids[(i += 7919) % b.ids.size()];
        const auto summary = items.reads().getItem(id, std::nullopt).summary;
        items.writes().setFavorite(id, !summary.favorite, summary.version, std::nullopt);
        state.ResumeTiming();
        QCoro::waitFor(b.service->refresh());
        if (b.service->get(QString::fromStdString(id))->favorite == summary.favorite) {
            state.SkipWithError("the reload missed the change");
            break;
        }
    }
    b.settle();
}
BENCHMARK(ReloadAfterOneOutsideChange)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the call until a listener of the list has seen the change (it is synchronous).
void OptimisticWriteVisible(benchmark::State& state) {
    Bench& b = bench();
    bool seen = false;
    const int listener = b.service->addListener([&](const auto&, const auto&) { seen = true; });
    size_t i = 0;
    for (auto _ : state) {
        const QString id = QString::fromStdString(b.ids[(i += 7919) % b.ids.size()]);
        seen = false;
        b.service->toggleFavorite(id);
        if (!seen) {
            state.SkipWithError("no listener heard of the change");
            break;
        }
        state.PauseTiming();
        b.settle();
        state.ResumeTiming();
    }
    b.service->removeListener(listener);
}
BENCHMARK(OptimisticWriteVisible)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From the call until the entry shows the version the core answered with.
void WriteConfirmedByCore(benchmark::State& state) {
    Bench& b = bench();
    size_t i = 0;
    for (auto _ : state) {
        const QString id = QString::fromStdString(b.ids[(i += 7919) % b.ids.size()]);
        const int version = b.service->get(id)->version;
        b.service->toggleFavorite(id);
        while (b.service->get(id)->version == version)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.PauseTiming();
        b.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(WriteConfirmedByCore)->UseRealTime()->Unit(benchmark::kMillisecond);

// The list filtered for each keystroke of a query, Latin and pinyin, with the cache warm.
void FilterPerKeystroke(benchmark::State& state) {
    Bench& b = bench();
    const QStringList keystrokes = {"z",  "zh",  "zha", "zhao", "y",
                                    "yi", "yin", "ac",  "acc",  "account 9"};
    for (const QString& q : keystrokes)
        benchmark::DoNotOptimize(b.service->list({.query = q}));
    qsizetype k = 0;
    for (auto _ : state) {
        auto shown = b.service->list({.query = keystrokes[k++ % keystrokes.size()]});
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(FilterPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
