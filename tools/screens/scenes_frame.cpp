// The frame's scenes: unlock, onboarding, the shell, its dialogs and menus.
#include <QTest>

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

// Builds the list of frame scenes, each a name, the widths it is meant for and a function that
// brings the window into the state to show. A scene either travels to a route with s.go() or puts
// a single page over the window with showOver(), then calls the page, dialog or menu directly.
// Work that is a coroutine is started with runDetached(), so the scene function carries on while a
// dialog is still open, and the settle calls that follow give it time to appear. No entry here has
// a clean-up function, so provider values and widgets a scene adds are not taken back by the scene
// itself.
QList<Scene> frameScenes() {
    return {
        {"unlock", kAll,
         [](Screen& s) {
             // Locking goes through the provider, not through a page built here, so what appears
             // is the app's own reaction to the vault being locked.
             s.container().set(isUnlockedProvider, false);
             settleFor(100);
         }},
        {"unlock-failed", kAll,
         [](Screen& s) {
             auto* page = showOver<ui::UnlockPage>(s);
             // Two wrong attempts in a row. The text is set again on each pass, so the second
             // attempt has a password whether or not the first one left the field filled, and the
             // wait separates the two.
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
             // Slides count from zero, so the last one is the count less one; the scene follows
             // along when slides are added.
             showOver<ui::IntroPage>(s)->setCurrentIndex(ui::IntroPage::kSlideCount - 1);
         }},
        {"welcome", kAll, [](Screen& s) { showOver<ui::WelcomePage>(s); }},
        {"create-password", kAll,
         [](Screen& s) {
             auto* page = showOver<ui::CreateMasterPasswordPage>(s);
             page->passwordField()->setText("Tessaro-Correct-Horse-42");
             // One character shorter than the password above: the final 2 is missing, so both
             // fields are filled but do not match when next() runs.
             page->confirmField()->setText("Tessaro-Correct-Horse-4");
             settleFor(500);
             // Called after the wait, so the page has had time to react to both texts before it is
             // asked to go on.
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
        {"setup-checklist", kAll,
         [](Screen& s) {
             // An optional holding false is a known "off", which is not the same as an empty
             // optional. It is set before the page is built, so the page finds the value from the
             // start.
             s.container().set(launchAtLoginProvider, std::optional<bool>(false));
             showOver<ui::MacosSetupPage>(s);
             settleFor(300);
         }},
        {"restore", kAll,
         [](Screen& s) {
             showOver<ui::RestoreAccountPage>(s);
             settleFor(200);
         }},
        {"shell", kAll, [](Screen& s) { s.go("/"); }},
        {"switcher-menu", kDesktop,
         [](Screen& s) {
             s.go("/");
             // Without a switcher in the window the scene still finishes, showing just the shell.
             if (auto* sw = s.switcher())
                 runDetached(sw->openMenu());
             settleFor(200);
         }},
        {"create-vault", kDesktop,
         [](Screen& s) {
             s.go("/");
             // Goes straight to the switcher's own flow instead of opening the menu and choosing
             // the entry.
             if (auto* sw = s.switcher())
                 runDetached(sw->createVault());
             settleFor(150);
         }},
        {"rename-vault", kDesktop,
         [](Screen& s) {
             s.go("/");
             // Acts on whichever vault is current, as the scene selects none itself.
             if (auto* sw = s.switcher())
                 runDetached(sw->renameCurrent());
             settleFor(200);
         }},
        {"cli-confirm-read", kAll,
         [](Screen& s) {
             s.go("/");
             // The request is filled in by hand, so the dialog shows without any command line
             // client; the delete scene below differs in its number, its action and its sentence.
             openCliConfirmDialog(
                 s.window(), {1, "read", "tessaro wants to read the field “password” of “GitHub”"});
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
             // veltoText() is given both wordings and the window, so one scene serves either
             // language.
             ToastManager::show(s.window(),
                                veltoText(s.window(), "Created \"Work\"", "已创建「Work」"));
             settle();
         }},
        {"switcher-sheet",
         {390},
         [](Screen& s) {
             // The phone layout has no sidebar: a switcher of its own shows the menu's sheet form.
             s.go("/");
             // The window is the parent, so Qt deletes this switcher together with it.
             auto* sw = new VaultSwitcher(s.window());
             sw->setObjectName("screensSwitcher");
             // No layout places this widget, so it gets a rectangle by hand before its menu opens:
             // 200 by 50 in the window's top left corner.
             sw->setGeometry(0, 0, 200, 50);
             runDetached(sw->openMenu());
             settleFor(200);
         }},
        {"date-picker", kAll,
         [](Screen& s) {
             s.go("/");
             // The chosen day and today are both fixed, 14 September and 7 March 2026, so the
             // picture does not change with the day it is taken.
             ui::openVeltoDatePicker(s.window(), QDate(2026, 9, 14),
                                     veltoText(s.window(), "Due date", "到期日期"),
                                     {.today = QDate(2026, 3, 7)});
             settle();
         }},
        {"guide-notifications", kAll,
         [](Screen& s) {
             s.go("/");
             QWidget* w = s.window();
             // The line break in the text is part of both translations and must stay in each, or
             // the two languages would be laid out differently.
             ui::openGuideDialog(
                 w,
                 veltoText(w, "Get notified the morning it's due\nShows a count, never item names",
                           "到期当天早上通知你\n只显示数量,不显示条目名"),
                 veltoText(w, "Not now", "暂不"), veltoText(w, "Turn on", "去开启"),
                 new ui::NotifySettingsMock(veltoText(w, "Notifications", "通知"),
                                            veltoText(w, "Tessaro", "泰萨罗"),
                                            veltoText(w, "Allow Notifications", "允许通知")),
                 veltoText(w, "Turn on reminders", "开启到期提醒"));
             settle();
         }},
        {"guide-biometric", kDesktop,
         [](Screen& s) {
             s.go("/");
             QWidget* w = s.window();
             // Unlike the notifications guide, this one also passes a foot link; its second member
             // is left empty, as the scene only shows the link.
             ui::openGuideDialog(
                 w,
                 veltoText(
                     w, "No need to type your master password\nIt still works whenever you need it",
                     "不用每次输主密码\n主密码仍然有效"),
                 veltoText(w, "Later", "以后再说"), veltoText(w, "Turn on", "立即开启"),
                 new ui::BiometricMock(), veltoText(w, "Unlock with Touch ID", "用 Touch ID 解锁"),
                 ui::GuideFootLink{veltoText(w, "Don't ask again", "不再提醒"), {}});
             settle();
         }},
        {"settings", kAll, [](Screen& s) { s.go("/settings"); }},
        {"mobile-tab-bar",
         {390},
         [](Screen& s) {
             s.go("/");
             // The callback ignores the tab it is given, so a press on this bar leads nowhere.
             auto* bar = new VeltoMobileTabBar(
                 MobileTab::home, [](MobileTab) {}, 7, s.window());
             bar->setObjectName("screensTabBar");
             // The bar is placed by hand along the bottom edge, at its preferred height and the
             // window's full width. With a window 800 high and a hint of 60, it would start at y =
             // 740.
             const int h = bar->sizeHint().height();
             bar->setGeometry(0, s.window()->height() - h, s.window()->width(), h);
             // A child added to a window that is already visible stays hidden until it is shown
             // explicitly.
             bar->show();
             settle();
         }},
    };
}

// Hands over the function and not its result, which lets the list be built later than static
// initialization. Of the areas here this one has the lowest number.
const SceneArea frameArea(10, frameScenes);

}  // namespace
}  // namespace tessaro::screens
