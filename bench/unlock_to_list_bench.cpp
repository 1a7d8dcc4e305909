// The main window as the program starts it (its start-up, router, coordinator and pages),
// against the real core of this process holding 10,000 items, with the key derivation
// calibrated for this machine: from Return in the unlock page's password field to the vault's
// list painted with every item (and, as after_core_ms, from the core's answer to that paint).
// Beside it, the core's unlock alone through the bridge (what the key derivation and the core
// cost), so the window's share is the difference of the two.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "bench/ui_bench_support.h"
#include "bench/vault_core/bench_vault.h"
#include "design_system/controls/velto_input.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/router/app_router.h"

namespace {

using namespace tessaro;

const QString kPassword = QStringLiteral("bench password");

// Notes the paints of the item list once it shows every item (its rows also hold the section
// headers, so the panel's shown ids are what counts).
class FullListPaints : public QObject {
public:
    int paints = 0;
    // The clock of the turn under way, and when its list was first painted with every item.
    const QElapsedTimer* clock = nullptr;
    qint64 paintedAt = -1;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint)
            return false;
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* list = viewport ? qobject_cast<QListView*>(viewport->parentWidget()) : nullptr;
        if (!list || list->viewport() != viewport ||
            list->objectName() != QLatin1String("itemList"))
            return false;
        for (QWidget* w = list; w; w = w->parentWidget())
            if (auto* panel = qobject_cast<ui::ItemListPanel*>(w)) {
                if (size_t(panel->shownCount()) == core::bench::kItems) {
                    if (clock && paintedAt < 0)
                        paintedAt = clock->nsecsElapsed();
                    ++paints;
                }
                break;
            }
        return false;
    }
};

struct BenchWindow {
    BenchWindow() {
        ::setenv("TESSARO_DATA_DIR", (dir.path() + "/data").toLocal8Bit().constData(), 1);
        ::setenv("TESSARO_API_BASE", "http://127.0.0.1:9", 1);
        app = bench_ui::makeApplication("unlock_to_list_bench");
        VeltoMotion::setEnabled(false);

        // A vault made as a user's is: the calibrated key derivation, then 10,000 items.
        auto& account = testkit::programCore().account();
        account.createVault(kPassword.toStdString());
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        account.lockVault();

        MainWindowStartOptions options;
        options.host = host;
        options.preferencesFolder = dir.path() + "/prefs";
        instance = bridge_test::awaitTask(startMainWindow(std::move(options)));
        qApp->installEventFilter(&paints);
    }

