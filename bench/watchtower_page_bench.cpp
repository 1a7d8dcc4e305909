// The watchtower page with the program's own parts, against the real core in this process with
// 10,000 items:
//   ReportShownAfterScan    from the moment the core's scan is back in the window (its answer
//                           handed to the controller) to the page's report built and painted:
//                           the security flags pushed into the item list, the report stored, the
//                           body rebuilt, one paint.
//   RescanLongestFrame      a whole rescan (the local pass, and with the breach check on the
//                           breach pass against a range service on 127.0.0.1) from Rescan to the
//                           new report painted; the counter max_frame_ms is the longest the
//                           window's event loop went without a turn meanwhile (a timer asks for
//                           one every 4 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "bench/bench_app.h"
#include "bench/ui_bench_support.h"
#include "bench/vault_core/bench_vault.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "testing/fake_host/fake_host.h"
#include "testing/http_server/local_http_server.h"
#include "testing/real_core/program_core.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/watchtower/watchtower_page.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;

// The core-backed scan, noting when each answer is back on the window's thread.
class TimedScan final : public WatchtowerService {
public:
    explicit TimedScan(std::shared_ptr<WatchtowerService> inner) : _inner(std::move(inner)) {
        clock.start();
    }
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override {
        auto call = _inner->scan(checkBreaches);
        WatchtowerReport report = co_await call;
        answeredAt = clock.nsecsElapsed();
        co_return report;
    }
    QElapsedTimer clock;
    qint64 answeredAt = -1;

private:
    std::shared_ptr<WatchtowerService> _inner;
};

// Notes when a new report body paints (each rebuild makes a new score card).
class ReportPaints : public QObject {
public:
    explicit ReportPaints(TimedScan* scan) : _scan(scan) {}
    qint64 paintedAt = -1;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && watched != _last &&
            watched->objectName() == QLatin1String("scoreCard")) {
            _last = watched;
            paintedAt = _scan->clock.nsecsElapsed();
        }
        return false;
    }

private:
    TimedScan* _scan;
    QObject* _last = nullptr;
};

struct BenchPage : bench_ui::BenchApp {
    BenchPage() : BenchApp("watchtower_page_bench") {
        ::setenv("TESSARO_BREACH_API_BASE", range.baseUrl().c_str(), 1);
        VeltoMotion::setEnabled(false);
        testkit::programCore().account().createVault("bench password");
        testkit::programCore().items().writes().createItems(core::bench::vaultContent(),
                                                            std::nullopt);
        auto overrides = appOverrides();
        // The core-backed scan, measured (without the scans it could share with the list).
        overrides.push_back(watchtowerServiceProvider.overrideWith(
            [this](state::Ref ref) -> std::shared_ptr<WatchtowerService> {
                scan = std::make_shared<TimedScan>(
                    std::make_shared<FfiWatchtowerService>(*bridge, ref.read(clockProvider)));
                return scan;
            }));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        QCoro::waitFor(container->notifier(vaultServiceProvider)->refresh());

        window = std::make_unique<QWidget>();
        installAppLocalizations(window.get(), AppLocale::en);
        VeltoEnvironment::install(window.get())->setTheme(VeltoTheme::light());
        ProviderScope::install(window.get(), *container);
        window->resize(1280 - 188, 800);
        page = new WatchtowerPage(*container, window.get());
        page->resize(window->size());
        paints = std::make_unique<ReportPaints>(scan.get());
        qApp->installEventFilter(paints.get());
        window->show();
        settled();
    }

    bool settled() {
        return bench_ui::spinUntil(
            [&] {
                const auto v = container->read(watchtowerReportProvider);
                return !v.isLoading() && v.hasData() &&
                       !container->read(watchtowerHibpRunningProvider) &&
                       page->body() == WatchtowerPage::Body::report;
            },
            {.timeoutMs = 120'000});
    }

    testing_support::LocalHttpServer range{[](const testing_support::LocalHttpServer::Request&) {
        return testing_support::LocalHttpServer::Response{
            200, "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:3\r\n"};
    }};
    std::shared_ptr<TimedScan> scan;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ReportPaints> paints;
    WatchtowerPage* page = nullptr;
};

BenchPage& bench() {
    static BenchPage* p = new BenchPage;  // kept: the core's workers outlive main
    return *p;
}

void ReportShownAfterScan(benchmark::State& state) {
    BenchPage& b = bench();
    if (b.container->read(hibpEnabledProvider))
        b.container->set(hibpEnabledProvider, false);
    b.settled();
    for (auto _ : state) {
        b.scan->answeredAt = -1;
        b.paints->paintedAt = -1;
        b.page->rescan();
        const bool shown = bench_ui::spinUntil(
            [&] { return b.paints->paintedAt > b.scan->answeredAt && b.scan->answeredAt >= 0; },
            {.sliceMs = 0});
        if (!shown) {
            state.SkipWithError("the report was not shown");
            break;
        }
        state.SetIterationTime(double(b.paints->paintedAt - b.scan->answeredAt) / 1e9);
        b.settled();
    }
    state.counters["items"] = double(core::bench::kItems);
    state.counters["findings"] =
        double(b.container->read(watchtowerReportProvider).value()->findings.size());
}
BENCHMARK(ReportShownAfterScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// state.range(0): the breach check on (1) or off (0).
void RescanLongestFrame(benchmark::State& state) {
    BenchPage& b = bench();
    const bool breach = state.range(0) != 0;
    if (b.container->read(hibpEnabledProvider) != breach) {
        b.container->set(hibpExplainerShownProvider, true);
        b.container->set(hibpEnabledProvider, breach);
    }
    b.settled();
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer frame;
        frame.start();
        qint64 worst = 0;
        QTimer tick;
        tick.setInterval(4);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { worst = std::max(worst, frame.restart()); });
        tick.start();
        b.paints->paintedAt = -1;
        b.page->rescan();
        // The breach pass starts only after the local report is out: with the check on, the
        // rescan ends when that pass has run, not when the local report is painted.
        bool breachRan = !breach;
        const bool done = bench_ui::spinUntil(
            [&] {
                const bool running = b.container->read(watchtowerHibpRunningProvider);
                breachRan = breachRan || running;
                const auto v = b.container->read(watchtowerReportProvider);
                return !v.isLoading() && breachRan && !running && b.paints->paintedAt >= 0;
            },
            {.timeoutMs = 180'000, .sliceMs = 1});
        tick.stop();
        worst = std::max(worst, frame.elapsed());
        if (!done) {
            state.SkipWithError("the rescan did not end");
            break;
        }
        longest = std::max(longest, double(worst));
    }
    state.counters["max_frame_ms"] = longest;
    state.counters["range_requests"] = double(b.range.requests().size());
}
BENCHMARK(RescanLongestFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
