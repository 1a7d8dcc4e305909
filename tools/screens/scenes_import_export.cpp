// The import and export page's scenes: the page, an import under way behind its dialog, every
// guide, chooser, password dialog, the progress, the skipped rows and the confirmations.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/import_export/file_choosers.h"
#include "vault_ui/import_export/import_dialogs.h"
#include "vault_ui/import_export/import_export_page.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::screens {
namespace {

// Answers every file chooser with one file of the run's own folder.
class OneFile final : public ui::FileOpenDialog {
public:
    // The type groups are ignored: the KeePass and the backup scene both receive the same .kdbx
    // path. Only a path is answered; this class never creates the file.
    QCoro::Task<std::optional<QString>> chooseFile(QList<ui::FileTypeGroup>) override {
        co_return std::optional<QString>(path());
    }
    QCoro::Task<std::optional<QString>> chooseFolder() override {
        co_return std::optional<QString>(path());
    }
    static QString path() {
        // Made on the first call and kept until the program ends, so each later call returns the
        // same path and the folder is removed at exit.
        static QTemporaryDir dir;
        return dir.path() + QStringLiteral("/export.kdbx");
    }
};

// Answers every file chooser with a browser's CSV cut off inside its last row.
class CutCsv final : public ui::FileOpenDialog {
public:
    // Writes the file anew on each call. Opening with WriteOnly truncates, so a second run of the
    // scene reads the same bytes as the first.
    QCoro::Task<std::optional<QString>> chooseFile(QList<ui::FileTypeGroup>) override {
        static QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/logins.csv");
        // A local of the coroutine, so it is destroyed, and thereby flushed and closed, before the
        // awaiting flow resumes with the path.
        QFile f(path);
        // The header names three columns, but the only row stops inside its third: the quote
        // before pw- is never closed and no line end follows.
        if (f.open(QIODevice::WriteOnly))
            f.write("\"url\",\"username\",\"password\"\r\n\"https://a.example\",\"ann\",\"pw-");
        co_return std::optional<QString>(path);
    }
    // No folder, as when a person cancels the chooser.
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return std::nullopt; }
};

// Null when the route did not produce the page, so callers that use the result check it first.
ui::ImportExportPage* page(Screen& s) {
    s.go(QStringLiteral("/settings/import-export"));
    settleFor(200);
    return s.window()->findChild<ui::ImportExportPage*>();
}

// The page with one of its flows started (it stops at its first dialog).
template <class Flow>
void start(Screen& s, Flow flow) {
    // The flow is a generic lambda that gets the page and returns the task to run. Without a page
    // nothing is started, but the wait below still happens.
    if (ui::ImportExportPage* p = page(s))
        runDetached(flow(p));
    settleFor(250);
}

// Looks in the last overlay of the list only, so a field of the same name on the page behind is
// not touched. Without an overlay, or without such an input in it, nothing happens.
void typeInto(Screen& s, const char* name, const QString& text) {
    const auto open = VeltoOverlay::openOverlays(s.window());
    if (open.isEmpty())
        return;
    if (auto* input = open.last()->findChild<VeltoInput*>(QString::fromLatin1(name)))
        input->setText(text);
}

// Finds its target as typeInto() does, but sends a real mouse click to the button's centre, so the
// button's own press handling runs.
void pressIn(Screen& s, const char* name) {
    const auto open = VeltoOverlay::openOverlays(s.window());
    if (open.isEmpty())
        return;
    if (auto* b = open.last()->findChild<VeltoButton*>(QString::fromLatin1(name)))
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    settleFor(150);
}

// The 62 rows, "Row 1" to "Row 62", match the skipped count in the import-export-skipped scene;
// change both together.
QStringList skippedRows() {
    QStringList out;
    for (int i = 1; i <= 62; ++i)
        out << QStringLiteral("Row %1: FfiError.invalidInput(field0: the entry has no title)")
                   .arg(i);
    return out;
}

// The chooser set here stays in force for later flows too, so scenes that call this name
// chooseNothing as their clean-up.
void chooseOneFile() {
    ui::setFileOpenDialog(std::make_shared<OneFile>());
}
// Takes a Screen it does not use, because a scene's clean-up function is called with one.
void chooseNothing(Screen&) {
    ui::setFileOpenDialog(nullptr);
}

