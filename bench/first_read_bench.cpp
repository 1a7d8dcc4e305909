// A big vault right after an unlock, in process (no socket, no process
// start): the first read by title, the opening of every item, a missed read
// and a search with a few hits once they are open, and the resident memory
// the opened vault holds. Beside it, the desktop's vault of 10,000 items: the
// core's share of an unlock up to the App's list of every item written.
//
//   core_first_read_bench [--benchmark_...]   (TESSARO_BENCH_ITEMS, default 100000)

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/vault_core/bench_vault.h"
#include "testing/core_harness/seed.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "wire_codec/wire_codec.h"

namespace {

using core::Account;
using core::AccountOptions;
using core::items::Items;
using core::items::VaultScope;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench password";

size_t itemCount() {
    const char* n = std::getenv("TESSARO_BENCH_ITEMS");
    return n ? std::stoul(n) : 100000;
}

double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct BigVault {
    BigVault() {
        options.dataDir = dir.path();
        options.kdf = core::crypto::minimumParams();
        account = std::make_unique<Account>(options);
        account->createVault(kPassword);
        items = std::make_unique<Items>(*account);
        harness::seedVault(*items, itemCount());
    }
    // The desktop's vault instead (its benchmarks' content).
    BigVault(const std::vector<core::items::ItemInput>& content, core::crypto::KdfParams kdf) {
        options.dataDir = dir.path();
        options.kdf = kdf;
        account = std::make_unique<Account>(options);
        account->createVault(kPassword);
        items = std::make_unique<Items>(*account);
        items->writes().createItems(content, std::nullopt);
    }
    // Locks and unlocks: the opening starts on the core's threads.
    void relock() const {
        account->lockVault();
        malloc_trim(0);
        account->unlock(kPassword);
    }
    testkit::TempDir dir;
    AccountOptions options;
    std::unique_ptr<Account> account;
    std::unique_ptr<Items> items;
};

BigVault& vault() {
    static BigVault v;
    return v;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From the unlock's return to the item a read by title names (the read a
// `tessaro read op://Login-00042/password` makes).
void BM_FirstReadAfterUnlock(benchmark::State& state) {
    BigVault& v = vault();
    for (auto _ : state) {
        state.PauseTiming();
        v.account->lockVault();
        malloc_trim(0);
        state.ResumeTiming();
        v.account->unlock(kPassword);
        const auto start = Clock::now();
        auto found = v.items->reads().selectItem("Login-00042", VaultScope::all());
        state.SetIterationTime(msSince(start) / 1000.0);
        if (!found.item)
            state.SkipWithError("the item was not found");
        // Until the rest is open, so the next lock finds no opening under way.
        state.PauseTiming();
        benchmark::DoNotOptimize(v.items->reads().listItems(VaultScope::all()).size());
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(itemCount());
}
BENCHMARK(BM_FirstReadAfterUnlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From the unlock's return to every item open (a list answered), and the
// resident memory then.
void BM_OpenEveryItem(benchmark::State& state) {
    BigVault& v = vault();
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        v.account->lockVault();
        malloc_trim(0);
        v.account->unlock(kPassword);
        state.ResumeTiming();
        const auto start = Clock::now();
        const size_t n = v.items->reads().listItems(VaultScope::all()).size();
        state.SetIterationTime(msSince(start) / 1000.0);
        benchmark::DoNotOptimize(n);
        rss = residentMb();
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_OpenEveryItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A read whose reference matches nothing, every item open.
void BM_MissedRead(benchmark::State& state) {
    BigVault& v = vault();
    benchmark::DoNotOptimize(v.items->reads().listItems(VaultScope::all()).size());
    for (auto _ : state) {
        auto found = v.items->reads().selectItem("Login-0004x", VaultScope::all());
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MissedRead)->Unit(benchmark::kMicrosecond);

// A search with a few hits (the items titled Login-00001..9 but the notes),
// every item open: one pass over the vault's search texts.
void BM_SearchFewHits(benchmark::State& state) {
    BigVault& v = vault();
    benchmark::DoNotOptimize(v.items->reads().listItems(VaultScope::all()).size());
    size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        v.items->reads().forEachMatch("Login-0000", VaultScope::all(),
                                      [&](const auto&) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchFewHits)->Unit(benchmark::kMillisecond);

// The core's share of the desktop's unlock: from the unlock (with libsodium's
// interactive key derivation, as the least a user's vault has) to the App's
// list call after it answered, every item of the active vault written in the
// bridge's layout, less the key derivation alone (timed beside it). Work the
// core does during the key derivation is not counted; what waits after it is.
void BM_DesktopUnlockThenList(benchmark::State& state) {
    static BigVault v(core::bench::vaultContent(), core::crypto::interactiveParams());
    size_t bytes = 0;
    double kdfMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        v.account->lockVault();
        malloc_trim(0);
        const auto kdfStart = Clock::now();
        const std::vector<uint8_t> salt(core::crypto::kKdfSaltSize, 7);
        benchmark::DoNotOptimize(core::crypto::deriveKey(kPassword, salt, *v.options.kdf).size());
        const double kdf = msSince(kdfStart);
        kdfMs += kdf;
        state.ResumeTiming();
        const auto start = Clock::now();
        v.account->unlock(kPassword);
        wire::Writer out;
        v.items->reads().writeItemList(VaultScope::active(), {}, out);
        state.SetIterationTime(std::max(0.0, msSince(start) - kdf) / 1000.0);
        bytes = out.size();
        // Until the rest is open, so the next lock finds no opening under way.
        state.PauseTiming();
        benchmark::DoNotOptimize(v.items->reads().listItems(VaultScope::all()).size());
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(core::bench::kItems);
    state.counters["reply_kb"] = static_cast<double>(bytes) / 1024.0;
    state.counters["kdf_ms"] = kdfMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DesktopUnlockThenList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
