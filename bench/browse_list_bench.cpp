// The vault screen with the program's own parts, against the real core in this process with
// 10,000 items: one keystroke in the list's search field (filter, sort or usage ranking, the
// model reset and a paint of the list), a deep search end to end (the debounce firing, the
// core's search of hidden fields, the rows shown and painted), painting one frame of a list
// scrolled into its middle, and opening an item's detail after a click on its row (selection,
// the core's detail read, the detail pane built and painted).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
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
#include "design_system/controls/velto_input.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/l10n/app_localizations.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;

struct BenchHome : bench_ui::BenchApp {
    BenchHome() : BenchApp("browse_list_bench") {
        testkit::programCore().account().createVault("bench password");
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        auto overrides = appOverrides();
        overrides.push_back(getStartedDismissedProvider.overrideWithValue(true));
        // The debounce runs on this clock, so a keystroke is measured without its 220 ms wait.
        overrides.push_back(
            clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        QCoro::waitFor(container->notifier(vaultServiceProvider)->refresh());

        window = std::make_unique<QWidget>();
        installAppLocalizations(window.get(), AppLocale::en);
        VeltoEnvironment::install(window.get())->setTheme(VeltoTheme::light());
        window->resize(1280 - 188, 800);
        home = new VaultHomePage(*container, window.get());
        home->resize(window->size());
        window->show();
        until([&] { return container->read(selectedItemIdProvider).has_value(); });
        list = home->listPanel();
        field = list->searchBar()->input()->lineEdit();
    }

    // Runs the event loop until `done` (or its timeout).
    template <typename F>
    bool until(F done) {
        return bench_ui::spinUntil(done);
    }
    // Types `text` over what the field holds and lets the debounce fire.
    void type(const QString& text) {
        field->selectAll();
        field->insert(text);
        clock->advance(std::chrono::milliseconds(220));
    }
    // Empties the field as its clear button does: a programmatic clear() of the line edit does
    // not reach the pane's change callback, and the list would keep the last search.
    void clearSearch() {
        field->clear();
        list->searchChanged(QString());
        settle();
    }
    // Lets the selection the list moved and the detail it opens settle, as they do between a
    // user's steps: otherwise the detail's wait for its record, which runs on the bench clock,
    // ends inside the next keystroke's timing and builds the pane there.
    void settle() {
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        until([&] {
            const auto id = container->read(selectedItemIdProvider);
            if (!id)
                return home->paneKey() == QLatin1String("empty");
            auto* panel = qobject_cast<ItemDetailPanel*>(home->rightPane());
            const auto detail = container->read(selectedItemDetailProvider);
            return panel && panel->item().id == *id && detail.hasData() && *detail.value() &&
                   (*detail.value())->id == *id;
        });
    }

    std::shared_ptr<fakes::FakeClock> clock =
        std::make_shared<fakes::FakeClock>(QDateTime::currentDateTime());
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    VaultHomePage* home = nullptr;
    ItemListPanel* list = nullptr;
    QLineEdit* field = nullptr;
};

BenchHome& bench() {
    static BenchHome* h = new BenchHome;  // kept: the core's workers outlive main
    return *h;
}

// One keystroke as the list applies it: the filter and sort (usage ranking while searching)
// over the whole in-memory list, the model reset and a paint of the rows. The deep search the
// keystroke also starts is let finish outside the timing.
void ListKeystroke(benchmark::State& state) {
    BenchHome& b = bench();
    const QStringList texts = {"a", "ac", "acc", "acco",    "account 1", "account 12", "account 1",
                               "s", "se", "ser", "service", "service4",  "tag",        "work"};
    int i = 0;
    double pi = 0, pa = 0, pr = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        b.field->selectAll();
        b.field->insert(texts.at(i++ % texts.size()));
        pi += t.nsecsElapsed() / 1e6;
        t.restart();
        b.clock->advance(std::chrono::milliseconds(220));
        pa += t.nsecsElapsed() / 1e6;
        t.restart();
        b.list->listView()->viewport()->repaint();
        pr += t.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(b.list->shownCount());
        state.PauseTiming();
        b.settle();
        state.ResumeTiming();
    }
    state.counters["insert"] = pi / state.iterations();
    state.counters["advance"] = pa / state.iterations();
    state.counters["repaint"] = pr / state.iterations();
    b.clearSearch();
}
BENCHMARK(ListKeystroke)->Unit(benchmark::kMillisecond);

// A word found only in hidden fields (a custom field's value): from the debounce firing to the
// core's answer shown as rows and painted.
void DeepSearchEndToEnd(benchmark::State& state) {
    BenchHome& b = bench();
    int i = 0;
    double pa = 0, ps = 0, pr = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("first pet %1").arg(10 + i++ % 80);
        QElapsedTimer t;
        t.start();
        b.type(text);
        pa += t.nsecsElapsed() / 1e6;
        t.restart();
        // One pass of the event loop at a time, so what follows the rows (the first one
        // selected, its detail read and built) is not counted with them.
        if (!bench_ui::spinUntil([&] { return b.list->shownCount() != 0; }, {.sliceMs = 0})) {
            state.SkipWithError("the deep search found nothing");
            break;
        }
        ps += t.nsecsElapsed() / 1e6;
        t.restart();
        b.list->listView()->viewport()->repaint();
        pr += t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        b.clearSearch();
        state.ResumeTiming();
    }
    state.counters["type"] = pa / state.iterations();
    state.counters["spin"] = ps / state.iterations();
    state.counters["repaint"] = pr / state.iterations();
}
BENCHMARK(DeepSearchEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond);

// One frame of the full list scrolled into its middle: every visible row's icon, title,
// subtitle and badge painted.
void PaintScrolledFrame(benchmark::State& state) {
    BenchHome& b = bench();
    QListView* view = b.list->listView();
    QScrollBar* bar = view->verticalScrollBar();
    const int middle = bar->maximum() / 2;
    int step = 0;
    for (auto _ : state) {
        bar->setValue(middle + (step++ % 40) * 29);
        view->viewport()->repaint();
    }
    state.counters["rows"] = double(b.list->shownCount());
}
BENCHMARK(PaintScrolledFrame)->Unit(benchmark::kMillisecond);

// A click on a row: the selection, the detail read from the core and the detail pane painted
// with it.
void OpenDetailAfterClick(benchmark::State& state) {
    BenchHome& b = bench();
    QListView* view = b.list->listView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 3);
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A visible item row other than the selected one.
        QModelIndex index;
        for (int tries = 0; tries < 20 && !index.isValid(); ++tries) {
            const QModelIndex at = view->indexAt(QPoint(40, 40 + (row++ % 12) * 58));
            if (at.isValid() && !at.data(ItemListModel::headerRole).toBool() &&
                at.data(ItemListModel::itemIdRole).toString() !=
                    b.container->read(selectedItemIdProvider).value_or(QString()))
                index = at;
        }
        const QString id = index.data(ItemListModel::itemIdRole).toString();
        const QPoint at = view->visualRect(index).center();
        state.ResumeTiming();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        const bool shown = bench_ui::spinUntil(
            [&] {
                auto* panel = qobject_cast<ItemDetailPanel*>(b.home->rightPane());
                const auto detail = b.container->read(selectedItemDetailProvider);
                return panel && panel->item().id == id && detail.hasData() && *detail.value() &&
                       (*detail.value())->id == id;
            },
            {.sliceMs = 0});
        if (!shown) {
            state.SkipWithError("the detail did not open");
            break;
        }
        b.home->rightPane()->repaint();
    }
}
BENCHMARK(OpenDetailAfterClick)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
