// The quick access panel with the program running, against the real core in this process with
// 10,000 items split over two vaults (the panel lists every vault): from the host's "shown" to
// the panel's view painted (the lock-state read, the view with its ranked rows, and its first
// paint, which the opening's fade-in draws in its first visible frame), and the work of one
// keystroke in the search field (filter, usage ranking, suggestions, the rows and a paint of the
// panel).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdlib>

#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "bench/bench_app.h"
#include "bench/ui_bench_support.h"
#include "bench/vault_core/bench_vault.h"
#include "design_system/controls/velto_input.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/quick_access/qa_panel_app.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

namespace {

using namespace tessaro;

struct BenchPanel : bench_ui::BenchApp {
    BenchPanel() : BenchApp("qa_panel_bench") {
        auto& account = testkit::programCore().account();
        account.createVault("bench password");
        account.createNamedVault("work", "Work", "");
        auto content = core::bench::vaultContent();
        const auto half = content.begin() + std::ptrdiff_t(content.size() / 2);
        std::vector<core::items::ItemInput> first(content.begin(), half),
            second(half, content.end());
        auto& items = testkit::programCore().items();
        items.writes().createItems(first, std::nullopt);
        items.writes().createItems(second, std::string("work"));
        auto overrides = appOverrides({.allVaultsScope = true});
        overrides.push_back(localeProvider.overrideWithValue(AppLocale::en));
        host->answer("local.tessaro.qa_idle", "idleSeconds", 0.0);
        for (const char* method : {"ready", "close", "lockChanged"})
            host->answer("local.tessaro.qa_panel", method, QVariant());
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        bridge::VeltoBridge* bound = bridge.get();
        panel = std::make_unique<QaPanelApp>(
            *container, QaPanelOptions{.readUnlocked = [bound]() -> QCoro::Task<bool> {
                const bool unlocked = co_await bound->api().vaultIsUnlocked();
                co_return unlocked;
            }});
        app->installEventFilter(&viewPaints);
        // The program is running: the panel's instance has loaded its list at its start.
        until([&] { return container->notifier(vaultServiceProvider)->state().size() >= 10'000; });
    }

    // Runs the event loop until `done` (or its timeout).
    template <typename F>
    bool until(F done) {
        return bench_ui::spinUntil(done);
    }

    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QaPanelApp> panel;
    // Paints of the panel's view, made anew at each opening (also those into the opening's
    // picture of it).
    struct ViewPaints : QObject {
        int paints = 0;
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Paint && watched->objectName() == QLatin1String("qa.dialog"))
                ++paints;
            return false;
        }
    } viewPaints;
};

BenchPanel& bench() {
    static BenchPanel* p = new BenchPanel;  // kept: the core's workers outlive main
    return *p;
}

void ShownToPainted(benchmark::State& state) {
    BenchPanel& b = bench();
    for (auto _ : state) {
        const int before = b.viewPaints.paints;
        auto shown = b.host->callApp("local.tessaro.qa_panel", "shown", QVariantMap{});
        if (!b.until([&] { return b.panel->view() && b.viewPaints.paints > before; })) {
            state.SkipWithError("the panel was not painted");
            break;
        }
        state.PauseTiming();
        if (b.panel->view()->results().size() != 50) {
            state.SkipWithError("the panel did not list the best 50 of every vault");
            break;
        }
        auto hidden = b.host->callApp("local.tessaro.qa_panel", "hidden");
        b.until([&] { return !b.panel->showing(); });
        // The reload that follows an opening ends before the next one.
        bench_ui::spinUntil([] { return false; }, {.timeoutMs = 300});
        state.ResumeTiming();
    }
}
BENCHMARK(ShownToPainted)->UseRealTime()->Unit(benchmark::kMillisecond);

void SearchKeystroke(benchmark::State& state) {
    BenchPanel& b = bench();
    auto shown = b.host->callApp("local.tessaro.qa_panel", "shown", QVariantMap{});
    b.until([&] { return b.panel->view() != nullptr; });
    QuickAccessDialog* view = b.panel->view();
    QLineEdit* field = view->findChild<VeltoInput*>("qa.search")->lineEdit();
    // A user typing and correcting: every text differs from the one before.
    const QStringList texts = {"l", "lo", "log", "logi", "login",  "login 1", "login 12", "login 1",
                               "s", "se", "ser", "serv", "server", "a",       "ac",       "acme"};
    int i = 0;
    for (auto _ : state) {
        // As typed: insert() counts as an edit of the field.
        field->selectAll();
        field->insert(texts.at(i++ % texts.size()));
        view->repaint();
        benchmark::DoNotOptimize(view->results().size());
    }
    auto hidden = b.host->callApp("local.tessaro.qa_panel", "hidden");
    b.until([&] { return !b.panel->showing(); });
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
