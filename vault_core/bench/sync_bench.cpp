// Sync of a vault of 10,000 items: the first full run into an empty folder
// and onto a WebDAV server (rclone on 127.0.0.1), an incremental run after
// one changed item (with the bytes it moved), and two devices converging
// after both changed the same 100 items.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <thread>

#include "vault_core/account/account.h"
#include "vault_core/bench/bench_vault.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/store/testing/temp_dir.h"
#include "vault_core/sync/folder_store.h"
#include "vault_core/sync/sync_engine.h"
#include "vault_core/sync/sync_service.h"
#include "vault_core/sync/webdav_store.h"

namespace {

using namespace core;
// The second device of the convergence benchmark needs the same password to join the first one's
// account.
constexpr const char* kPassword = "bench password";

struct Device {
    Device() {
        AccountOptions o;
        o.dataDir = dir.path();
        // The lowest key derivation cost, to keep creating and joining an account short.
        o.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(o);
        items = std::make_unique<items::Items>(*account);
        sync::SyncServiceOptions so;
        // Stays on the loopback interface, and port 0 lets the system pick a free port, so two
        // devices in one process do not collide.
        so.lan.bindAddress = "127.0.0.1";
        so.lan.port = 0;
        service = std::make_unique<sync::SyncService>(*account, *items, so);
    }
    sync::SyncConfig config() {
        // The result is dereferenced without a check, so a sync target must have been configured
        // on this device first.
        return *account->store().read([&](store::Database& db) {
            return sync::tables::loadConfig(db, Account::kDefaultVaultId);
        });
    }
    sync::SyncLog run(sync::BlobStore& store) {
        // A new engine with freshly read settings for each run, so a call to configureFolder or
        // configureWebdav takes effect at the next run.
        return sync::SyncEngine(*account, *items, store, config()).run();
    }
    // Changes `n` items from the `first`.
    void edit(const std::vector<ffi::ItemSummary>& list, size_t first, size_t n, int round) {
        // The list must hold at least first + n entries.
        for (size_t i = first; i < first + n; ++i) {
            // Just the id is taken from the list. The item is read again for its current version,
            // which updateItem is given, so one list can serve many rounds of edits.
            auto d = items->getItem(list[i].id, std::nullopt);
            ffi::ItemInput in{
                d.summary.title, d.summary.subtitle, d.summary.favorite, d.summary.tags, {},
                d.body,          d.customFields};
            // The round number makes the title differ from the one before, so there is a real
            // change to send. The suffixes add up over repeated edits of one item.
            in.title += " r" + std::to_string(round);
            items->updateItem(d.summary.id, d.summary.version, in, std::nullopt);
        }
    }

