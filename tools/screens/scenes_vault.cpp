// The vault area's scenes: the list, the right pane, each kind's detail and editor, the menus,
// history and attachments.
#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "apps/tessaro/qa_panel_main.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_host/fake_host.h"
#include "tools/screens/screen_kit.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/new_item_menu.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/generator_popover.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/editor/reminder_frequency_sheet.h"
#include "vault_ui/editor/totp_scan.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_panel_app.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/quick_access/quick_access_dialog.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/mobile_tab_bar.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/date_picker.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/nudges.h"

namespace tessaro::screens {
namespace {

// The editing screens' scenes: saves that give "Figma" a history and an attached picture, once
// per run.
QCoro::Task<void> giveHistory(std::shared_ptr<VaultService> service, QString id, bool* done) {
    // Whatever is thrown in here ends in the catch below, and done is set after it, so
    // ensureHistory() stops waiting even when a save fails.
    try {
        // Three saves, each changing one field: the password first, then the tags, then the notes.
        // The item is fetched again in each round, so a round edits the record the round before it
        // saved. A missing item ends the loop, but the picture is still drawn and offered for the
        // same id.
        for (int step = 0; step < 3; ++step) {
            auto fetch = service->fetchDetail(id);
            std::optional<VaultItem> item = co_await fetch;
            if (!item)
                break;
            if (step == 0)
                item->password = QStringLiteral("Tr0ub4dor&3-horse-2");
            else if (step == 1)
                item->tags = {QStringLiteral("design")};
            else
                item->notes = QStringLiteral("Team seat, renewed every March.");
            // Waited for before the next round fetches, so the three changes are written one after
            // the other and not merged into one.
            auto write = service->updateAndWait(*item);
            co_await write;
        }
        // The attachment is drawn in memory, so no picture file has to be kept beside the tool. A
        // new QImage holds undefined pixels until it is filled, which is why fill() comes before
        // any drawing.
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(QColor(0x1E, 0x29, 0x3B));
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x38, 0xBD, 0xF8));
        // Without a pen the rounded rectangle gets its fill and no outline. The pen is set again
        // below because drawText() draws with it.
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRect(40, 40, 560, 320), 24, 24);
        p.setPen(Qt::white);
        QFont f = p.font();
        // A size in pixels, not points, keeps the text the same in the picture whatever the
        // resolution of the screen.
        f.setPixelSize(42);
        p.setFont(f);
        p.drawText(QRect(40, 40, 560, 320), Qt::AlignCenter, QStringLiteral("Figma seat receipt"));
        // Ends the painting before the image is saved; the painter would otherwise stay active on
        // it until the end of the block.
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        // The PNG is written through the buffer into the byte array. The format is named in
        // save(), since a buffer has no file suffix to tell it from.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        auto add = service->addAttachment(id, png, QStringLiteral("receipt.png"),
                                          QStringLiteral("image/png"));
        co_await add;
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: could not give Figma a history\n");
    }
    *done = true;
}

// Several scenes need the history, and whichever runs first makes it. Later calls return at once,
// so "Figma" does not gather three more versions and another receipt with every picture.
void ensureHistory(Screen& s) {
    static bool given = false;
    if (given)
        return;
    // Set before the work starts, not after it succeeded: a failed attempt is not repeated, and
    // the later scenes go on with what is there.
    given = true;
    bool done = false;
    runDetached(giveHistory(s.container().notifier(vaultServiceProvider), s.idOf("Figma"), &done));
    for (int i = 0; i < 200 && !done; ++i)
        settleFor(25);
}

// Lets a scene, which is a plain function, read the whole record that only a coroutine can fetch.
// The result is empty when there is no such item or the load did not finish in the rounds below,
// so callers test it before use.
std::optional<VaultItem> figma(Screen& s) {
    std::optional<VaultItem> out;
    bool done = false;
    // The lambda captures nothing. The service and the id come as arguments by value, which the
    // coroutine keeps in its own frame while it is suspended.
    auto load = [](std::shared_ptr<VaultService> v, QString id, std::optional<VaultItem>* out,
                   bool* done) -> QCoro::Task<void> {
        auto fetch = v->fetchDetail(id);
        *out = co_await fetch;
        *done = true;
    };
    runDetached(load(s.container().notifier(vaultServiceProvider), s.idOf("Figma"), &out, &done));
    for (int i = 0; i < 200 && !done; ++i)
        settleFor(10);
    return out;
}

