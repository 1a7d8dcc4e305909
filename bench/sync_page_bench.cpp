// The sync page with the program's own parts, against the real core of this process holding
// 10,000 items and a real WebDAV server (rclone on 127.0.0.1):
//   FirstSyncToAFreshWebdavFolder  "Connect" on the WebDAV form for a folder the server does not
//                                  have yet, to the first run's result on the page: the
//                                  connection test, the configuration and every item sent up.
//   JoinIntoASecondDataFolder      another computer (a core of its own over a fresh data folder)
//                                  joins that vault from the server, to all 10,000 items stored.
//   IncrementalSyncOfOneChange     one item changed here, "Sync now" to the run's result on the
//                                  page.
// Counters: max_frame_ms, the longest the window's event loop went without a turn while the
// page waited (a timer asks for one every 4 ms), and max_frame_ran_ms, how much of that frame
// the window's thread was at work (the rest it waited for a processor: a loaded machine);
// progress_shown, 1 when the page showed it was working ("Working…" on the form's button,
// "Syncing…" on the health card's) while the run went on. SYNC_BENCH_GAPS=1 lists every frame
// over 50 ms.

#include <benchmark/benchmark.h>

#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "bench/bench_app.h"
#include "bench/ui_bench_support.h"
#include "bench/vault_core/bench_vault.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "testing/sync/test_servers.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/sync/sync_settings_page.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;

constexpr const char* kPassword = "bench password";

struct BenchPage : bench_ui::BenchApp {
    BenchPage() : BenchApp("sync_page_bench") {
        // The page is kept to the end (the core's workers outlive main); its folders are not.
        static std::string folder;
        folder = dir.path().toStdString();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        ::setenv("TESSARO_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        ::setenv("TESSARO_LAN_PORT", "0", 1);
        VeltoMotion::setEnabled(false);
        testkit::programCore().account().createVault(kPassword);
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        auto overrides = appOverrides();
        overrides.push_back(preferencesServiceProvider.overrideWithValue(prefs));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        QCoro::waitFor(container->notifier(vaultServiceProvider)->refresh());

        window = std::make_unique<QWidget>();
        installAppLocalizations(window.get(), AppLocale::en);
        VeltoEnvironment::install(window.get())->setTheme(VeltoTheme::light());
        ProviderScope::install(window.get(), *container);
        window->resize(1280 - 188, 800);
        page = new SyncSettingsPage(*container, window.get());
        page->resize(window->size());
        window->show();
        bench_ui::spinUntil([&] { return page->status().has_value(); });
    }

    // What the page shows while it works: "Working…" on the form's button, or the health card
    // saying "Syncing" with its button "Syncing…".
    bool showsProgress() const {
        for (auto* b : page->findChildren<VeltoButton*>())
            if (b->isVisible() && (b->label() == QStringLiteral("Working…") ||
                                   b->label() == QStringLiteral("Syncing…")))
                return true;
        return false;
    }

    // Runs `start` and the event loop until the page is idle again with a new last run; answers
    // the time it took, the longest frame and whether progress was shown, or an error.
    struct Run {
        double seconds = 0;
        qint64 longestFrameMs = 0;
        double longestFrameRanMs = 0;  // how much of it the window's thread was at work
        bool progressShown = false;
        std::string error;
    };
    template <class Start>
    Run run(Start start) {
        Run r;
        const auto before = page->lastRun();
        QElapsedTimer frame;
        QElapsedTimer total;
        QTimer tick;
        tick.setInterval(4);
        const auto schedstat = [](double& runNs, double& waitNs) {
            if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
                if (std::fscanf(f, "%lf %lf", &runNs, &waitNs) != 2)
                    runNs = waitNs = 0;
                std::fclose(f);
            }
        };
        double lastRun = 0, lastWait = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = frame.restart();
            // With SYNC_BENCH_GAPS set, each frame over 50 ms is told apart: the window's thread
            // at work, or waiting for a processor that other programs hold.
            double runNs = 0, waitNs = 0;
            schedstat(runNs, waitNs);
            if (gap > 50 && std::getenv("SYNC_BENCH_GAPS"))
                std::fprintf(stderr, "frame of %lld ms at %lld ms: ran %.0f ms, waited %.0f ms\n",
                             static_cast<long long>(gap), static_cast<long long>(total.elapsed()),
                             (runNs - lastRun) / 1e6, (waitNs - lastWait) / 1e6);
            if (gap > r.longestFrameMs) {
                r.longestFrameMs = gap;
                r.longestFrameRanMs = (runNs - lastRun) / 1e6;
            }
            lastRun = runNs;
            lastWait = waitNs;
            if (page->busy() && showsProgress())
                r.progressShown = true;
        });
        schedstat(lastRun, lastWait);
        tick.start();
        frame.start();
        total.start();
        start();
        const bool done = bench_ui::spinUntil(
            [&] { return !page->busy() && page->lastRun() && page->lastRun() != before; },
            {.timeoutMs = 600'000, .sliceMs = 1});
        r.seconds = double(total.nsecsElapsed()) / 1e9;
        tick.stop();
        r.longestFrameMs = std::max(r.longestFrameMs, frame.elapsed());
        if (!done)
            r.error = "the run did not end: " + page->error().value_or("").toStdString();
        else if (page->error())
            r.error = page->error()->toStdString();
        return r;
    }

    // rclone serving a folder that only this program writes to, its listings cached (the tests'
    // server reads its folder again for every request, so that with 10,000 files the server's
    // own work was what got timed). Stopped, and its folder removed, when the program ends.
    struct Server {
        Server()
            : port(core::sync::testing::freePort()),
              process({TESSARO_RCLONE, "serve", "webdav", root.path().string(), "--config",
                       "/dev/null", "--addr", "127.0.0.1:" + std::to_string(port), "--user",
                       "bench", "--pass", "bench"}) {
            for (int i = 0; i < 400 && !core::sync::testing::accepts(port); ++i)
                QThread::msleep(25);
        }
        std::string url(const std::string& folder) const {
            return "http://127.0.0.1:" + std::to_string(port) + "/" + folder;
        }
        testkit::TempDir root;
        uint16_t port;
        core::sync::testing::ChildProcess process;
    };
    static Server& server() {
        static Server s;
        return s;
    }

    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    SyncSettingsPage* page = nullptr;
    std::string folder;  // where the vault is now, on the server
};

