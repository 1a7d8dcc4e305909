// Sync of a vault of 10,000 items: the first full run into an empty folder
// and onto a WebDAV server (rclone on 127.0.0.1), an incremental run after
// one changed item (with the bytes it moved), and two devices converging
// after both changed the same 100 items.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/vault_core/bench_vault.h"
#include "testing/sync/test_servers.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_engine.h"
#include "vault_core/sync/sync_service.h"
#include "vault_core/sync_stores/folder_store.h"
#include "vault_core/sync_stores/webdav_store.h"

namespace {

using namespace core;
// The second device bootstraps with this same password, so it must be the one the vault was
// created with.
constexpr const char* kPassword = "bench password";

// A device with its own data folder. The constructor makes no vault, because one device creates it
// and the other receives it through bootstrap. Settings go in through the service, while run()
// drives the engine directly, so that the caller owns the store and can read its counters.
struct Device {
    Device() {
        AccountOptions o;
        o.dataDir = dir.path();
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        items = std::make_unique<items::Items>(*account);
        sync::SyncServiceOptions so;
        so.lan.bindAddress = "127.0.0.1";
        so.lan.port = 0;
        service = std::make_unique<sync::SyncService>(*account, *items, so);
    }
    // Reads the settings from the database on each call, so a run follows the latest configure
    // call. A location must have been configured first, as the result is dereferenced.
    sync::SyncConfig config() {
        return *account->store().read([&](store::Database& db) {
            return sync::tables::loadConfig(db, Account::kDefaultVaultId);
        });
    }
    // The engine lives for one run, but the store belongs to the caller and its counters go on
    // across runs. It must point to the same location as the saved settings.
    sync::SyncLog run(sync::BlobStore& store) {
        return sync::SyncEngine(*account, *items, store, config()).run();
    }
    // Changes `n` items from the `first`.
    void edit(const std::vector<items::ItemSummary>& list, size_t first, size_t n, int round) {
        for (size_t i = first; i < first + n; ++i) {
            // Only the id is taken from the list. The item is read again because earlier edits and
            // syncs may have changed its version and title since the list was made.
            auto d = items->reads().getItem(list[i].id, std::nullopt);
            // The values are given by position, so their order must follow the members of
            // ItemInput. Everything but the title is carried over from the item just read.
            items::ItemInput in{
                d.summary.title, d.summary.subtitle, d.summary.favorite, d.summary.tags, {},
                d.body,          d.customFields};
            // The suffix is added to the present title, so an item edited in rounds 0 and 2 ends
            // in " r0 r2".
            in.title += " r" + std::to_string(round);
            // The version just read goes along, naming the state this edit is based on.
            items->writes().updateItem(d.summary.id, d.summary.version, in, std::nullopt);
        }
    }

    testkit::TempDir dir;
    std::unique_ptr<Account> account;
    std::unique_ptr<items::Items> items;
    std::unique_ptr<sync::SyncService> service;
};

// One device holding the benchmark vault.
Device& vaultDevice() {
    // Built on first use and then shared by the benchmarks, so edits from one are still there in
    // the next, and each must configure its own location before it runs. It is never deleted.
    static Device* d = [] {
        auto* dev = new Device;
        dev->account->createVault(kPassword);
        dev->items->writes().createItems(bench::vaultContent(), std::nullopt);
        return dev;
    }();
    return *d;
}

// rclone serving a folder over WebDAV (plain HTTP) for the process's life.
struct Rclone {
    // Must stay above the server, whose initialiser uses this path.
    testkit::TempDir root;
    sync::testing::WebdavServer server{root.path(), std::nullopt, "bench", "bench"};

    sync::WebdavSettings settings(const std::string& folder) const {
        // The name and password repeat those the server is started with above.
        return {server.url(folder), "bench", "bench", std::nullopt};
    }
};

Rclone& rclone() {
    // The server starts at the first call. Both WebDAV benchmarks make that call outside the timed
    // part.
    static Rclone* r = new Rclone;
    return *r;
}

// The first run of the whole vault into a fresh location made by `fresh`
// (which configures the device for it and answers the store to run against).
template <class Fresh>
void firstSync(benchmark::State& state, Fresh fresh) {
    Device& d = vaultDevice();
    sync::TransferStats total;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = fresh(d);
        state.ResumeTiming();
        const auto log = d.run(*store);
        state.PauseTiming();
        // Holds only if the location was empty: items already there would not have to be sent.
        if (log.uploaded != bench::kItems)
            state.SkipWithError("not every item went up");
        // Replaced on each iteration, so the counters describe the last run, not a sum. They are
        // copied here because the store ends with the iteration.
        total = store->stats();
        state.ResumeTiming();
    }
    state.counters["items"] = bench::kItems;
    state.counters["bytes_sent"] = static_cast<double>(total.bytesSent);
    state.counters["requests"] = static_cast<double>(total.requests);
}

