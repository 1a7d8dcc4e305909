// The sync set-up's scenes: the sync settings page before and after a location is set up, its
// forms, the conflict, adoption, rejoin and device-sync dialogs, the nearby-devices dialog, and
// joining an existing vault at first start.
#include <QDir>
#include <QTemporaryDir>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/program_core.h"
#include "tools/screens/screen_kit.h"
#include "vault_core/sync/sync_service.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/sync/bootstrap_from_sync_page.h"
#include "vault_ui/sync/lan_pairing.h"
#include "vault_ui/sync/sync_dialogs.h"
#include "vault_ui/sync/sync_settings_page.h"

namespace tessaro::screens {
namespace {

// The sync location of the scenes that need one: a folder of this run.
QString location() {
    // Made at the first call, the same for the whole run and removed at exit.
    static QTemporaryDir dir;
    return dir.path();
}

// The page at its route, in the shell, as the settings page opens it.
ui::SyncSettingsPage* syncPage(Screen& s) {
    // configureFolder() and unconfigure() change the core directly, past the container. Without
    // this the page could show the status read for an earlier scene.
    s.container().invalidate(syncStatusProvider);
    s.go(QStringLiteral("/settings/sync"));
    settleFor(400);
    // The window can hold more than one such page, for example one that is hidden, so the visible
    // one is chosen. Null when none is visible.
    ui::SyncSettingsPage* page = nullptr;
    for (auto* p : s.window()->findChildren<ui::SyncSettingsPage*>())
        if (p->isVisible())
            page = p;
    return page;
}

// This computer syncs with the scenes' folder, one run done.
void configureFolder() {
    auto& sync = testkit::programCore().sync();
    // The kind is "icloud", but the path given is the run's own temporary folder.
    sync.configureFolder("icloud", location().toStdString(), std::nullopt, std::nullopt);
    sync.syncNow(std::nullopt);
}

// Serves both as a scene's first step and as the last field of its entry. It leaves the sync page
// before changing anything, and refreshes the status only after the core has changed.
void unconfigure(Screen& s) {
    s.go(QStringLiteral("/"));
    settleFor(100);
    auto& sync = testkit::programCore().sync();
    // Each call has its own try: a failure to stop the server, say because none is running, must
    // not keep sync from being disabled.
    try {
        sync.stopLanServer(std::nullopt);
    } catch (...) {
    }
    try {
        sync.disable(std::nullopt);
    } catch (...) {
    }
    s.container().invalidate(syncStatusProvider);
}

// Looks below the given widget, not in the top overlay, because these forms are part of their
// page. `root` must not be null.
void typeInto(QWidget* root, const char* name, const QString& text) {
    if (auto* input = root->findChild<VeltoInput*>(QLatin1String(name)))
        input->setText(text);
}

QList<PendingConflict> twoConflicts() {
    // A fixed moment keeps the times the same in every run. The first conflict pairs one hour
    // earlier (3600 seconds) with t itself, the second one day earlier with ten minutes earlier
    // (600 seconds).
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'760'000'000);
    return {{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), t.addSecs(-3600), t, 4, 5},
            {QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), t.addDays(-1), t.addSecs(-600),
             2, 3}};
}

