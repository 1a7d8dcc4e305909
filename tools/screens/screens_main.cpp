// Renders the App's pages against a seeded real core to PNG files for a person to look at:
//   tessaro-screens <output folder> [scene ...]
// Every scene is written in light and dark, English and Chinese, at the window widths of the
// scene (788 and 1280 for the desktop layouts, 390 for a phone), as
// <scene>-<width>-<theme>-<language>.png. Each area's scenes are a file of their own (scenes_*.cpp)
// that registers them with a SceneArea.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>

#include "app_core/services/prefs/preferences_service.h"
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
#include "testing/real_core/program_core.h"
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

namespace {

using namespace tessaro;
using namespace tessaro::screens;

QCoro::Task<void> seedEveryKind(std::shared_ptr<VaultService> service, bool* done) {
    for (const VaultItem& item : everyKind()) {
        try {
            co_await service->createAndWait(item);
        } catch (...) {
            std::fprintf(stderr, "tessaro-screens: could not create %s\n", qPrintable(item.title));
        }
    }
    *done = true;
}

// Clears a search field with its clear button, as a person would: the pane then lists
// everything again (a cleared line edit alone leaves the last search's rows).
void clearSearch(VeltoSearchBar* bar) {
    if (bar->input()->text().isEmpty())
        return;
    QWidget* clear = bar->clearButton();
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
}

void cleanUp(Screen& s) {
    s.container().set(getStartedDismissedProvider, false);
    s.container().set(updateStateProvider, UpdateState{});
    s.container().set(selectedItemIdProvider, std::optional<QString>());
    if (auto* page = s.home(); page && page->mobilePage()) {
        clearSearch(page->mobilePage()->searchBar());
        page->mobilePage()->onTabChanged(MobileTab::home);
    }
    s.container().set(creatingNewItemKindProvider, std::optional<ItemKind>());
    s.container().set(editingItemIdProvider, std::optional<QString>());
    s.container().set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    if (auto* page = s.home())
        clearSearch(page->listPanel()->searchBar());
    VeltoOverlay::dismissAll(s.window());
    bool defaultActive = false;
    runDetached(activateDefaultVault(s.container(), &defaultActive));
    while (!defaultActive)
        settle(1);
    if (auto* bar = s.window()->findChild<QWidget*>("screensTabBar"))
        delete bar;
    if (auto* sw = s.window()->findChild<QWidget*>("screensSwitcher"))
        delete sw;
    if (auto* page = s.window()->findChild<QWidget*>("screensPage"))
        delete page;
    if (auto* toast = ToastHost::of(s.window()))
        toast->dismiss();
    s.container().set(isUnlockedProvider, true);
    settleFor(100);
}

core::items::ItemInput note(std::string title, std::string text) {
    core::items::ItemInput in;
    in.title = std::move(title);
    in.body = core::items::ItemBodyDto::secureNote({.content = std::move(text)});
    return in;
}

bool renderHtml(const QString& html, const QString& png, int width, int height);

// The quick access panel: its own UI instance in this process, as tessaro-desktop runs it,
// shown by "shown" as the host would, one picture per state.
struct PanelScene {
    const char* name;
    QVariantMap shown;
    std::function<void(QuickAccessDialog*)> act;
    bool locked = false;
};

void typeInto(QuickAccessDialog* view, const QString& text) {
    // As typed: insert() counts as an edit, setText() would not.
    if (auto* input = view->findChild<VeltoInput*>("qa.search")) {
        input->lineEdit()->selectAll();
        input->lineEdit()->insert(text);
    }
    settleFor(400);  // the 120 ms detail wait, the record and the first code
}

// The panel instance's container while the panel scenes run.
state::ProviderContainer* panelContainer = nullptr;

const QList<PanelScene> kPanelScenes = {
    {"qa-results", {}, [](QuickAccessDialog*) { settleFor(400); }},
    {"qa-empty", {}, [](QuickAccessDialog* v) { typeInto(v, "zzqx"); }},
    {"qa-detail", {}, [](QuickAccessDialog* v) { typeInto(v, "GitHub"); }},
    {"qa-commands",
     {},
     [](QuickAccessDialog* v) {
         typeInto(v, "GitHub");
         typeInto(v, "/");
     }},
    {"qa-suggestions",
     {{"identity", "/usr/lib/firefox-esr/firefox-esr"}, {"name", "Firefox"}},
     [](QuickAccessDialog*) {
         // The page's host as the extension reports it; no extension answers here.
         settleFor(200);
         panelContainer->set(qaBrowserOriginProvider, std::optional<QString>("www.example.com"));
         settleFor(300);
     }},
    {"qa-locked",
     {{"wakeRequest", "read the GitHub password"}, {"wakeClient", "Claude"}},
     [](QuickAccessDialog*) { settleFor(200); },
     true},
};

int renderPanel(const QString& out, const QStringList& only, const QString& prefs) {
    std::unique_ptr<QaPanelInstance> panel;
    bool done = false;
    auto host = std::make_shared<fakes::FakeHost>();
    host->answer("local.tessaro.qa_idle", "idleSeconds", 0.0);
    auto start = [&]() -> QCoro::Task<void> {
        try {
            QaPanelStartOptions options;
            options.host = host;
            options.preferencesFolder = prefs;
            panel = co_await qaPanelMain(std::move(options));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tessaro-screens: the panel did not start: %s\n", e.what());
        }
        done = true;
    };
    auto starting = start();
    while (!done)
        settle(1);
    if (!panel)
        return -1;
    panelContainer = &panel->container();
    int written = 0;
    for (const PanelScene& scene : kPanelScenes) {
        if (!only.isEmpty() && !only.contains(QLatin1String(scene.name)))
            continue;
        for (const char* theme : {"light", "dark"}) {
            for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
                auto& c = panel->container();
                c.set(themeModeProvider, QLatin1String(theme) == QLatin1String("dark")
                                             ? ThemeMode::dark
                                             : ThemeMode::light);
                c.set(localeProvider, locale);
                auto shown = host->callApp("local.tessaro.qa_panel", "shown", scene.shown);
                settleFor(300);
                QuickAccessDialog* view = panel->panel().view();
                if (!view)
                    return -1;
                if (scene.locked)
                    c.set(isUnlockedProvider, false);
                scene.act(view);
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(out, QLatin1String(scene.name), QLatin1String(theme),
                                              appLocaleCode(locale));
                if (!panel->panel().grab().save(file))
                    return -1;
                ++written;
                auto hidden = host->callApp("local.tessaro.qa_panel", "hidden", {});
                c.set(isUnlockedProvider, true);
                c.set(qaFillOriginProvider, std::optional<QString>());
                c.set(qaFrontmostAppProvider, std::optional<ForegroundApp>());
                c.set(qaBrowserOriginProvider, std::optional<QString>());
                settleFor(150);
            }
        }
    }
    return written;
}