void BM_FirstSyncToAnEmptyFolder(benchmark::State& state) {
    // Kept until the end, so that removing them is not timed.
    std::vector<std::unique_ptr<testkit::TempDir>> folders;
    firstSync(state, [&](Device& d) {
        // The vector holds pointers, so a folder object stays where it is when the vector grows.
        const auto& folder = *folders.emplace_back(std::make_unique<testkit::TempDir>());
        d.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                                   std::nullopt);
        // The store opens the same path that was just configured.
        return std::make_unique<sync::FolderStore>(folder.path());
    });
}
BENCHMARK(BM_FirstSyncToAnEmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstSyncToWebdav(benchmark::State& state) {
    int round = 0;
    firstSync(state, [&](Device& d) {
        // Two iterations use "first0/" and "first1/". A repeated name would find the items of the
        // round before.
        const auto settings = rclone().settings("first" + std::to_string(round++) + "/");
        d.service->configureWebdav(settings.url, "bench", std::string("bench"), std::nullopt,
                                   std::nullopt, std::nullopt);
        return std::make_unique<sync::WebdavStore>(settings);
    });
}
BENCHMARK(BM_FirstSyncToWebdav)->Unit(benchmark::kMillisecond)->Iterations(2);

// After a full sync: one item changes, one run sends it.
template <class Store, class Configure>
void incremental(benchmark::State& state, Store& store, Configure configure) {
    Device& d = vaultDevice();
    configure(d);
    // This untimed full run brings the location up to date, so that each timed run has just the
    // one edit to send.
    d.run(store);
    const auto list = d.items->reads().listItems(items::VaultScope::active());
    // Taken after the full run, so its traffic is left out of the averages.
    const auto before = store.stats();
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Steps through the first 1,000 items and then starts over. With 50 iterations each run
        // changes a different item, from 0 to 49.
        d.edit(list, static_cast<size_t>(runs % 1000), 1, static_cast<int>(runs));
        state.ResumeTiming();
        const auto log = d.run(store);
        if (log.uploaded != 1)
            state.SkipWithError("the change did not go up");
        ++runs;
    }
    const auto after = store.stats();
    // Averages over the timed runs: a counter going from 100 to 350 in 50 runs would give 5 per
    // run.
    state.counters["bytes_sent_per_run"] =
        static_cast<double>(after.bytesSent - before.bytesSent) / static_cast<double>(runs);
    state.counters["bytes_received_per_run"] =
        static_cast<double>(after.bytesReceived - before.bytesReceived) / static_cast<double>(runs);
    state.counters["requests_per_run"] =
        static_cast<double>(after.requests - before.requests) / static_cast<double>(runs);
}

void BM_IncrementalOneChangeFolder(benchmark::State& state) {
    testkit::TempDir folder;
    sync::FolderStore store(folder.path());
    incremental(state, store, [&](Device& d) {
        d.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                                   std::nullopt);
    });
}
BENCHMARK(BM_IncrementalOneChangeFolder)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IncrementalOneChangeWebdav(benchmark::State& state) {
    // The folder name appears again in the configure step below, and the two must stay equal.
    sync::WebdavStore store(rclone().settings("incremental/"));
    incremental(state, store, [&](Device& d) {
        d.service->configureWebdav(rclone().settings("incremental/").url, "bench",
                                   std::string("bench"), std::nullopt, std::nullopt, std::nullopt);
    });
}
BENCHMARK(BM_IncrementalOneChangeWebdav)->Unit(benchmark::kMillisecond)->Iterations(50);

// Both devices change the same 100 items; then a, b and a again sync.
void BM_TwoDevicesConvergeAfter100ConcurrentEdits(benchmark::State& state) {
    testkit::TempDir folder;
    Device& a = vaultDevice();
    a.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                               std::nullopt);
    sync::FolderStore store(folder.path());
    // The folder has to hold the whole vault before the second device can bootstrap from it.
    a.run(store);
    // Gets no createVault(), since bootstrap() below gives it the vault from the folder.
    Device b;
    sync::BootstrapRequest r;
    r.provider = sync::kLocalFolder;
    r.folder = folder.path().string();
    r.masterPassword = kPassword;
    b.service->bootstrap(r);
    // One list serves both devices, because the bootstrapped vault keeps the item ids.
    const auto listA = a.items->reads().listItems(items::VaultScope::active());
    int round = 0;
    uint32_t resolved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Even numbers for a and odd for b: round 0 adds r0 and r1, round 3 adds r6 and r7. The
        // two titles of an item therefore differ in every round, which makes each edit a real
        // conflict.
        a.edit(listA, 0, 100, 2 * round);
        b.edit(listA, 0, 100, 2 * round + 1);  // the same items, by id
        ++round;
        state.ResumeTiming();
        // First a sends its edits, then b meets them with its own and settles the conflicts, and
        // the last run brings the outcome back to a. Without that third run a would still hold its
        // own titles.
        a.run(store);
        resolved = b.run(store).autoResolved;
        a.run(store);
    }
    // Keyed by id, so the comparison does not depend on the order in which each device lists its
    // items.
    auto titles = [](Device& d) {
        std::map<std::string, std::string> out;
        for (const auto& s : d.items->reads().listItems(items::VaultScope::active()))
            out.emplace(s.id, s.title);
        return out;
    };
    // Checked once after the last round, outside the timing, and on ids and titles only, as the
    // title is what the edits change.
    if (titles(a) != titles(b))
        state.SkipWithError("the devices did not converge");
    // The number from the last round, not a total.
    state.counters["conflicts_resolved"] = resolved;
}
BENCHMARK(BM_TwoDevicesConvergeAfter100ConcurrentEdits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