QList<Scene> importExportScenes() {
    return {
        {"import-export", kAll, [](Screen& s) { page(s); }},
        {"import-export-apple-guide", kDesktop,
         [](Screen& s) { start(s, [](auto* p) { return p->showApplePasswordsGuide(); }); }},
        {"import-export-browser-guide", kAll,
         [](Screen& s) { start(s, [](auto* p) { return p->importBrowserCsv(); }); }},
        {"import-export-bitwarden-guide", kDesktop,
         [](Screen& s) { start(s, [](auto* p) { return p->importBitwardenGuided(); }); }},
        {"import-export-lastpass-guide", kDesktop,
         [](Screen& s) { start(s, [](auto* p) { return p->importLastPassGuided(); }); }},
        {"import-export-1password", kAll,
         [](Screen& s) { start(s, [](auto* p) { return p->importOnePassword(); }); }},
        // The KeePass dialog over the page, whose rows are dimmed while the import runs.
        {"import-export-keepass-unlock", kAll,
         [](Screen& s) {
             // Must come before start(): the flow asks for its file before it can ask for the
             // password.
             chooseOneFile();
             start(s, [](auto* p) { return p->importKdbx(); });
             typeInto(s, "keePassPassword", QStringLiteral("kp-pass"));
         },
         chooseNothing},
        {"import-export-backup-password", kDesktop,
         [](Screen& s) {
             chooseOneFile();
             start(s, [](auto* p) { return p->importTqvault(); });
         },
         chooseNothing},
        {"import-export-export-password", kAll,
         [](Screen& s) {
             // No chooser is installed, as the scene stops at the password dialog. It enters a
             // password of five letters and presses the button, to show how the dialog answers.
             start(s, [](auto* p) { return p->exportTqvault(); });
             typeInto(s, "exportPassword", QStringLiteral("short"));
             pressIn(s, "exportOk");
         }},
        {"import-export-plain-csv-confirm", kAll,
         [](Screen& s) { start(s, [](auto* p) { return p->exportPlainCsv(); }); }},
        {"import-export-kit-confirm", kDesktop,
         [](Screen& s) { start(s, [](auto* p) { return p->saveEmergencyKit(); }); }},
        {"import-export-progress", kAll,
         [](Screen& s) {
             // The dialog is opened directly with no import behind it, so the count stands still
             // at 4200 of 10000, which is 42 percent.
             page(s);
             VeltoOverlay* progress = ui::openImportProgress(s.window(), QStringLiteral("CSV"));
             ui::setImportProgressCount(progress, 4200, 10000);
             settleFor(150);
         }},
        {"import-export-skipped", kAll,
         [](Screen& s) {
             // 118 entries imported and 62 skipped, with one line of detail for each skipped row.
             if (ui::ImportExportPage* p = page(s))
                 p->toastResult(QStringLiteral("KeePass"), ImportOutcome{118, 62, skippedRows()});
             settleFor(200);
         }},
        // A browser's CSV cut short: nothing imported, the details say why.
        {"import-export-cut-short", kAll,
         [](Screen& s) {
             // Set before the flow starts, since the press on confirmButton leads on from the
             // guide to the chooser, and that is when the cut file is written.
             ui::setFileOpenDialog(std::make_shared<CutCsv>());
             start(s, [](auto* p) { return p->importBrowserCsv(); });
             pressIn(s, "confirmButton");
             settleFor(400);
         },
         chooseNothing},
        {"import-export-all-skipped-toast", kDesktop,
         [](Screen& s) {
             // Nothing imported, three skipped, and an empty list of details, in contrast to the
             // scene with 62 rows.
             if (ui::ImportExportPage* p = page(s))
                 p->toastResult(QStringLiteral("LastPass"), ImportOutcome{0, 3, {}});
             settleFor(200);
         }},
    };
}

// After the other areas: the pages under Settings.
const SceneArea importExportArea(90, importExportScenes);

}  // namespace
}  // namespace tessaro::screens
