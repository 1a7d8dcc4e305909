// Pictures of the dialogs, sheets and toasts of the UI utilities in light and dark, English and
// Chinese, written to <build>/ui_utils_shots for a person to look at. Each picture is also
// checked for what a broken layout shows: a card that does not fit in the window.
#include <gtest/gtest.h>

#include "design_system/controls/toast_manager.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/change_password.h"
#include "vault_ui/utils/date_picker.h"
#include "vault_ui/utils/nudges.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// One picture subject. `open` gets a window that is already shown and returns nothing; the test
// finds what it opened by asking the window for its top overlay.
struct Scene {
    const char* name;
    QSize size;
    std::function<void(QWidget* window, const AppLocalizations& l10n)> open;
};

// The list is built on the first call and kept. The lambdas capture nothing, so one entry can be
// opened in several windows: 7 scenes in 2 themes and 2 languages give 28 pictures.
const QList<Scene>& scenes() {
    static const QList<Scene> all = {
        {"date-picker",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             // `today` is pinned, so the picture does not depend on the day of the run.
             openVeltoDatePicker(w, QDate(2026, 3, 7), l10n.pick("Due date", "到期日期"),
                                 {.today = QDate(2026, 3, 1)});
         }},
        {"date-picker-month-year",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             openVeltoDatePicker(w, QDate(2029, 11, 1), l10n.pick("Expiry", "有效期"),
                                 {.monthYear = true, .today = QDate(2026, 3, 1)});
         }},
        {"date-picker-sheet",
         {390, 720},
         [](QWidget* w, const AppLocalizations& l10n) {
             // Same dates as the first scene; only the window is narrower, 390 instead of 720, so
             // a difference between the two pictures comes from the size.
             openVeltoDatePicker(w, QDate(2026, 3, 7), l10n.pick("Due date", "到期日期"),
                                 {.today = QDate(2026, 3, 1)});
         }},
        {"guide-notifications",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             // The labels inside the mock come from `l10n` as well, so that a picture does not mix
             // the two languages.
             openGuideDialog(
                 w,
                 l10n.pick("Get notified the morning it's due\nShows a count, never item names",
                           "到期当天早上通知你\n只显示数量,不显示条目名"),
                 l10n.pick("Not now", "暂不"), l10n.pick("Turn on", "去开启"),
                 new NotifySettingsMock(l10n.pick("Notifications", "通知"),
                                        l10n.pick("Tessaro", "泰萨罗"),
                                        l10n.pick("Allow Notifications", "允许通知")),
                 l10n.pick("Turn on reminders", "开启到期提醒"));
         }},
        {"guide-biometric",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             // The foot link has an empty callback, since the scene is only drawn and nothing
             // clicks it.
             openGuideDialog(
                 w,
                 l10n.pick(
                     "No need to type your master password\nIt still works whenever you need it",
                     "不用每次输主密码\n主密码仍然有效"),
                 l10n.pick("Later", "以后再说"), l10n.pick("Turn on", "立即开启"),
                 new BiometricMock, l10n.pick("Unlock with Touch ID", "用 Touch ID 解锁"),
                 GuideFootLink{l10n.pick("Don't ask again", "不再提醒"), {}});
         }},
        {"master-password-confirm",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             // Nothing is typed here, so the accepted password does not matter; the dialog is
             // pictured as it first opens.
             openMasterPasswordConfirm(w, std::make_shared<ScriptedVerifier>("x"),
                                       l10n.pick("Export every item of this vault as a file.",
                                                 "把这个保险库的全部条目导出为文件。"));
         }},
        {"copy-toast-and-link",
         {720, 560},
         [](QWidget* w, const AppLocalizations& l10n) {
             VaultItem item;
             item.kind = ItemKind::login;
             item.urls = {"https://example.com"};
             // Its parent is a plain window without a layout, so the button needs a position and
             // size by hand, and `show()` because a child added to a window already visible stays
             // hidden.
             auto* button = new ChangePasswordButton(item, {}, w);
             button->move(24, 24);
             button->resize(button->sizeHint());
             button->show();
             ToastOptions options;
             // Ten minutes, so the toast cannot run out before the picture is taken.
             options.durationMs = 600'000;
             options.actionLabel = l10n.pick("Clear now", "立即清除");
             options.onAction = [] {};
             ToastManager::show(
                 w, l10n.pick("Copied Password · clears in 30s", "已复制密码 · 30 秒后自动清除"),
                 options);
         }},
    };
    return all;
}

}  // namespace

TEST(ScreenshotTest, EveryDialogInBothThemesAndLanguages) {
    const QString folder = shotsFolder();
    for (const Scene& scene : scenes()) {
        for (const bool dark : {false, true}) {
            for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
                // Each pass has a window of its own, with theme and language set before the scene
                // opens, so nothing carries over from the pass before.
                UiWindow w(locale, dark ? VeltoTheme::dark() : VeltoTheme::light(), scene.size);
                scene.open(w.get(), appLocalizationsFor(locale));
                settle();
                // A scene that opens no overlay, or one without a card, skips the layout checks
                // and is only photographed.
                if (VeltoOverlay* overlay = w.topOverlay(); overlay && overlay->card()) {
                    const QRect card = overlay->card()->geometry();
                    // The edges count as inside: in a window 390 wide, a card 390 wide passes at x
                    // 0 and fails at x 1.
                    EXPECT_TRUE(QRect(QPoint(), scene.size).contains(card)) << scene.name;
                    // A card that collapsed would still fit in the window, so its height is
                    // checked too.
                    EXPECT_GT(card.height(), 100) << scene.name;
                }
                // The four values go in at once, so a percent sign in the folder's path is not
                // taken for a place marker.
                const QString file =
                    QStringLiteral("%1/%2-%3-%4.png")
                        .arg(folder, QLatin1String(scene.name),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"),
                             appLocaleCode(locale));
                EXPECT_TRUE(w.get()->grab().save(file)) << file.toStdString();
                // Closed while the window still exists; `settle()` then runs the events that
                // closing has queued, before `w` is destroyed.
                VeltoOverlay::dismissAll(w.get());
                settle();
            }
        }
    }
}
