// The items layer over a vault of 10,000 items: listing, deep search, reading
// one item, and what an unlock costs once the items are opened (the key
// derivation, measured by unlock_bench, is set to its cheapest here).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/vault_core/bench_vault.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"

namespace {

using core::Account;
using core::AccountOptions;
using core::items::Items;
using core::items::VaultScope;

using core::bench::kItems;
using core::bench::vaultContent;
constexpr const char* kPassword = "bench password";

struct BenchVault {
    BenchVault() {
        options.dataDir = dir.path();
        options.kdf = core::crypto::minimumParams();
        account = std::make_unique<Account>(options);
        account->createVault(kPassword);
        items = std::make_unique<Items>(*account);
        for (const auto& s : items->writes().createItems(vaultContent(), std::nullopt))
            ids.push_back(s.id);
    }
    testkit::TempDir dir;
    AccountOptions options;
    std::unique_ptr<Account> account;
    std::unique_ptr<Items> items;
    std::vector<std::string> ids;
};

BenchVault& vault() {
    static BenchVault v;
    return v;
}

void BM_ListItems(benchmark::State& state) {
    Items& items = *vault().items;
    for (auto _ : state) {
        auto list = items.reads().listItems(VaultScope::active());
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["items"] = kItems;
}
BENCHMARK(BM_ListItems)->Unit(benchmark::kMillisecond);

// The list as the bridge call writes it: straight into the reply.
void BM_WriteItemList(benchmark::State& state) {
    Items& items = *vault().items;
    size_t bytes = 0;
    for (auto _ : state) {
        wire::Writer out;
        items.reads().writeItemList(VaultScope::active(), {}, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteItemList)->Unit(benchmark::kMillisecond);

// A query found in one item's notes: every item's text is searched.
void BM_DeepSearchRare(benchmark::State& state) {
    Items& items = *vault().items;
    size_t found = 0;
    for (auto _ : state) {
        auto hits = items.reads().searchItemsDeep("first pet 4242", VaultScope::active());
        found = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(found);
}
BENCHMARK(BM_DeepSearchRare)->Unit(benchmark::kMillisecond);

// Two terms that many items hold.
void BM_DeepSearchCommon(benchmark::State& state) {
    Items& items = *vault().items;
    size_t found = 0;
    for (auto _ : state) {
        auto hits = items.reads().searchItemsDeep("SERVICE12 work", VaultScope::all());
        found = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(found);
}
BENCHMARK(BM_DeepSearchCommon)->Unit(benchmark::kMillisecond);

void BM_GetItem(benchmark::State& state) {
    BenchVault& v = vault();
    size_t i = 0;
    for (auto _ : state) {
        auto detail = v.items->reads().getItem(v.ids[(i += 7919) % v.ids.size()], std::nullopt);
        benchmark::DoNotOptimize(detail);
    }
}
BENCHMARK(BM_GetItem)->Unit(benchmark::kMicrosecond);

// Picking one item by selector, as a read by title does: a miss, a miss
// whose every three-letter piece is in many titles, an exact title, and a
// part of one title.
void BM_SelectItem(benchmark::State& state, const char* selector) {
    Items& items = *vault().items;
    for (auto _ : state) {
        auto picked = items.reads().selectItem(selector, VaultScope::all());
        benchmark::DoNotOptimize(picked);
    }
}
BENCHMARK_CAPTURE(BM_SelectItem, miss, "Account 42x7")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectItem, miss_common_pieces, "service 12 at")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectItem, exact_title, "account 4242 at service42")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectItem, part_of_one_title, "ount 4242 at")->Unit(benchmark::kMicrosecond);

// Unlock, then the first list, which opens all 10,000 items. The locks in
// between are not timed.
void BM_UnlockThenFirstList(benchmark::State& state) {
    BenchVault& v = vault();
    for (auto _ : state) {
        v.account->unlock(kPassword);
        auto list = v.items->reads().listItems(VaultScope::active());
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        v.account->lockVault();
        state.ResumeTiming();
    }
    v.account->unlock(kPassword);
}
BENCHMARK(BM_UnlockThenFirstList)->Unit(benchmark::kMillisecond);

// The same unlock without opening the items, to tell the two costs apart.
void BM_UnlockOnly(benchmark::State& state) {
    BenchVault& v = vault();
    for (auto _ : state) {
        v.account->unlock(kPassword);
        state.PauseTiming();
        v.account->lockVault();
        state.ResumeTiming();
    }
    v.account->unlock(kPassword);
}
BENCHMARK(BM_UnlockOnly)->Unit(benchmark::kMillisecond);

void BM_UpdateItem(benchmark::State& state) {
    BenchVault& v = vault();
    const std::string id = v.ids[17];
    auto content = vaultContent()[17];
    for (auto _ : state) {
        const uint32_t version = v.items->reads().getItem(id, std::nullopt).summary.version;
        content.title = "Renamed " + std::to_string(version);
        auto s = v.items->writes().updateItem(id, version, content, std::nullopt);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_UpdateItem)->Unit(benchmark::kMillisecond);

}  // namespace
