// The main window locking with 10,000 items on screen, against the real core in this process:
// the window unlocked at 1280 x 800 on the vault home page, one item selected and a
// command-line confirmation dialog open. Two ways in: from outside (the core locks and the host
// says so with "syncLockState", as tessaro-desktop does when the vault locks outside the
// window), and the window's own lock (the auto-lock service's lockNow, which the sidebar's
// button, Ctrl+L, the idle timer and the lock link all use). Timed until the window holds no
// item (list empty, the vault area's pages destroyed), no overlay is open and the unlock page
// is the location. The counters split the time by the moment each step was first seen: the
// lock flag down, the item list empty, the overlays closed, the router on the unlock page, the
// vault area destroyed; "core_locked" is the moment the core had locked (its keys and decrypted
// index wiped), "list_dropped" and "lock_reactions_done" the moments the window's reactions to
// the empty list and to the lock flag had all run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "bench/ui_bench_support.h"
#include "bench/vault_core/bench_vault.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/main_shell.h"

namespace {

using namespace tessaro;

constexpr const char* kPassword = "bench password";

struct BenchWindow {
    BenchWindow() {
        ::setenv("TESSARO_DATA_DIR", (dir.path() + "/data").toLocal8Bit().constData(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        ::setenv("TESSARO_API_BASE", "http://127.0.0.1:9", 1);
        app = bench_ui::makeApplication("desktop_lock_bench");
        VeltoMotion::setEnabled(false);
        auto& account = testkit::programCore().account();
        account.createVault(kPassword);
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        account.lockVault();

        host->answer("local.tessaro.system_idle", "idleSeconds", 0.0);
        MainWindowStartOptions options;
        options.host = host;
        options.preferencesFolder = dir.path() + "/prefs";
        instance = QCoro::waitFor(startMainWindow(std::move(options)));
        instance->window()->resize(1280, 800);
        until([&] { return window()->coordinator()->started(); });
    }

    state::ProviderContainer& c() { return instance->container(); }
    TessaroApp* window() { return instance->window(); }
    AppRouter& router() { return *c().read(appRouterProvider); }

    // Runs the event loop until `done` (or its timeout).
    template <typename F>
    bool until(F done) {
        return bench_ui::spinUntil(done, {.deferredDeletes = true});
    }

    // Unlocked on the home page with every item listed, one selected, a dialog open.
    bool prepare() {
        QCoro::waitFor(
            bridge::VeltoBridge::instance().api().vaultUnlock(QString::fromLatin1(kPassword)));
        c().set(isUnlockedProvider, true);  // what the unlock page does
        if (!until([&] {
                return c().read(vaultServiceProvider).size() >= qsizetype(core::bench::kItems) &&
                       window()->findChild<MainShell*>() != nullptr;
            }))
            return false;
        // The work an unlock starts (maintenance calls, scans) is over before the lock, as it is
        // for a user, so the lock is not timed against it.
        bench_ui::spinUntil([] { return false; }, {.timeoutMs = 1500, .deferredDeletes = true});
        c().set(selectedItemIdProvider,
                std::optional<QString>(c().read(vaultServiceProvider).first().id));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        openCliConfirmDialog(router().rootContext(),
                             CliConfirmRequest{1, QStringLiteral("read"), QStringLiteral("x")});
        window()->repaint();
        return !VeltoOverlay::openOverlays(window()).isEmpty();
    }

    QTemporaryDir dir;
    std::unique_ptr<QApplication> app;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::unique_ptr<MainWindowInstance> instance;
};

BenchWindow& bench() {
    static BenchWindow* w = new BenchWindow;  // kept: the core's workers outlive main
    return *w;
}

// How a lock starts: from the host (its control socket or its system-lock fallback send the
// window its lock link), or the window's own (the sidebar's button, Ctrl+L, the idle timer).
// Both let go of the vault before they wait for the core.
enum class LockFrom { outside, window };

void timeLock(benchmark::State& state, LockFrom from) {
    BenchWindow& b = bench();
    if (!b.window()->isVisible())
        b.window()->show();
    double coreMs = 0, droppedMs = 0, reactedMs = 0, flagMs = 0, listMs = 0, overlaysMs = 0,
           routedMs = 0, destroyedMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!b.prepare()) {
            state.SkipWithError("the window never listed every item with a dialog open");
            break;
        }
        QPointer<MainShell> shell = b.window()->findChild<MainShell*>();
        QElapsedTimer clock;
        qint64 flag = -1, list = -1, overlays = -1, routed = -1, destroyed = -1;
        state.ResumeTiming();

        // Listeners added last: each notes the moment the window's own reactions are done.
        qint64 listDropped = -1, flagDown = -1;
        auto onList = b.c().listen(vaultServiceProvider, b.window(), [&](const ItemRows& items) {
            if (items.isEmpty() && listDropped < 0)
                listDropped = clock.nsecsElapsed();
        });
        auto onFlag = b.c().listen(isUnlockedProvider, b.window(), [&](bool unlocked) {
            if (!unlocked && flagDown < 0)
                flagDown = clock.nsecsElapsed();
        });
        // The core's own moment: its lock listeners run on whichever thread locked it.
        std::atomic<qint64> coreLocked{-1};
        const int token = testkit::programCore().account().addLockListener([&] {
            qint64 unset = -1;
            coreLocked.compare_exchange_strong(unset, clock.nsecsElapsed());
        });
        clock.start();
        std::optional<QCoro::Task<void>> locking;
        std::optional<QCoro::Task<QVariant>> linked;
        if (from == LockFrom::outside) {
            linked.emplace(b.host->callApp(
                "tessaro/deeplink", "urlOpened",
                QVariantMap{{QStringLiteral("url"), QStringLiteral("tessaro://intent/lock")}}));
        } else {
            locking.emplace(b.c().read(autoLockServiceProvider)->lockNow());
        }
        const bool done = b.until([&] {
            const qint64 now = clock.nsecsElapsed();
            if (flag < 0 && !b.c().read(isUnlockedProvider))
                flag = now;
            if (list < 0 && b.c().read(vaultServiceProvider).isEmpty())
                list = now;
            if (overlays < 0 && VeltoOverlay::openOverlays(b.window()).isEmpty())
                overlays = now;
            if (routed < 0 && b.router().location() == QLatin1String("/unlock"))
                routed = now;
            if (destroyed < 0 && !shell)
                destroyed = now;
            return flag >= 0 && list >= 0 && overlays >= 0 && routed >= 0 && destroyed >= 0;
        });

        state.PauseTiming();
        testkit::programCore().account().removeLockListener(token);
        onList.close();
        onFlag.close();
        if (!done) {
            std::fprintf(
                stderr, "lock: flag %lld list %lld overlays %lld routed %lld gone %lld at %s\n",
                flag, list, overlays, routed, destroyed, qPrintable(b.router().location()));
            state.SkipWithError("the lock left items or an overlay in the window");
            break;
        }
        coreMs += coreLocked / 1e6;
        flagMs += flag / 1e6;
        listMs += list / 1e6;
        droppedMs += listDropped / 1e6;
        reactedMs += flagDown / 1e6;
        overlaysMs += overlays / 1e6;
        routedMs += routed / 1e6;
        destroyedMs += destroyed / 1e6;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["core_locked_ms"] = coreMs / n;
    state.counters["list_dropped_ms"] = droppedMs / n;
    state.counters["lock_reactions_done_ms"] = reactedMs / n;
    state.counters["flag_ms"] = flagMs / n;
    state.counters["list_empty_ms"] = listMs / n;
    state.counters["overlays_closed_ms"] = overlaysMs / n;
    state.counters["on_unlock_ms"] = routedMs / n;
    state.counters["vault_area_gone_ms"] = destroyedMs / n;
}

void LockWithEveryItemShown(benchmark::State& state) {
    timeLock(state, LockFrom::outside);
}
BENCHMARK(LockWithEveryItemShown)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void LockFromTheWindow(benchmark::State& state) {
    timeLock(state, LockFrom::window);
}
BENCHMARK(LockFromTheWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