    // Members are destroyed in reverse order: the service goes before the items and account it
    // refers to, and the directory goes last, after the database in it is closed.
    core::testing::TempDir dir;
    std::unique_ptr<Account> account;
    std::unique_ptr<items::Items> items;
    std::unique_ptr<sync::SyncService> service;
};

// One device holding the benchmark vault.
Device& vaultDevice() {
    // Filled on first use and shared by the benchmarks, so the costly setup runs once. Edits and
    // sync settings left by one benchmark are still there for the next, which is why each one
    // configures its own target.
    static Device* d = [] {
        auto* dev = new Device;
        dev->account->createVault(kPassword);
        dev->items->createItems(bench::vaultContent(), std::nullopt);
        return dev;
    }();
    return *d;
}

// Binds to port 0 so that the system chooses a port, then asks which one it was. The socket is
// closed again so that the server can bind to that number.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// rclone serving a folder over WebDAV on 127.0.0.1 for the process's life.
struct Rclone {
    Rclone() : port(freePort()) {
        // The child becomes the server. If the program cannot be started, execlp returns and the
        // child leaves with 127 without running the parent's cleanup code.
        pid = ::fork();
        if (pid == 0) {
            const std::string addr = "127.0.0.1:" + std::to_string(port);
            ::execlp(TESSARO_RCLONE, TESSARO_RCLONE, "serve", "webdav", root.path().c_str(),
                     "--config", "/dev/null", "--addr", addr.c_str(), "--user", "bench", "--pass",
                     "bench", "-q", nullptr);
            ::_exit(127);
        }
        // The server needs a moment before it accepts requests, so listing its root is tried until
        // it works. 400 tries with 25 ms between them allow about 10 seconds of waiting.
        for (int i = 0; i < 400; ++i) {
            sync::WebdavStore probe(settings(""));
            try {
                probe.list("");
                return;
            } catch (const CoreError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
    }
    ~Rclone() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // The folder is appended to the server address as given, so callers add the closing slash; an
    // empty one means the root. User and password must match those on the server's command line.
    sync::WebdavSettings settings(const std::string& folder) const {
        return {"http://127.0.0.1:" + std::to_string(port) + "/" + folder, "bench", "bench",
                std::nullopt};
    }
    core::testing::TempDir root;
    uint16_t port;
    pid_t pid = -1;
};

Rclone& rclone() {
    // Started by the first call, so a run limited to the folder benchmarks starts no server.
    static Rclone* r = new Rclone;
    return *r;
}

void BM_FirstSyncToAnEmptyFolder(benchmark::State& state) {
    Device& d = vaultDevice();
    sync::TransferStats total;
    // Kept until the end, so that removing them is not timed.
    std::vector<std::unique_ptr<core::testing::TempDir>> folders;
    for (auto _ : state) {
        state.PauseTiming();
        // The directories are held by pointer, so this reference stays valid when the vector
        // grows.
        const auto& folder = *folders.emplace_back(std::make_unique<core::testing::TempDir>());
        d.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                                   std::nullopt);
        // A new store for each round, so its transfer counts start from zero.
        sync::FolderStore store(folder.path());
        state.ResumeTiming();
        const auto log = d.run(store);
        state.PauseTiming();
        // A run that sent fewer items would report a time for less work, so the result is
        // rejected.
        if (log.uploaded != bench::kItems)
            state.SkipWithError("not every item went up");
        // Overwritten in each round: bytes_sent is the figure of the last run and not a sum.
        total = store.stats();
        state.ResumeTiming();
    }
    state.counters["items"] = bench::kItems;
    state.counters["bytes_sent"] = static_cast<double>(total.bytesSent);
}
BENCHMARK(BM_FirstSyncToAnEmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstSyncToWebdav(benchmark::State& state) {
    Device& d = vaultDevice();
    int round = 0;
    sync::TransferStats total;
    for (auto _ : state) {
        state.PauseTiming();
        // Rounds write to first0/, first1/ and so on, so each finds an empty folder on the one
        // shared server.
        const std::string folder = "first" + std::to_string(round++) + "/";
        // The service's settings and the store below must name the same folder.
        d.service->configureWebdav(rclone().settings(folder).url, "bench", std::string("bench"),
                                   std::nullopt, std::nullopt, std::nullopt);
        sync::WebdavStore store(rclone().settings(folder));
        state.ResumeTiming();
        const auto log = d.run(store);
        state.PauseTiming();
        if (log.uploaded != bench::kItems)
            state.SkipWithError("not every item went up");
        total = store.stats();
        state.ResumeTiming();
    }
    state.counters["items"] = bench::kItems;
    state.counters["bytes_sent"] = static_cast<double>(total.bytesSent);
    state.counters["requests"] = static_cast<double>(total.requests);
}
BENCHMARK(BM_FirstSyncToWebdav)->Unit(benchmark::kMillisecond)->Iterations(2);

// After a full sync: one item changes, one run sends it.
template <class Store, class Configure>
void incremental(benchmark::State& state, Store& store, Configure configure) {
    Device& d = vaultDevice();
    configure(d);
    // The full sync happens before the timed loop, so that the runs below have one change to send.
    d.run(store);
    const auto list = d.items->listItems(items::VaultScope::active());
    // The store's counts already include the full sync. Subtracting this snapshot leaves the
    // traffic of the incremental runs.
    const auto before = store.stats();
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A different item in each run, starting over after 1000. The 50 iterations used below
        // touch items 0 to 49 once each.
        d.edit(list, static_cast<size_t>(runs % 1000), 1, static_cast<int>(runs));
        state.ResumeTiming();
        const auto log = d.run(store);
        if (log.uploaded != 1)
            state.SkipWithError("the change did not go up");
        ++runs;
    }
    const auto after = store.stats();
    // An average per run: 50 runs that sent 100,000 bytes together would give 2000.
    state.counters["bytes_sent_per_run"] =
        static_cast<double>(after.bytesSent - before.bytesSent) / static_cast<double>(runs);
    state.counters["bytes_received_per_run"] =
        static_cast<double>(after.bytesReceived - before.bytesReceived) / static_cast<double>(runs);
    state.counters["requests_per_run"] =
        static_cast<double>(after.requests - before.requests) / static_cast<double>(runs);
}

void BM_IncrementalOneChangeFolder(benchmark::State& state) {
    core::testing::TempDir folder;
    // The folder is declared before the store, so it is removed after the store is gone.
    sync::FolderStore store(folder.path());
    incremental(state, store, [&](Device& d) {
        d.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                                   std::nullopt);
    });
}
BENCHMARK(BM_IncrementalOneChangeFolder)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IncrementalOneChangeWebdav(benchmark::State& state) {
    // One store serves the full sync and the timed runs, since the per-run figures come from the
    // difference of its counts.
    sync::WebdavStore store(rclone().settings("incremental/"));
    incremental(state, store, [&](Device& d) {
        d.service->configureWebdav(rclone().settings("incremental/").url, "bench",
                                   std::string("bench"), std::nullopt, std::nullopt, std::nullopt);
    });
}
BENCHMARK(BM_IncrementalOneChangeWebdav)->Unit(benchmark::kMillisecond)->Iterations(50);

// Both devices change the same 100 items; then a, b and a again sync.
void BM_TwoDevicesConvergeAfter100ConcurrentEdits(benchmark::State& state) {
    core::testing::TempDir folder;
    Device& a = vaultDevice();
    a.service->configureFolder(sync::kLocalFolder, folder.path().string(), std::nullopt,
                               std::nullopt);
    sync::FolderStore store(folder.path());
    // The folder has to hold a's data before b can join from it.
    a.run(store);
    Device b;
    sync::BootstrapRequest r;
    r.provider = sync::kLocalFolder;
    r.folder = folder.path().string();
    r.masterPassword = kPassword;
    // b starts without a vault and gets its account from the folder with a's password, so both
    // then hold the same items under the same ids.
    b.service->bootstrap(r);
    const auto listA = a.items->listItems(items::VaultScope::active());
    int round = 0;
    uint32_t resolved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // a uses even numbers and b odd ones: r0 against r1 in the first round, r2 against r3 in
        // the next. The titles therefore differ, and the edits really conflict.
        a.edit(listA, 0, 100, 2 * round);
        b.edit(listA, 0, 100, 2 * round + 1);  // the same items, by id
        ++round;
        state.ResumeTiming();
        // a sends its edits, b meets them with its own, settles the conflicts and sends the
        // outcome, and the second run of a fetches it. Without that last run a would still show
        // its own titles.
        a.run(store);
        // Holds the count of the last round, not a total.
        resolved = b.run(store).autoResolved;
        a.run(store);
    }
    auto titles = [](Device& d) {
        std::map<std::string, std::string> out;
        for (const auto& s : d.items->listItems(items::VaultScope::active()))
            out.emplace(s.id, s.title);
        return out;
    };
    // Checked once after the loop, outside the timing. Comparing by id makes the listing order
    // irrelevant.
    if (titles(a) != titles(b))
        state.SkipWithError("the devices did not converge");
    state.counters["conflicts_resolved"] = resolved;
}
BENCHMARK(BM_TwoDevicesConvergeAfter100ConcurrentEdits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
