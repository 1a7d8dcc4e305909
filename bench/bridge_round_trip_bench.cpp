// One core call from App and back, through the real entry points in this
// process: a small call (app::ping) and a list of item summaries as large as a
// big vault's item list.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/real_core/program_core.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/test_calls.h"

namespace {

// Builds the application, the core's test calls and the bridge on first use. Both benchmarks then
// share that one bridge, so its setup cost falls outside their loops.
bridge::VeltoBridge& boundBridge() {
    static bridge::VeltoBridge* bound = [] {
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv, so they are static and live as long
        // as it does.
        static char name[] = "bridge_round_trip_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        ffi::test_calls::install(testkit::programCore().dispatcher().registry());
        // Held by a plain pointer and never deleted, so no destructor runs for it at exit.
        auto* b = new bridge::VeltoBridge;
        QCoro::waitFor(b->init(bridge::CoreLibrary::runningProcess()));
        return b;
    }();
    return *bound;
}

void PingRoundTrip(benchmark::State& state) {
    bridge::VeltoBridgeApi& api = boundBridge().api();
    for (auto _ : state) {
        QString answer = QCoro::waitFor(api.appPing(QStringLiteral("startup")));
        benchmark::DoNotOptimize(answer);
    }
}
// Wall time, since this thread's CPU time would leave out any time spent blocked waiting for the
// answer.
BENCHMARK(PingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void SummaryListRoundTrip(benchmark::State& state) {
    bridge::CallHandler& calls = boundBridge().callHandler();
    const auto count = static_cast<uint32_t>(state.range(0));
    qsizetype replyBytes = 0;
    for (auto _ : state) {
        auto list = QCoro::waitFor(calls.call<QList<bridge::ItemSummary>>(
            ffi::test_calls::kSummaries.number, bridge::ErrorDecoder::ffiError, count));
        // A short list would make the timing meaningless, so the run ends with an error.
        if (list.size() != static_cast<qsizetype>(count)) {
            state.SkipWithError("the list came back incomplete");
            break;
        }
        // Encodes the decoded list again, in the first iteration only, to learn its size in bytes.
        if (replyBytes == 0) {
            wire::Writer w;
            wire::put(w, list);
            replyBytes = static_cast<qsizetype>(w.size());
        }
        benchmark::DoNotOptimize(list);
    }
    // With 10000 summaries per call, 3 iterations count as 30000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["payload_bytes"] = static_cast<double>(replyBytes);
}
BENCHMARK(SummaryListRoundTrip)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