// The emergency kit through headless Chromium, as a person would print it.
bool renderKit(const QString& out) {
    // A made-up key and fingerprint: the document, not the secret, is what is looked at.
    for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
        const auto l10n = ui::lookupAppLocalizations(locale);
        const QString html = ui::buildEmergencyKitHtml(
            l10n->isChinese() ? QStringLiteral("泰萨罗") : QStringLiteral("Tessaro"),
            QStringLiteral("3F2A-91C4-7B0E-55D1"), QDate(2026, 3, 7), *l10n,
            QStringLiteral("TQRK-7XQ2-M9LD-4HVA-PC3N-8WJE-KF6T-R2YB"));
        if (!renderHtml(html,
                        QStringLiteral("%1/emergency-kit-%2.png").arg(out, appLocaleCode(locale)),
                        900, 1400))
            return false;
    }
    return true;
}

// Renders an HTML document to a PNG with headless Chromium.
bool renderHtml(const QString& html, const QString& png, int width, int height) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/page.html");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(html.toUtf8());
    f.close();
    const QStringList arguments = {QStringLiteral("--headless=new"),
                                   QStringLiteral("--no-sandbox"),
                                   QStringLiteral("--disable-gpu"),
                                   QStringLiteral("--hide-scrollbars"),
                                   QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
                                   QStringLiteral("--screenshot=") + png,
                                   QUrl::fromLocalFile(file).toString()};
    const int code = QProcess::execute(QStringLiteral("chromium"), arguments);
    return code == 0 && QFile::exists(png);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
    ::setenv("TESSARO_API_BASE", "http://127.0.0.1:9", 0);
    QTemporaryDir home;
    ::setenv("TESSARO_DATA_DIR", (home.path() + "/data").toLocal8Bit().constData(), 1);
    // Pages that look at the home folder (the AI clients, the browsers) see a fresh one.
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // As tessaro-desktop names itself (the about box shows it).
    QApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    const QStringList args = app.arguments();
    const QString out = args.size() > 1 ? args[1] : QStringLiteral("screens");
    const QStringList only = args.mid(2);
    QDir().mkpath(out);
    VeltoMotion::setEnabled(false);

    try {
        auto& account = testkit::programCore().account();
        account.createVault(kPassword);
        harness::seedVault(testkit::programCore().items(), 40);
        account.createNamedVault("work", "Work", "");
        testkit::programCore().items().writes().createItem(note("Office door", "4711"),
                                                           std::string("work"));
        account.lockVault();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaro-screens: seeding failed: %s\n", e.what());
        return 1;
    }

    std::unique_ptr<MainWindowInstance> instance;
    std::exception_ptr failure;
    bool done = false;
    auto start = [&]() -> QCoro::Task<void> {
        try {
            MainWindowStartOptions options;
            options.host = std::make_shared<fakes::FakeHost>();
            options.preferencesFolder = home.path() + QStringLiteral("/prefs");
            options.testOverrides = sceneOverrides();
            instance = co_await startMainWindow(std::move(options));
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const QString password = QString::fromLatin1(kPassword);
            co_await bridge::VeltoBridge::instance().api().vaultUnlock(password);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto starting = start();
    while (!done)
        settle(1);
    if (failure || !instance) {
        std::fprintf(stderr, "tessaro-screens: the window did not start\n");
        return 1;
    }
    Screen screen{*instance};
    screen.container().set(isUnlockedProvider, true);
    settleFor(300);
    bool seeded = false;
    runDetached(seedEveryKind(screen.container().notifier(vaultServiceProvider), &seeded));
    while (!seeded)
        settle(1);
    // The feature tours have a scene of their own: over the others they are seen already.
    if (auto prefs = screen.container().read(preferencesServiceProvider)) {
        runDetached(prefs->setTourHomeSeen(true));
        runDetached(prefs->setTourAiSeen(true));
    }
    settleFor(300);

    int written = 0;
    const struct {
        const char* name;
        ThemeMode mode;
    } themes[] = {{"light", ThemeMode::light}, {"dark", ThemeMode::dark}};
    const struct {
        const char* name;
        AppLocale locale;
    } languages[] = {{"en", AppLocale::en}, {"zh", AppLocale::zh}};
    const QList<Scene> scenes = allScenes();
    for (const Scene& scene : scenes) {
        if (!only.isEmpty() && !only.contains(QLatin1String(scene.name)))
            continue;
        for (int width : scene.widths) {
            for (const auto& theme : themes) {
                for (const auto& language : languages) {
                    screen.container().set(themeModeProvider, theme.mode);
                    screen.container().set(localeProvider, language.locale);
                    screen.window()->resize(width, width < 600 ? 844 : 760);
                    settleFor(50);
                    scene.show(screen);
                    const QString file =
                        QStringLiteral("%1/%2-%3-%4-%5.png")
                            .arg(out, QLatin1String(scene.name))
                            .arg(width)
                            .arg(QLatin1String(theme.name), QLatin1String(language.name));
                    if (!screen.window()->grab().save(file)) {
                        std::fprintf(stderr, "tessaro-screens: cannot write %s\n",
                                     qPrintable(file));
                        return 1;
                    }
                    ++written;
                    if (scene.after)
                        scene.after(screen);
                    cleanUp(screen);
                }
            }
        }
    }
    const int panelShots = renderPanel(out, only, home.path() + QStringLiteral("/prefs"));
    if (panelShots < 0) {
        std::fprintf(stderr, "tessaro-screens: the quick access panel did not render\n");
        return 1;
    }
    written += panelShots;
    if (only.isEmpty() || only.contains(QLatin1String("posters"))) {
        if (!renderPosters(out)) {
            std::fprintf(stderr, "tessaro-screens: the share posters did not render\n");
            return 1;
        }
    }
    if (only.isEmpty() || only.contains(QLatin1String("emergency-kit"))) {
        if (!renderKit(out)) {
            std::fprintf(stderr, "tessaro-screens: the emergency kit did not render\n");
            return 1;
        }
    }
    std::printf("tessaro-screens: %d pictures in %s\n", written, qPrintable(out));
    instance.reset();
    return 0;
}