// The editor of "Figma" in the right pane.
ui::ItemEditPage* editFigma(Screen& s) {
    // Selected first, so the right pane already stands on the item when the next line turns it
    // into the editor.
    s.select("Figma");
    s.container().set(editingItemIdProvider, std::optional<QString>(s.idOf("Figma")));
    settleFor(300);
    // Null when no editor came up, for instance because the window has no right pane. Callers that
    // use the page test it.
    return s.window()->findChild<ui::ItemEditPage*>();
}

// A QR image made by qrencode (empty when the program is missing).
QString qrImage(const QString& text) {
    // Static, so the folder and the images in it last until the program ends, when QTemporaryDir
    // removes them.
    static QTemporaryDir dir;
    // The name comes from the text's hash: the same text gives the same path again in this run,
    // and different codes get files of their own.
    QString path = dir.path() + QStringLiteral("/code-%1.png").arg(qHash(text));
    // Runs qrencode once for a text, as a later call finds the file. execute() blocks until the
    // program has ended, so the image is complete when the path is handed on. The path is returned
    // in either case, also when no file was written.
    if (!QFile::exists(path))
        QProcess::execute(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("8"),
                                                       QStringLiteral("-o"), path, text});
    return path;
}

// Replaces the file dialog of the QR scan with an answer that is ready at once. Call it before
// ui::scanTotpFromImage(). The path is captured by value because the chooser is used after this
// function has returned.
void chooseImage(const QString& path) {
    ui::setImageFileChooser([path](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(path);
    });
}

// The list must not be empty, since first() needs an element. The first day goes into day, and the
// list is stored only when it has more than one: {5, 30} gives day 5 and days {5, 30}, while {15}
// gives day 15 and leaves days as it was.
ui::ReminderFrequency monthlyOn(QList<int> days) {
    ReminderAnchor a;
    a.unit = ReminderAnchorUnit::month;
    a.day = days.first();
    if (days.size() > 1)
        a.days = days;
    // The first member stays empty, so the frequency is described by the anchor alone.
    return {std::nullopt, a};
}

// Makes the seeded vault "Work" the active one.
QCoro::Task<void> activateSecondVault(state::ProviderContainer& c, bool* done) {
    // The "delete-vault" scene waits for done without a limit, so a failure must not leave this
    // coroutine before done is set. It is reported on stderr and the scene goes on with the vault
    // that is active.
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString work = QStringLiteral("work");
        co_await activateVault(c, work);
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the vault \"Work\" could not be made active\n");
    }
    *done = true;
}

// A vault made and deleted, so the trash lists it (once per run).
QCoro::Task<void> deleteAVault(state::ProviderContainer& c, bool* done) {
    // Kept across calls, because the scene runs once for every picture of it. A second call skips
    // the block and only sets done; so does one that follows a failed attempt, as the flag is set
    // before the first co_await.
    static bool made = false;
    try {
        if (!made) {
            made = true;
            auto vaults = c.read(vaultInfoServiceProvider);
            // The id is asked for first because both the creation and the deletion below need the
            // same one.
            const QString id = co_await vaults->newVaultId();
            const QString name =
                QStringLiteral("Old projects");  // named: see activateSecondVault()
            const QString noExtra;
            co_await vaults->createNamedVault(name, id, noExtra);
            co_await vaults->deleteVault(id);
            // A list of deleted vaults that was read earlier would not have the new one;
            // invalidating the provider makes the next read fetch it again.
            c.invalidate(deletedVaultsProvider);
        }
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the vault to delete could not be made\n");
    }
    *done = true;
}

