// The item editor with the program's services, against the real core in this process holding
// 10,000 items: from the click that opens the editor of an existing item to its first paint,
// and on to the whole item loaded and shown; and a save of a changed title, from the click to
// the core's confirmation (the write committed and the list reloaded).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>

#include "app_core/platform/clock.h"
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
#include "design_system/theme/velto_environment.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/l10n/app_localizations.h"

namespace {

using namespace tessaro;

struct BenchEditor : bench_ui::BenchApp {
    BenchEditor() : BenchApp("editor_bench") {
        testkit::programCore().account().createVault("bench password");
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        auto overrides = appOverrides();
        overrides.push_back(localeProvider.overrideWithValue(AppLocale::en));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        vault = container->notifier(vaultServiceProvider);
        until([&] { return vault->state().size() >= 10'000; });
        // A login in the middle of the list, as a user would pick it (a card's expiry date
        // would make the save ask to allow notifications, which nobody answers here).
        const auto& items = vault->state();
        for (qsizetype i = items.size() / 2; i < items.size() && itemId.isEmpty(); ++i) {
            if (items.at(i).kind == ItemKind::login)
                itemId = items.at(i).id;
        }

        window = std::make_unique<QWidget>();
        ui::installAppLocalizations(window.get(), AppLocale::en);
        VeltoEnvironment::install(window.get())->setTheme(VeltoTheme::light());
        window->resize(1280, 860);
        window->show();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until `done` (or its timeout).
    template <typename F>
    bool until(F done) {
        return bench_ui::spinUntil(done, {.sliceMs = 1});
    }

    // The editor of the item with the whole item loaded; null (the page gone) when it did not
    // load in time.
    ui::ItemEditPage* openLoaded() {
        ui::ItemEditPage* page = open();
        if (until([&] { return page->draft().detailLoaded(); }))
            return page;
        delete page;
        return nullptr;
    }

    ui::ItemEditPage* open() {
        auto* page =
            new ui::ItemEditPage(*container, {.itemId = itemId, .embedded = true}, window.get());
        page->installEventFilter(&seen);
        page->setGeometry(window->rect());
        page->show();
        return page;
    }

    std::unique_ptr<state::ProviderContainer> container;
    std::shared_ptr<VaultService> vault;
    std::unique_ptr<QWidget> window;
    QString itemId;
    bench_ui::PaintSeen seen;
};

BenchEditor& bench() {
    static BenchEditor* b = new BenchEditor;  // kept: the core's workers outlive main
    return *b;
}

void EditorOpenToFirstPaint(benchmark::State& state) {
    BenchEditor& b = bench();
    for (auto _ : state) {
        const int before = b.seen.paints;
        ui::ItemEditPage* page = b.open();
        if (!b.until([&] { return b.seen.paints > before; })) {
            state.SkipWithError("the editor was not painted");
            break;
        }
        state.PauseTiming();
        // Gone once loaded, so that no load of this page is still under way at the next one.
        const bool loaded = b.until([&] { return page->draft().detailLoaded(); });
        delete page;
        QCoreApplication::processEvents();
        if (!loaded) {
            state.SkipWithError("the item did not load into the editor");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(EditorOpenToFirstPaint)->UseRealTime()->Unit(benchmark::kMillisecond);

void EditorOpenToItemLoaded(benchmark::State& state) {
    BenchEditor& b = bench();
    for (auto _ : state) {
        ui::ItemEditPage* page = b.open();
        int paintsAtLoad = -1;
        if (!b.until([&] {
                if (paintsAtLoad < 0 && page->draft().detailLoaded())
                    paintsAtLoad = b.seen.paints;
                return paintsAtLoad >= 0 && b.seen.paints > paintsAtLoad;
            })) {
            state.SkipWithError("the whole item was not shown");
            break;
        }
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(EditorOpenToItemLoaded)->UseRealTime()->Unit(benchmark::kMillisecond);

void SaveConfirmed(benchmark::State& state) {
    BenchEditor& b = bench();
    ui::ItemEditPage* page = b.openLoaded();
    if (!page) {
        state.SkipWithError("the item did not load into the editor");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        page->draft().title = QStringLiteral("Edited %1").arg(++n);
        bool done = false;
        bool saved = false;
        auto run = [](ui::ItemEditPage* p, bool* done, bool* saved) -> QCoro::Task<void> {
            *saved = co_await p->save();
            *done = true;
        };
        auto task = run(page, &done, &saved);
        if (!b.until([&] { return done; }) || !saved) {
            state.SkipWithError("the save was not confirmed");
            break;
        }
        state.PauseTiming();
        // The next save starts from the stored item, as a reopened editor would.
        delete page;
        page = b.openLoaded();
        if (!page) {
            state.SkipWithError("the saved item did not load into the editor again");
            break;
        }
        state.ResumeTiming();
    }
    delete page;
}
BENCHMARK(SaveConfirmed)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