BenchPage& bench() {
    static BenchPage* p = new BenchPage;  // kept: the core's workers outlive main
    return *p;
}

struct Frames {
    double longest = 0;
    double ran = 0;
    bool shown = true;
    void note(const BenchPage::Run& r) {
        if (double(r.longestFrameMs) > longest) {
            longest = double(r.longestFrameMs);
            ran = r.longestFrameRanMs;
        }
        shown = shown && r.progressShown;
    }
    void report(benchmark::State& state) const {
        state.counters["max_frame_ms"] = longest;
        state.counters["max_frame_ran_ms"] = ran;
        state.counters["progress_shown"] = shown ? 1 : 0;
    }
};

void report(benchmark::State& state, const BenchPage::Run& r, Frames& frames) {
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    state.SetIterationTime(r.seconds);
    frames.note(r);
}

void FirstSyncToAFreshWebdavFolder(benchmark::State& state) {
    BenchPage& b = bench();
    static int round = 0;
    Frames frames;
    for (auto _ : state) {
        b.folder = "first" + std::to_string(round++) + "/";
        if (b.page->configured())
            b.page->changeMethod();
        runDetached(b.page->pickTarget(QStringLiteral("webdav")));
        bench_ui::spinUntil([&] { return b.page->target() == QLatin1String("webdav"); });
        b.page->webdavUrlField()->setText(QString::fromStdString(b.server().url(b.folder)));
        b.page->webdavUserField()->setText(QStringLiteral("bench"));
        b.page->webdavPasswordField()->setText(QStringLiteral("bench"));
        // The form redrawn for what was typed before "Connect" is pressed, as it is for a user.
        QElapsedTimer typed;
        typed.start();
        bench_ui::spinUntil([&] { return typed.elapsed() > 500; });
        const auto r = b.run([&] { runDetached(b.page->save()); });
        report(state, r, frames);
        if (!r.error.empty())
            break;
        if (b.page->lastRun()->uploaded != int(core::bench::kItems)) {
            state.SkipWithError("not every item went up");
            break;
        }
    }
    state.counters["items"] = double(core::bench::kItems);
    frames.report(state);
}
BENCHMARK(FirstSyncToAFreshWebdavFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void JoinIntoASecondDataFolder(benchmark::State& state) {
    BenchPage& b = bench();
    if (b.folder.empty()) {
        state.SkipWithError("no vault on the server yet");
        return;
    }
    size_t joined = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<testkit::TempDir>();
        core::AccountOptions o;
        o.dataDir = dir->path();
        o.kdf = core::crypto::minimumParams();
        auto account = std::make_unique<core::Account>(o);
        auto items = std::make_unique<core::items::Items>(*account);
        core::sync::SyncServiceOptions so;
        so.lan.bindAddress = "127.0.0.1";
        so.lan.port = 0;
        auto sync = std::make_unique<core::sync::SyncService>(*account, *items, so);
        core::sync::BootstrapRequest request;
        request.provider = "webdav";
        request.webdavUrl = b.server().url(b.folder);
        request.webdavUser = "bench";
        request.secrets.password = "bench";
        request.masterPassword = kPassword;
        state.ResumeTiming();
        sync->bootstrap(request);
        state.PauseTiming();
        joined = items->reads().listItems(core::items::VaultScope::active()).size();
        sync.reset();
        items.reset();
        account.reset();
        dir.reset();
        state.ResumeTiming();
        if (joined != core::bench::kItems) {
            state.SkipWithError("not every item came down");
            break;
        }
    }
    state.counters["items"] = double(joined);
}
BENCHMARK(JoinIntoASecondDataFolder)->Unit(benchmark::kMillisecond)->Iterations(2);

void IncrementalSyncOfOneChange(benchmark::State& state) {
    BenchPage& b = bench();
    if (!b.page->configured()) {
        state.SkipWithError("sync is not set up");
        return;
    }
    auto& items = testkit::programCore().items();
    const auto list = items.reads().listItems(core::items::VaultScope::active());
    Frames frames;
    int round = 0;
    for (auto _ : state) {
        const auto& s = list[size_t(round) % list.size()];
        auto d = items.reads().getItem(s.id, std::nullopt);
        core::items::ItemInput in{d.summary.title + " r" + std::to_string(++round),
                                  d.summary.subtitle,
                                  d.summary.favorite,
                                  d.summary.tags,
                                  {},
                                  d.body,
                                  d.customFields};
        items.writes().updateItem(d.summary.id, d.summary.version, in, std::nullopt);
        const auto r = b.run([&] { runDetached(b.page->syncNow()); });
        report(state, r, frames);
        if (!r.error.empty())
            break;
        if (b.page->lastRun()->uploaded != 1) {
            state.SkipWithError("the change did not go up alone");
            break;
        }
    }
    state.counters["items"] = double(list.size());
    frames.report(state);
}
BENCHMARK(IncrementalSyncOfOneChange)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