// Scenes that need sync off call unconfigure() first, so they do not depend on what ran before.
// The entries that use the core's sync also name it as their last field; the two bootstrap entries
// do not.
QList<Scene> syncScenes() {
    return {
        {"sync-setup", kAll,
         [](Screen& s) {
             unconfigure(s);
             syncPage(s);
         },
         unconfigure},
        {"sync-webdav-form", kAll,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             // The form's fields appear only after the target is picked, so the scene settles
             // before typing.
             runDetached(page->pickTarget(QStringLiteral("webdav")));
             settleFor(100);
             typeInto(page, "syncWebdavUrl", QStringLiteral("https://dav.example.com/tessaro/"));
             typeInto(page, "syncWebdavUser", QStringLiteral("ann"));
             typeInto(page, "syncWebdavPassword", QStringLiteral("app-password"));
             typeInto(page, "syncWebdavFingerprint", QString());
             settleFor(100);
         },
         unconfigure},
        {"sync-dropbox-form", kDesktop,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             runDetached(page->pickTarget(QStringLiteral("dropbox")));
             settleFor(150);
         },
         unconfigure},
        {"sync-health", kAll,
         [](Screen& s) {
             configureFolder();
             auto* page = syncPage(s);
             // A second run, this time started from the page; configureFolder() has already done
             // one on the core.
             runDetached(page->syncNow());
             settleFor(800);
         },
         unconfigure},
        {"sync-conflicts", kAll,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             // The conflicts are made up by twoConflicts(), so no second device has to produce
             // real ones.
             ui::openSyncConflictDialog(page, twoConflicts());
             settleFor(150);
         },
         unconfigure},
        {"sync-adopt", kAll,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             // The lambda captures nothing and takes what it needs as parameters. Parameters are
             // kept in the coroutine's frame, while captures would live in the lambda object,
             // which is gone after this statement although the flow is still waiting. The QPointer
             // turns null if the page is deleted meanwhile.
             runDetached([](QPointer<ui::SyncSettingsPage> page,
                            state::ProviderContainer& c) -> QCoro::Task<void> {
                 auto flow = ui::showAdoptVaultFlow(page, c, false);
                 co_await flow;
             }(page, s.container()));
             settleFor(150);
         },
         unconfigure},
        {"sync-rejoin", kAll,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             runDetached([](QPointer<ui::SyncSettingsPage> page,
                            state::ProviderContainer& c) -> QCoro::Task<void> {
                 // The same flow as in the adoption scene; only this flag differs and selects the
                 // rejoin form.
                 auto flow = ui::showAdoptVaultFlow(page, c, true);
                 co_await flow;
             }(page, s.container()));
             settleFor(150);
         },
         unconfigure},
        {"sync-device-dialog", kAll,
         [](Screen& s) {
             configureFolder();
             // Started before the page opens, so that the dialog finds a running server;
             // unconfigure() stops it again.
             testkit::programCore().sync().startLanServer(std::nullopt, std::nullopt);
             auto* page = syncPage(s);
             runDetached(page->showDeviceSyncDialog());
             settleFor(600);
         },
         unconfigure},
        {"sync-nearby", kAll,
         [](Screen& s) {
             unconfigure(s);
             auto* page = syncPage(s);
             // The service is passed as a shared_ptr by value, so the waiting coroutine keeps it
             // alive as long as the dialog is open.
             runDetached([](QPointer<ui::SyncSettingsPage> page,
                            std::shared_ptr<SyncService> service) -> QCoro::Task<void> {
                 auto dialog = ui::showNearbyDevices(page, service);
                 co_await dialog;
             }(page, s.container().read(syncServiceProvider)));
             // Far longer than the 150 given to the adoption dialogs; a shorter wait would catch
             // this dialog at an earlier stage.
             settleFor(3600);
         },
         unconfigure},
        {"bootstrap", kAll, [](Screen& s) { showOver<ui::BootstrapFromSyncPage>(s); }},
        {"bootstrap-webdav", kAll,
         [](Screen& s) {
             auto* page = showOver<ui::BootstrapFromSyncPage>(s);
             // Chosen before typing, because the fields filled in below belong to the WebDAV
             // method.
             page->chooseMethod(ui::BootstrapFromSyncPage::Method::webdav);
             settleFor(100);
             typeInto(page, "bootstrapWebdavUrl",
                      QStringLiteral("https://dav.example.com/tessaro/"));
             typeInto(page, "bootstrapWebdavUser", QStringLiteral("ann"));
             settleFor(100);
         }},
    };
}

// Registers syncScenes at program start; the core is not touched until a scene runs.
const SceneArea syncArea(40, syncScenes);

}  // namespace
}  // namespace tessaro::screens
