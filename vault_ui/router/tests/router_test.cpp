#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_input.h"
#include "design_system/theme/velto_environment.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/provider_scope.h"

using namespace tessaro;

namespace {

using fakes::settle;

struct RedirectCase {
    RedirectFlags flags;
    const char* path;
    std::optional<QString> expected;
};

constexpr RedirectFlags kNew{false, false, false, false};
constexpr RedirectFlags kIntroSeen{false, false, true, false};
constexpr RedirectFlags kAccountOnly{true, false, true, false};
constexpr RedirectFlags kLocked{true, true, true, false};
constexpr RedirectFlags kUnlocked{true, true, true, true};

TEST(RouterRules, RedirectsKeepLockedAndNewUsersOnTheAuthPages) {
    const RedirectCase cases[] = {
        // 1: the intro only for a new device that never saw it.
        {kNew, "/intro", std::nullopt},
        {kIntroSeen, "/intro", QStringLiteral("/welcome")},
        {kAccountOnly, "/intro", QStringLiteral("/restore")},
        {kLocked, "/intro", QStringLiteral("/unlock")},
        // 2: a locked vault cannot use the welcome steps; an unlocked one can.
        {kLocked, "/welcome/kit", QStringLiteral("/unlock")},
        {kUnlocked, "/welcome/kit", std::nullopt},
        // 3: only the welcome page itself sends an account without vault to the restore page.
        {kAccountOnly, "/welcome", QStringLiteral("/restore")},
        {kAccountOnly, "/welcome/create", std::nullopt},
        // 4: restore needs an account and no vault.
        {kLocked, "/restore", QStringLiteral("/unlock")},
        {kNew, "/restore", QStringLiteral("/welcome")},
        {kAccountOnly, "/restore", std::nullopt},
        // 5: nothing to unlock.
        {kNew, "/unlock", QStringLiteral("/welcome")},
        // 6: every other page needs the vault unlocked.
        {kLocked, "/settings", QStringLiteral("/unlock")},
        {kLocked, "/", QStringLiteral("/unlock")},
        {kNew, "/item/x", QStringLiteral("/unlock")},
        // 7: unlocked on the unlock page: into the vault.
        {kUnlocked, "/unlock", QStringLiteral("/")},
        {kUnlocked, "/settings/sync", std::nullopt},
        {kLocked, "/unlock", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(resolveRedirect(c.flags, c.path), c.expected);
    }
}

TEST(RouterRules, FirstLocationAndNewItemKinds) {
    EXPECT_EQ(firstLocation(true, true, true), "/unlock");
    EXPECT_EQ(firstLocation(false, true, false), "/restore");
    EXPECT_EQ(firstLocation(false, false, true), "/welcome");
    EXPECT_EQ(firstLocation(false, false, false), "/intro");
    EXPECT_EQ(itemKindFromRouteParam("secureNote"), ItemKind::secureNote);
    EXPECT_EQ(itemKindFromRouteParam("project"), ItemKind::project);
    // Only the values' own names: the core's snake_case name opens a login.
    EXPECT_EQ(itemKindFromRouteParam("secure_note"), ItemKind::login);
    EXPECT_EQ(itemKindFromRouteParam(""), ItemKind::login);
}

TEST(RouterRules, LocationsMatchTheirRouteWithItsParentsAndParameters) {
    const auto chain = matchLocation("/item/a b/edit");
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[0].pattern, "/");
    EXPECT_EQ(chain[1].location, "/item/a b");
    EXPECT_EQ(chain[2].pattern, "/item/:id/edit");
    EXPECT_EQ(chain[2].params.value("id"), "a b");
    EXPECT_EQ(matchLocation("/item/new/wifi").last().pattern, "/item/new/:kind");
    EXPECT_EQ(matchLocation("/settings/shared-vaults/v1").last().params.value("id"), "v1");
    EXPECT_EQ(matchLocation("/welcome/kit").first().pattern, "/welcome");
    EXPECT_TRUE(matchLocation("/nowhere").isEmpty());
    EXPECT_TRUE(matchLocation("/settings/sync/extra").isEmpty());
}

// A window with the router of a container whose flags the test sets.
class RouterWindow : public ::testing::Test {
protected:
    explicit RouterWindow(bool hasVault = true)
        : frame({hasVaultProvider.overrideWithValue(hasVault),
                 hasAccountProvider.overrideWithValue(true),
                 navigationProvider.overrideWith([](state::Ref ref) -> std::shared_ptr<Navigation> {
                     return ref.read(appRouterProvider);
                 })}) {
        container = frame.container.get();
        router = container->read(appRouterProvider);
        // The vault area's pages are real ones: they need the window's language.
        ui::installAppLocalizations(frame.window.get(), AppLocale::en);
        router->view()->setParent(frame.window.get());
        router->view()->setGeometry(frame.window->rect());
        frame.show();
    }
    // The placeholder's page name, or the name a built page carries ("page." and its name).
    QString shownPage() const {
        // Every page, built or still a placeholder, is named "page.<Name>".
        QWidget* top = router->topPage();
        if (!top)
            return {};
        if (auto* page = qobject_cast<PagePlaceholder*>(top))
            return page->pageName();
        return top->objectName().startsWith(QLatin1String("page.")) ? top->objectName().mid(5)
                                                                    : QString();
    }