// Each entry has a name, the window widths it is pictured at and a function that brings the window
// into the wanted state. These functions run later, not while the list is built. Most end with a
// settle call, so that lists, animations and loads started by them can finish first. The order
// matters where a scene leaves something behind for the rest of the run.
QList<Scene> vaultScenes() {
    QList<Scene> out = {
        {"home", kDesktop, [](Screen& s) { s.select("Figma"); }},
        {"home-search", kDesktop,
         [](Screen& s) {
             // The selection comes before the search, so the list is filtered while an item has
             // already been chosen.
             s.select("Figma");
             s.search("mail");
         }},
        {"home-empty-archived", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::archived));
             settleFor(200);
         }},
        {"home-category", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::categoryOf(ItemKind::login));
             settleFor(250);
         }},
        {"home-empty-search", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.search("zzzz nothing here");
         }},
        {"home-empty-trash", kDesktop,
         [](Screen& s) {
             // Stands before "home-deleted-vaults" in the list: that scene calls deleteAVault(),
             // which puts a vault into the trash.
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::trash));
             settleFor(200);
         }},
        {"home-banners", kDesktop,
         [](Screen& s) {
             // Both states are set by hand before the page is shown. No update is looked for or
             // downloaded: the provider is simply given the phase in which one is ready, with a
             // made-up version.
             s.container().set(getStartedDismissedProvider, true);
             s.container().set(updateStateProvider,
                               UpdateState{UpdatePhase::readyToInstall, QString("2.4.0"), {}});
             s.select("Figma");
         }},
        {"home-ai-section", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
         }},
        {"share-dialog", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             // show() is a task that a plain function cannot await. Started detached, it leaves
             // the dialog standing while the scene goes on to settle.
             runDetached(
                 ui::ShareItemDialog::show(s.window(), s.container(), s.idOf("Figma"), "Figma"));
             settleFor(200);
         }},
        {"share-dialog-generated", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             runDetached(
                 ui::ShareItemDialog::show(s.window(), s.container(), s.idOf("Figma"), "Figma"));
             settleFor(200);
             // The button is found by its object name; if there is none, the dialog is pictured as
             // it stands. The click position counts from the widget's own corner, hence rect() and
             // not geometry().
             if (auto* generate = s.window()->findChild<QWidget*>("shareGenerate"))
                 QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
             // Longer than the wait for the dialog itself, since the click starts work whose
             // result has to arrive.
             settleFor(600);
         }},
        {"home-phone",
         {390},
         [](Screen& s) {
             s.go("/");
             settleFor(250);
         }},
        {"home-phone-banners",
         {390},
         [](Screen& s) {
             s.container().set(getStartedDismissedProvider, true);
             s.container().set(updateStateProvider,
                               UpdateState{UpdatePhase::readyToInstall, QString("2.4.0"), {}});
             s.go("/");
             settleFor(250);
         }},
        {"home-phone-search",
         {390},
         [](Screen& s) {
             s.go("/");
             // Opens the phone's search the way an app shortcut does, by leaving the action for
             // the page to pick up.
             s.container().set(pendingQuickActionProvider, std::optional<QString>("search"));
             settleFor(150);
             // mobilePage() is tested because the home page need not have one in a wide layout.
             // The text is sent as key presses, which make the line edit report an edit by the
             // user; setText() would not emit textEdited().
             if (auto* page = s.home(); page && page->mobilePage()) {
                 QLineEdit* field = page->mobilePage()->searchBar()->input()->lineEdit();
                 QTest::keyClicks(field, "mail");
             }
             settleFor(500);
         }},
        // The guide stands in the right pane while no AI item is chosen: the list selects one
        // whenever it lists any, so a search that matches none shows it.
        {"home-ai-guide", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
             s.search("zzzz nothing here");
             settleFor(300);
         }},
        {"ai-access-log", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
             if (auto* line = s.window()->findChild<QWidget*>("aiAccessSummary"))
                 QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
             settleFor(400);
         }},
        {"home-phone-swipe",
         {390},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingQuickActionProvider, std::optional<QString>("search"));
             settleFor(250);
             if (auto* list = s.window()->findChild<QListView*>("mobileSearchResults")) {
                 // The second row of the results. The position is taken in the coordinates of the
                 // viewport, which is the widget that receives an item view's mouse events.
                 const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
                 QWidget* vp = list->viewport();
                 QTest::mousePress(vp, Qt::LeftButton, {}, at);
                 // The drag goes left in steps, at 40, 80 and so on to 280 pixels, and the button
                 // is released at 300. A single jump would not give the list the run of moves a
                 // finger makes.
                 for (int dx = 40; dx <= 300; dx += 40)
                     QTest::mouseMove(vp, at - QPoint(dx, 0));
                 QTest::mouseRelease(vp, Qt::LeftButton, {}, at - QPoint(300, 0));
             }
             settleFor(200);
         }},
        {"history-phone",
         {390},
         [](Screen& s) {
             ensureHistory(s);
             // As the phone's rows open an item: selected first, so its whole record loads.
             s.container().set(selectedItemIdProvider, std::optional<QString>(s.idOf("Figma")));
             s.go("/item/" + s.idOf("Figma"));
             // Read after ensureHistory(), so the record passed on is the one with the new
             // password, tags and notes.
             if (auto item = figma(s))
                 ui::openItemHistory(s.window(), s.container(), *item);
             settleFor(500);
         }},
        {"settings-setup-checklist", kAll, [](Screen& s) { s.go("/settings/macos-setup"); }},
        {"editor-project-prefill",
         {1280},
         [](Screen& s) {
             s.go("/");
             // The prefill is put in place before the kind is set, because setting the kind is
             // what opens the new item's editor. The two lines of text give the project two
             // entries, API_KEY and DB_HOST.
             s.container().set(pendingSmartPasteProjectPrefillProvider,
                               parseDotEnv("API_KEY=sk_live_51abcdefgh\nDB_HOST=db.internal\n"));
             s.container().set(creatingNewItemKindProvider,
                               std::optional<ItemKind>(ItemKind::project));
             settleFor(300);
         }},
        {"new-item-menu", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             if (auto* page = s.home())
                 runDetached(page->openNewItemMenu());
             settleFor(200);
         }},
        // In the phone layout the menu is a bottom sheet that scrolls.
        {"new-item-menu-phone",
         {390},
         [](Screen& s) {
             s.go("/");
             settleFor(150);
             // The lambda itself is gone at the end of this statement, while its coroutine still
             // waits for the menu. So it captures nothing and takes the window as an argument,
             // which the coroutine keeps. The choice is dropped, as no scene makes one.
             runDetached([](QWidget* window) -> QCoro::Task<void> {
                 (void)co_await ui::showNewItemMenu(window);
             }(s.window()));
             settleFor(300);
         }},
        // A note's Markdown (a numbered list), and an API token with its expiry reminder row.
        {"detail-note", kDesktop, [](Screen& s) { s.select("Recovery plan"); }},
        {"detail-api-token", kDesktop, [](Screen& s) { s.select("Stripe live key"); }},
        {"detail-more-menu", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             if (auto* more = s.window()->findChild<QWidget*>("detailMore"))
                 QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
             settleFor(200);
         }},
        {"item-page", kDesktop,
         [](Screen& s) {
             const QString id = s.idOf("Bastion");
             // Selected before the route is opened, as in "history-phone".
             s.container().set(selectedItemIdProvider, std::optional<QString>(id));
             s.go("/item/" + id);
             settleFor(200);
         }},
        {"item-page-missing", kDesktop, [](Screen& s) { s.go("/item/no-such-item"); }},
        {"editor-edit-login", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             s.container().set(editingItemIdProvider, std::optional<QString>(s.idOf("Figma")));
             settleFor(300);
         }},
        {"editor-routed", kDesktop,
         [](Screen& s) {
             const QString id = s.idOf("Bastion");
             // Opens the editor by its route, as a page, without editingItemIdProvider, which
             // editFigma() uses for the right pane.
             s.go("/item/" + id + "/edit");
             settleFor(300);
         }},
        {"editor-generator", kAll,
         [](Screen& s) {
             // Below 600 pixels the editor is opened by its route, from there on in the right
             // pane. At a width of 390, for example, the first branch is taken.
             if (s.window()->width() < 600)
                 s.go("/item/" + s.idOf("Figma") + "/edit");
             else
                 editFigma(s);
             if (auto* gen =
                     s.window()->findChild<ui::PasswordGeneratorPopover*>("itemEditGenerate"))
                 gen->toggle();
             settleFor(600);
         }},
        {"editor-qr-menu",
         {1280},
         [](Screen& s) {
             editFigma(s);
             if (auto* scan = s.window()->findChild<QWidget*>("itemEditScanQr"))
                 QTest::mouseClick(scan, Qt::LeftButton, {}, scan->rect().center());
             settleFor(200);
         }},
        {"editor-qr-filled",
         {1280},
         [](Screen& s) {
             auto* page = editFigma(s);
             // The chooser has to be in place before the scan below asks for a file.
             chooseImage(qrImage("otpauth://totp/Figma:ann?secret=JBJSF1KNJFDB6CCI&issuer=Figma"));
             if (page)
                 if (auto* totp = page->findChild<VeltoInput*>("itemEditTotp"))
                     runDetached([](QPointer<ui::ItemEditPage> page,
                                    QPointer<VeltoInput> totp) -> QCoro::Task<void> {
                         // The page and the field are held by QPointer because they can be deleted
                         // while the scan is awaited; the field is tested again afterwards. The
                         // task is given a name before it is awaited, for the reason told in
                         // activateSecondVault().
                         auto pick = ui::scanTotpFromImage(page);
                         const std::optional<QString> uri = co_await pick;
                         // No link means no code was accepted, and the field keeps its text.
                         if (uri && totp)
                             totp->setText(*uri);
                     }(page, totp));
             settleFor(400);
         }},
        {"editor-qr-no-code",
         {1280},
         [](Screen& s) {
             auto* page = editFigma(s);
             chooseImage(qrImage("JBJSF1KNJFDB6CCI"));  // a code, but no otpauth link
             if (page)
                 runDetached([](QPointer<ui::ItemEditPage> page) -> QCoro::Task<void> {
                     // The result is dropped: this scene is about what the user sees after the
                     // scan, and the field is left as it was.
                     auto pick = ui::scanTotpFromImage(page);
                     co_await pick;
                 }(page));
             settleFor(400);
         }},
        {"reminder-sheet", kAll,
         [](Screen& s) {
             editFigma(s);
             // Two days in a month, the second of which February does not have. The shared
             // optional is there to receive the choice; the scene makes none and does not read it.
             ui::openReminderFrequencySheet(
                 s.window(), monthlyOn({5, 30}),
                 std::make_shared<std::optional<ui::ReminderFrequency>>());
             settleFor(200);
         }},
        {"reminder-sheet-months",
         {1280},
         [](Screen& s) {
             editFigma(s);
             // Built by hand because monthlyOn() makes anchors with the unit month only.
             ReminderAnchor a;
             a.unit = ReminderAnchorUnit::quarter;
             a.month = 1;
             a.day = 15;
             ui::openReminderFrequencySheet(
                 s.window(), ui::ReminderFrequency{std::nullopt, a},
                 std::make_shared<std::optional<ui::ReminderFrequency>>());
             settleFor(200);
         }},
        {"history", kDesktop,
         [](Screen& s) {
             // Before the selection, so the pane loads the item with its changes already saved.
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s))
                 ui::openItemHistory(s.window(), s.container(), *item);
             settleFor(500);
         }},
        {"history-version",
         {1280},
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s)) {
                 VeltoOverlay* dialog = ui::openItemHistory(s.window(), s.container(), *item);
                 // The timeline has to be loaded before its length is used below; asked too early,
                 // the section would not know its versions yet.
                 settleFor(500);
                 // Opens the last entry, counted from zero: with four entries in the timeline this
                 // is openVersion(3).
                 if (auto* section = dialog->findChild<ui::ItemHistorySection*>())
                     section->openVersion(int(section->timeline().size()) - 1);
             }
             settleFor(300);
         }},
        {"field-history",
         {1280},
         [](Screen& s) {
             // The first save in giveHistory() changes the password, which gives this field an
             // earlier value to list.
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s))
                 ui::openFieldHistory(s.window(), s.container(), "password", *item,
                                      veltoText(s.window(), "Password", "密码"), true, true);
             settleFor(500);
         }},
        {"attachment-preview", kDesktop,
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             // The attachment exists only if giveHistory() got as far as adding it, and first()
             // must not be called on an empty list. Without it the picture shows the item alone.
             if (auto item = figma(s); item && !item->attachments.isEmpty())
                 ui::openAttachmentPreview(s.window(), s.container(), item->id,
                                           item->attachments.first(), {});
             settleFor(600);
         }},
        // The picture zoomed in with the keys, about its middle.
        {"attachment-preview-zoomed",
         {1280},
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s); item && !item->attachments.isEmpty())
                 ui::openAttachmentPreview(s.window(), s.container(), item->id,
                                           item->attachments.first(), {});
             // The preview has to be up and its picture loaded before the keys below can zoom it.
             settleFor(600);
             if (auto* view = s.window()->findChild<QWidget*>("attachmentPreviewImage")) {
                 // Three presses for three zoom steps, sent straight to the image widget, so they
                 // do not depend on where the focus is.
                 for (int i = 0; i < 3; ++i)
                     QTest::keyClick(view, Qt::Key_Plus);
             }
             settleFor(200);
         }},
        // The seeded second vault "Work" active: its deletion asks whether to move its items
        // first. The default vault is active again after the picture
        // (cleanUp).
        {"delete-vault", kDesktop,
         [](Screen& s) {
             bool ready = false;
             runDetached(activateSecondVault(s.container(), &ready));
             // No limit here: the coroutine writes to ready, a local of this function, so the
             // function must not return earlier. The loop ends on a failure too, because
             // activateSecondVault() sets the flag after its catch.
             while (!ready)
                 settle(1);
             settleFor(300);
             // Deletes whichever vault is current, which is why "Work" was made active first. The
             // task stays at its question, as the scene gives no answer.
             if (auto* sw = s.switcher())
                 runDetached(sw->deleteCurrent());
             settleFor(300);
         }},
        // A deleted vault at the top of the trash.
        {"home-deleted-vaults", kDesktop,
         [](Screen& s) {
             bool ready = false;
             // Makes the vault on the first call only; on a later one ready is set straight away
             // and the vault from before is shown.
             runDetached(deleteAVault(s.container(), &ready));
             while (!ready)
                 settle(1);
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::trash));
             settleFor(300);
         }},
    };
    // Adds two scenes for every item of everyKind(): its detail, found by the title, and an empty
    // editor for a new item of its kind.
    for (const VaultItem& item : everyKind()) {
        const QString kind = itemKindValueName(item.kind);
        // Copied out of the item, as the lambda below runs long after the loop and its reference
        // are gone.
        const QString title = item.title;
        // Static, so the bytes outlive this function. When the list grows it may move its
        // QByteArray objects, but not the heap blocks they point to, so pointers taken in earlier
        // rounds stay valid.
        static QList<QByteArray> names;  // the scenes keep pointers to their names
        // The detail name goes in first and the editor name second. That is why the code below
        // takes the one before the last for the detail scene and the last for the editor.
        names << ("detail-" + kind).toUtf8() << ("editor-" + kind).toUtf8();
        out.append(
            {names[names.size() - 2].constData(), {1280}, [title](Screen& s) { s.select(title); }});
        const ItemKind k = item.kind;
        out.append({names.last().constData(), {1280}, [k](Screen& s) {
                        s.go("/");
                        s.container().set(creatingNewItemKindProvider, std::optional<ItemKind>(k));
                        settleFor(250);
                    }});
    }
    // A chosen sort stays with the list for the rest of the run: this picture comes last.
    out.append({"home-sorted-by-updated", kDesktop, [](Screen& s) {
                    s.select("Figma");
                    if (auto* page = s.home())
                        page->listPanel()->chooseSort("updatedAt");
                    settleFor(200);
                }});
    return out;
}

// Runs after the frame's scenes.
const SceneArea vaultArea(20, vaultScenes);

}  // namespace
}  // namespace tessaro::screens
