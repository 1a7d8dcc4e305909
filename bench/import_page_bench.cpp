// Imports through the import and export page against the real core, timed from the user's last
// action (the KeePass dialog's "Unlock and import", the CSV picked) to the result's toast, with
// the longest the window's event loop went without turning (a frame that could not be drawn)
// and how often the progress said how far the import was. A timed program: its own figures.
//
//   import_page_bench kdbx FILE PASSWORD     a KeePass database
//   import_page_bench csv FILE               a browser's password CSV
//
// bench/import_page_vs_keepassxc.sh makes the files (10,000 entries) and times keepassxc-cli on
// the same entries in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_core/services/providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "bench/ui_bench_support.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_ui/import_export/file_choosers.h"
#include "vault_ui/import_export/import_export_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace {

using namespace tessaro;

// Stands in for the system's file dialog: it answers at once with the path given on the command
// line, whatever file types are asked for, so no time spent picking a file enters the figures.
class OneFile final : public ui::FileOpenDialog {
public:
    explicit OneFile(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseFile(QList<ui::FileTypeGroup>) override {
        co_return std::optional<QString>(_path);
    }
    QCoro::Task<std::optional<QString>> chooseFolder() override {
        co_return std::optional<QString>(_path);
    }

private:
    QString _path;
};

// The longest gap between two turns of the event loop while it runs.
class StallMeter : public QObject {
public:
    // The timeout handler runs only when the event loop turns, so the distance between two
    // timeouts shows how long the loop was held up. A slot that blocks for 40 ms delays the next
    // timeout and gives a gap of about 40 ms; an idle loop still shows about 1 ms, the timer's own
    // interval.
    StallMeter() {
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            // Zero means no timeout yet since start(), so the first one only sets the mark and
            // measures no gap.
            if (_last > 0)
                _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    // May be called again while running: it drops the longest gap and the mark, and measures
    // afresh from there.
    void start() {
        _longest = 0;
        _last = 0;
        _clock.start();
        _timer.start();
    }
    // Nanoseconds to milliseconds. A gap counts only once the timeout that ends it has been
    // handled.
    double longestMs() const { return double(_longest) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

// Empty when no toast is up, which main's final wait takes as not finished yet.
QString toastText(QWidget* window) {
    ToastBody* t = ToastHost::of(window)->current();
    return t ? t->message() : QString();
}

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program's name too, so a CSV run needs 3 and a KeePass run, with its
    // password, 4.
    if (argc < 3 || (std::string(argv[1]) == "kdbx" && argc < 4)) {
        std::fprintf(stderr, "usage: import_page_bench kdbx FILE PASSWORD | csv FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const QString file = QString::fromLocal8Bit(argv[2]);
    auto app = bench_ui::makeApplication("import_page_bench");
    testkit::TempDir data;
    ::setenv("TESSARO_DATA_DIR", data.path().c_str(), 1);
    ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
    // Called only after both environment variables are set, so that they are in place for whatever
    // the core reads as it starts.
    testkit::programCore();
    bridge::VeltoBridge bridge;
    bridge_test::awaitTask(bridge.init(bridge::CoreLibrary::runningProcess()));
    bridge::VeltoBridge::Scope scope{bridge};
    testkit::programCore().account().createVault("bench master password");

    auto vault = std::make_shared<FfiVaultService>(bridge, FfiVaultService::Callbacks{});
    bridge_test::awaitTask(vault->refresh());
    // The page takes its services from this container, so the overrides make it work on the real
    // core through the bridge. It is declared before the window, and so outlives the window and
    // the page in it.
    state::ProviderContainer ref({
        vaultServiceProvider.overrideWith(
            [vault](state::Ref) { return std::static_pointer_cast<VaultService>(vault); }),
        importServiceProvider.overrideWithValue(
            std::shared_ptr<ImportService>(std::make_shared<FfiImportService>(bridge))),
    });
    VeltoMotion::setEnabled(false);
    QWidget window;
    ui::installAppLocalizations(&window, AppLocale::en);
    VeltoEnvironment::install(&window)->setTheme(VeltoTheme::light());
    window.resize(1000, 800);
    auto* page = new ui::ImportExportPage(ref, &window);
    page->resize(window.size());
    window.show();
    // The condition never holds, so this turns the loop for the full 200 ms and gets the first
    // showing of the window out of the way before any clock starts.
    bench_ui::spinUntil([] { return false; }, {.timeoutMs = 200});
    ui::setFileOpenDialog(std::make_shared<OneFile>(file));

    int progressUpdates = 0;
    QString lastProgress;
    QTimer watchProgress;
    // The label is polled, so the count is of changes seen: three new texts within one 20 ms
    // interval add 1, not 3.
    watchProgress.setInterval(20);
    QObject::connect(&watchProgress, &QTimer::timeout, [&] {
        if (VeltoOverlay* p = page->progress()) {
            if (auto* count = p->findChild<VeltoLabel*>(QStringLiteral("importProgressCount"))) {
                if (count->isVisible() && count->text() != lastProgress) {
                    lastProgress = count->text();
                    ++progressUpdates;
                }
            }
        }
    });

    StallMeter stalls;
    QElapsedTimer elapsed;
    if (kind == "kdbx") {
        // Left running on its own, because the import waits for the dialog that the code below has
        // to answer while it turns the loop.
        runDetached(page->importKdbx());
        if (!bench_ui::spinUntil([&] { return !VeltoOverlay::openOverlays(&window).isEmpty(); }))
            return 1;
        VeltoOverlay* dialog = VeltoOverlay::openOverlays(&window).last();
        // Filled in before the clocks start, so only the click and what follows it are timed.
        dialog->findChild<VeltoInput*>(QStringLiteral("keePassPassword"))
            ->setText(QString::fromLocal8Bit(argv[3]));
        auto* unlock = dialog->findChild<VeltoButton*>(QStringLiteral("keePassUnlock"));
        stalls.start();
        watchProgress.start();
        elapsed.start();
        QTest::mouseClick(unlock, Qt::LeftButton, {}, unlock->rect().center());
    } else {
        stalls.start();
        watchProgress.start();
        elapsed.start();
        runDetached(page->importBrowserCsv());
        // The guide's "Choose CSV file".
        bench_ui::spinUntil([&] { return !VeltoOverlay::openOverlays(&window).isEmpty(); });
        auto* choose = VeltoOverlay::openOverlays(&window).last()->findChild<VeltoButton*>(
            QStringLiteral("confirmButton"));
        // Starts both clocks again, so that opening the guide is left out and the time runs from
        // the click, as for KeePass.
        stalls.start();
        elapsed.start();
        QTest::mouseClick(choose, Qt::LeftButton, {}, choose->rect().center());
    }
    // Both conditions are needed: without the toast, a page not yet busy would pass for a finished
    // one; without the busy check, a toast shown during the import would end the timing early. The
    // limit is ten minutes.
    const bool done = bench_ui::spinUntil(
        [&] { return !page->busy() && !toastText(&window).isEmpty(); }, {.timeoutMs = 600'000});
    const qint64 ms = elapsed.elapsed();
    if (!done) {
        std::fprintf(stderr, "import_page_bench: the import did not end\n");
        return 1;
    }
    // The toast's text is printed because any toast can end the wait, one that reports a failure
    // included; read it before using the time.
    std::printf("%s\t%s\t%lld ms\tlongest stall %.1f ms\tprogress updates %d\n",
                kind == "kdbx" ? "page KeePass import" : "page browser CSV import",
                toastText(&window).toUtf8().constData(), static_cast<long long>(ms),
                stalls.longestMs(), progressUpdates);
    ui::setFileOpenDialog(nullptr);
    return 0;
}