    fakes::FrameTestWindow frame;
    state::ProviderContainer* container;
    std::shared_ptr<AppRouter> router;
};

TEST_F(RouterWindow, EveryRouteShowsItsPageAndTheVaultAreaSitsInTheShell) {
    container->set(isUnlockedProvider, true);
    settle();
    EXPECT_EQ(router->location(), "/");
    EXPECT_EQ(shownPage(), "VaultHomePage");
    ASSERT_NE(router->shell(), nullptr);
    EXPECT_EQ(container->read(matchedLocationProvider), "/");
    const struct {
        const char* location;
        const char* page;
    } pages[] = {
        {"/item/new/login", "ItemEditPage"},
        {"/item/i1", "ItemDetailPage"},
        {"/item/i1/edit", "ItemEditPage"},
        {"/generator", "PasswordGeneratorPage"},
        {"/watchtower", "WatchtowerPage"},
        {"/settings", "SettingsPage"},
        {"/settings/trash", "MobileManagePage"},
        {"/settings/archived", "MobileManagePage"},
        {"/settings/feedback", "FeedbackPage"},
        {"/settings/ai-readable", "AiCenterPage"},
        {"/settings/sync", "SyncSettingsPage"},
        {"/settings/mcp", "McpPage"},
        {"/settings/import-export", "ImportExportPage"},
        {"/settings/macos-setup", "MacosSetupPage"},
        {"/settings/shared-vaults", "SharedVaultListPage"},
        {"/settings/shared-vaults/v1", "SharedVaultMembersPage"},
        {"/welcome/create", "CreateMasterPasswordPage"},
        {"/welcome/kit", "SaveEmergencyKitPage"},
        {"/welcome/biometric", "EnableBiometricPage"},
        {"/welcome/autofill", "EnableAutofillPage"},
        {"/welcome/macos-setup", "MacosSetupPage"},
        {"/welcome/bootstrap", "BootstrapFromSyncPage"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.location);
        router->go(p.location);
        settle();
        EXPECT_EQ(router->location(), p.location);
        EXPECT_EQ(shownPage(), p.page);
        EXPECT_TRUE(router->topPage()->isVisible());
        // The vault area's pages sit in the shell; the welcome steps are outside it.
        EXPECT_EQ(router->shell() != nullptr,
                  QString(p.location).startsWith("/welcome") ? false : true);
    }
}

TEST_F(RouterWindow, LockingSendsEveryPageToUnlockAndUnlockingThereOpensTheVault) {
    EXPECT_EQ(router->location(), "/unlock");
    EXPECT_EQ(shownPage(), "UnlockPage");
    container->set(isUnlockedProvider, true);
    settle();
    EXPECT_EQ(router->location(), "/");
    router->go("/settings/sync");
    settle();
    QPointer<MainShell> shell = router->shell();
    container->set(isUnlockedProvider, false);
    settle();
    EXPECT_EQ(router->location(), "/unlock");
    EXPECT_EQ(shownPage(), "UnlockPage");
    EXPECT_TRUE(shell.isNull()) << "the vault area's pages outlived the lock";
    // While locked, asking for a vault page lands on the unlock page.
    router->go("/settings");
    EXPECT_EQ(router->location(), "/unlock");
}

TEST_F(RouterWindow, PushAndPopStackPagesAndBackGoesToTheParent) {
    container->set(isUnlockedProvider, true);
    settle();
    router->push("/settings/sync");
    EXPECT_EQ(router->stack(), (QStringList{"/", "/settings/sync"}));
    EXPECT_EQ(shownPage(), "SyncSettingsPage");
    router->pop();
    EXPECT_EQ(router->location(), "/");
    EXPECT_EQ(shownPage(), "VaultHomePage");
    router->go("/settings/shared-vaults/v1");
    router->pop();
    EXPECT_EQ(router->location(), "/settings/shared-vaults");
    router->pop();
    router->pop();
    router->pop();
    EXPECT_EQ(router->location(), "/");
    router->pop();  // nothing below the vault home
    EXPECT_EQ(router->location(), "/");
}

// Before its view sits in any window, the router already shows real pages in the instance's
// language, and the view follows a change of that language.
TEST(RouterView, BuildsItsPagesAtOnceInTheInstancesLanguage) {
    fakes::FrameTestWindow frame({hasVaultProvider.overrideWithValue(true),
                                  hasAccountProvider.overrideWithValue(true),
                                  localeProvider.overrideWithValue(AppLocale::zh)});
    auto router = frame.container->read(appRouterProvider);
    QWidget* view = router->view();
    ASSERT_EQ(view->parentWidget(), nullptr);
    auto* unlock = qobject_cast<ui::UnlockPage*>(router->topPage());
    ASSERT_NE(unlock, nullptr) << "the unlock page waited for a window";
    EXPECT_EQ(unlock->passwordField()->options().hint, QStringLiteral("主密码"));
    EXPECT_EQ(&ProviderScope::of(unlock), frame.container.get());
    frame.container->set(localeProvider, AppLocale::en);
    EXPECT_FALSE(ui::AppLocalizations::of(view).isChinese());
    // Pages built from now on speak the new language.
    frame.container->set(isUnlockedProvider, true);
    settle();
    router->go("/welcome/create");
    settle();
    ASSERT_NE(router->topPage(), nullptr);
    EXPECT_FALSE(ui::AppLocalizations::of(router->topPage()).isChinese());
    delete view;
}

class RouterWithoutVault : public RouterWindow {
protected:
    RouterWithoutVault() : RouterWindow(false) {}
};

TEST_F(RouterWithoutVault, AnAccountWithoutVaultStartsOnRestore) {
    EXPECT_EQ(router->location(), "/restore");
    EXPECT_EQ(shownPage(), "RestoreAccountPage");
    router->go("/welcome");
    EXPECT_EQ(router->location(), "/restore");
    router->go("/welcome/create");
    EXPECT_EQ(router->location(), "/welcome/create");
    // The intro flag alone does not move the router.
    container->set(introSeenProvider, false);
    settle();
    EXPECT_EQ(router->location(), "/welcome/create");
}

}  // namespace