    // Runs the event loop until `done` (or its timeout).
    template <typename F>
    bool until(F done) {
        return bench_ui::spinUntil(done, {.timeoutMs = 60'000});
    }

    // Until the facts of the list are in and the calls started after it have had their time.
    void settle() {
        auto service = std::dynamic_pointer_cast<FfiVaultService>(
            instance->container().notifier(vaultServiceProvider));
        until([&] { return !service || service->derivedFactCount() > 0; });
        QElapsedTimer t;
        t.start();
        until([&] { return t.elapsed() >= 300; });
    }

    AppRouter& router() { return *instance->container().read(appRouterProvider); }
    ui::UnlockPage* unlockPage() { return qobject_cast<ui::UnlockPage*>(router().topPage()); }
    ui::VaultHomePage* homePage() { return qobject_cast<ui::VaultHomePage*>(router().topPage()); }

    QTemporaryDir dir;
    std::unique_ptr<QApplication> app;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::unique_ptr<MainWindowInstance> instance;
    FullListPaints paints;
};

BenchWindow& bench() {
    static BenchWindow* w = new BenchWindow;  // kept: the core's workers outlive main
    return *w;
}

void UnlockToListPainted(benchmark::State& state) {
    BenchWindow& b = bench();
    double coreMs = 0, flagMs = 0, listMs = 0, homeMs = 0, afterCoreMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!b.until([&] { return b.unlockPage() != nullptr; })) {
            state.SkipWithError("the unlock page was not shown");
            break;
        }
        // Through the control, as typing does (the line edit alone would leave it empty).
        b.unlockPage()->passwordField()->setText(kPassword);
        QLineEdit* field = b.unlockPage()->passwordField()->lineEdit();
        const int before = b.paints.paints;
        // Moments of the steps, for the split: the core's unlock answered (the service's state),
        // the unlock flag up, the whole list in the vault service, the home page on screen.
        QElapsedTimer clock;
        qint64 core = -1, flag = -1, list = -1, home = -1;
        auto auth = b.instance->container().notifier(authServiceProvider);
        const int onCore = auth->addListener([&](const AuthState&, const AuthState& next) {
            if (std::holds_alternative<AuthUnlocked>(next) && core < 0)
                core = clock.nsecsElapsed();
        });
        auto onFlag = b.instance->container().listen(isUnlockedProvider, b.instance->window(),
                                                     [&](bool unlocked) {
                                                         if (unlocked && flag < 0)
                                                             flag = clock.nsecsElapsed();
                                                     });
        auto onList = b.instance->container().listen(
            vaultServiceProvider, b.instance->window(), [&](const ItemRows& items) {
                if (size_t(items.size()) >= core::bench::kItems && list < 0)
                    list = clock.nsecsElapsed();
            });
        state.ResumeTiming();

        b.paints.clock = &clock;
        b.paints.paintedAt = -1;
        clock.start();
        QTest::keyClick(field, Qt::Key_Return);
        if (!b.until([&] {
                if (home < 0 && b.homePage() != nullptr)
                    home = clock.nsecsElapsed();
                return b.paints.paints > before && b.homePage() != nullptr;
            })) {
            auth->removeListener(onCore);
            onFlag.close();
            onList.close();
            auto* page = b.homePage();
            std::fprintf(stderr, "unlock: on %s, %lld items shown, %d paints of the full list\n",
                         qPrintable(b.router().location()),
                         page ? static_cast<long long>(page->listPanel()->shownIds().size()) : -1LL,
                         b.paints.paints);
            state.SkipWithError("the list of every item was not painted");
            break;
        }

        state.PauseTiming();
        auth->removeListener(onCore);
        onFlag.close();
        onList.close();
        coreMs += core / 1e6;
        flagMs += flag / 1e6;
        listMs += list / 1e6;
        homeMs += home / 1e6;
        const qsizetype shown = b.homePage()->listPanel()->shownIds().size();
        if (size_t(shown) != core::bench::kItems)
            state.SkipWithError("the list did not show every item");
        // The turn lasted until the paint, not until the loop above looked again (it may have
        // handled other events for a few milliseconds in between).
        state.SetIterationTime(double(b.paints.paintedAt) / 1e9);
        b.paints.clock = nullptr;
        afterCoreMs += double(b.paints.paintedAt - core) / 1e6;
        // What follows the list (the facts scan, the maintenance calls) is let run to its end
        // before the lock, as it would after a real unlock: otherwise the next turn's unlock and
        // list would share the core with this turn's leftovers.
        b.settle();
        bridge_test::awaitTask(b.instance->container().read(autoLockServiceProvider)->lockNow());
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["items"] = double(core::bench::kItems);
    state.counters["core_answered_ms"] = coreMs / n;
    state.counters["unlocked_ms"] = flagMs / n;
    state.counters["list_loaded_ms"] = listMs / n;
    state.counters["home_shown_ms"] = homeMs / n;
    // From the core's answer to the list painted: the window's share, without the derivation
    // (whose time varies most on a loaded machine).
    state.counters["after_core_ms"] = afterCoreMs / n;
}
BENCHMARK(UnlockToListPainted)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same unlock without the window: the key derivation and the core's own work.
void CoreUnlockAlone(benchmark::State& state) {
    bench();  // the same vault
    for (auto _ : state) {
        bridge_test::awaitTask(bridge::VeltoBridge::instance().api().vaultUnlock(kPassword));
        state.PauseTiming();
        bridge_test::awaitTask(bridge::VeltoBridge::instance().api().vaultLockVault());
        state.ResumeTiming();
    }
}
BENCHMARK(CoreUnlockAlone)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The core's unlock and then its list of every item, read and decoded through the bridge as the
// window reads it right after an unlock: what of the window's time is the core's listing.
void CoreUnlockThenList(benchmark::State& state) {
    bench();  // the same vault
    auto& api = bridge::VeltoBridge::instance().api();
    double listMs = 0;
    for (auto _ : state) {
        bridge_test::awaitTask(api.vaultUnlock(kPassword));
        QElapsedTimer clock;
        clock.start();
        const QList<bridge::ItemSummary> rows = bridge_test::awaitTask(api.vaultListItems());
        listMs += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (size_t(rows.size()) < core::bench::kItems)
            state.SkipWithError("the list did not hold every item");
        bridge_test::awaitTask(api.vaultLockVault());
        state.ResumeTiming();
    }
    state.counters["list_ms"] = listMs / double(state.iterations());
}
BENCHMARK(CoreUnlockThenList)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
