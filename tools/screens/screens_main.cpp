// Renders the App's pages against a seeded real core to PNG files for a person to look at:
//   tessaro-screens <output folder> [scene ...]
// Every scene is written in light and dark, English and Chinese, at the window widths of the
// scene (788 and 1280 for the desktop layouts, 390 for a phone), as
// <scene>-<width>-<theme>-<language>.png. A page of a later screen is one line in kScenes.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_host/fake_host.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/mobile_tab_bar.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/emergency_kit.h"

namespace {

using namespace tessaro;

constexpr const char* kPassword = "screens password";

void settle(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Lets the event loop run while the core answers (its replies arrive as events).
void settleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
}

struct Screen {
    MainWindowInstance& instance;
    TessaroApp* window() const { return instance.window(); }
    state::ProviderContainer& container() const { return instance.container(); }
    AppRouter& router() const { return *container().read(appRouterProvider); }
    void go(const QString& location) const {
        router().go(location);
        settleFor(150);
    }
    VaultSwitcher* switcher() const {
        MainShell* shell = router().shell();
        return shell && shell->sidebar() ? shell->sidebar()->switcher() : nullptr;
    }
};

struct Scene {
    const char* name;
    QList<int> widths;
    std::function<void(Screen&)> show;
};

const QList<int> kDesktop = {788, 1280};
const QList<int> kAll = {390, 788, 1280};

// A page shown over the whole window, whatever the router's rules would allow now.
template <class P>
P* showOver(Screen& s) {
    auto* page = new P(s.container(), s.window());
    page->setObjectName("screensPage");
    page->setGeometry(s.window()->rect());
    page->show();
    page->raise();
    settleFor(150);
    return page;
}

// One line per page or state. Later screens add theirs here.
const QList<Scene> kScenes = {
    {"unlock", kAll,
     [](Screen& s) {
         s.container().set(isUnlockedProvider, false);
         settleFor(100);
     }},
    {"unlock-failed", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::UnlockPage>(s);
         for (int i = 0; i < 2; ++i) {
             page->passwordField()->setText("not the password");
             runDetached(page->unlock());
             settleFor(300);
         }
     }},
    {"recovery-dialog", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::UnlockPage>(s);
         runDetached(page->showRecoveryDialog());
         settleFor(100);
     }},
    {"intro", kAll, [](Screen& s) { showOver<ui::IntroPage>(s); }},
    {"intro-last", kAll,
     [](Screen& s) {
         showOver<ui::IntroPage>(s)->setCurrentIndex(ui::IntroPage::kSlideCount - 1);
     }},
    {"welcome", kAll, [](Screen& s) { showOver<ui::WelcomePage>(s); }},
    {"create-password", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::CreateMasterPasswordPage>(s);
         page->passwordField()->setText("Tessaro-Correct-Horse-42");
         page->confirmField()->setText("Tessaro-Correct-Horse-4");
         settleFor(500);
         runDetached(page->next());
         settleFor(300);
     }},
    {"emergency-kit-page", kAll,
     [](Screen& s) {
         showOver<ui::SaveEmergencyKitPage>(s);
         settleFor(300);
     }},
    {"enable-biometric", kAll, [](Screen& s) { showOver<ui::EnableBiometricPage>(s); }},
    {"enable-autofill", kAll, [](Screen& s) { showOver<ui::EnableAutofillPage>(s); }},
    {"restore", kAll,
     [](Screen& s) {
         showOver<ui::RestoreAccountPage>(s);
         settleFor(200);
     }},
    {"shell", kAll, [](Screen& s) { s.go("/"); }},
    {"switcher-menu", kDesktop,
     [](Screen& s) {
         s.go("/");
         if (auto* sw = s.switcher())
             runDetached(sw->openMenu());
         settleFor(200);
     }},
    {"create-vault", kDesktop,
     [](Screen& s) {
         s.go("/");
         if (auto* sw = s.switcher())
             runDetached(sw->createVault());
         settleFor(150);
     }},
    {"cli-confirm-read", kAll,
     [](Screen& s) {
         s.go("/");
         openCliConfirmDialog(
             s.window(), {1, "read", "tessaro read op://GitHub/password from the terminal “zsh”"});
         settle();
     }},
    {"cli-confirm-delete", kAll,
     [](Screen& s) {
         s.go("/");
         openCliConfirmDialog(s.window(), {2, "delete", "Move the item “Bank” to the trash"});
         settle();
     }},
    {"toast", kAll,
     [](Screen& s) {
         s.go("/");
         ToastManager::show(s.window(),
                            veltoText(s.window(), "Created \"Work\"", "已创建「Work」"));
         settle();
     }},
    {"settings", kAll, [](Screen& s) { s.go("/settings"); }},
    {"mobile-tab-bar",
     {390},
     [](Screen& s) {
         s.go("/");
         auto* bar = new VeltoMobileTabBar(
             MobileTab::home, [](MobileTab) {}, 7, s.window());
         bar->setObjectName("screensTabBar");
         const int h = bar->sizeHint().height();
         bar->setGeometry(0, s.window()->height() - h, s.window()->width(), h);
         bar->show();
         settle();
     }},
};

void cleanUp(Screen& s) {
    VeltoOverlay::dismissAll(s.window());
    if (auto* bar = s.window()->findChild<QWidget*>("screensTabBar"))
        delete bar;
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
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString out = args.size() > 1 ? args[1] : QStringLiteral("screens");
    const QStringList only = args.mid(2);
    QDir().mkpath(out);
    VeltoMotion::setEnabled(false);

    try {
        auto& account = core::Account::shared();
        account.createVault(kPassword);
        harness::seedVault(core::items::Items::shared(), 40);
        account.createNamedVault("work", "Work", "");
        core::items::Items::shared().createItem(note("Office door", "4711"), std::string("work"));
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
            instance = co_await startMainWindow(std::move(options));
            co_await bridge::VeltoBridge::instance().api().vaultUnlock(
                QString::fromLatin1(kPassword));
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

    int written = 0;
    const struct {
        const char* name;
        ThemeMode mode;
    } themes[] = {{"light", ThemeMode::light}, {"dark", ThemeMode::dark}};
    const struct {
        const char* name;
        AppLocale locale;
    } languages[] = {{"en", AppLocale::en}, {"zh", AppLocale::zh}};
    for (const Scene& scene : kScenes) {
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
                    cleanUp(screen);
                }
            }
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
