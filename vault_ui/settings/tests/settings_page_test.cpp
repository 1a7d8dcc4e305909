// The settings page and its blocks in a window: groups and rows as the user meets them, every
// picker sheet writing its setting (and the preference it is kept under), the switches and
// actions, and the sub-page frame.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_label.h"
#include "testing/fake_auth/recording_auth.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/settings/tests/settings_test_support.h"
#include "vault_ui/utils/mobile_sheet.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// ---- the blocks

TEST(SettingsBlocks, AGroupDrawsOneLineLessThanItHasRows) {
    fakes::FrameTestWindow frame;
    // Builds a group of n rows without a parent. The rows get empty actions because nothing here
    // taps them.
    const auto group = [](int n) {
        QList<QWidget*> rows;
        for (int i = 0; i < n; ++i)
            rows << SettingsRow::chevron(VeltoIcons::lock, QString::number(i), {});
        return new SettingsGroup("Group", rows);
    };
    // Lines stand between rows, so three rows need two and one row needs none. For an empty group
    // n - 1 would be -1, which the lower bound turns into 0.
    for (const int n : {0, 1, 3}) {
        auto* g = group(n);
        EXPECT_EQ(g->panel()->separatorCount(), std::max(0, n - 1)) << n;
        // The group was never placed in the window, so no parent would delete it.
        delete g;
    }
}

TEST(SettingsBlocks, ASwitchRowRunsItsActionOnceAndShowsOnlyWhatItIsGiven) {
    fakes::FrameTestWindow frame;
    int taps = 0;
    auto* row = SettingsRow::toggle(
        VeltoIcons::external, "Launch at login", [&] { ++taps; }, false);
    // Adding the row to the window's layout gives it the window as parent, which then deletes it.
    auto* layout = new QVBoxLayout(frame.window.get());
    layout->addWidget(row);
    frame.show();
    // The switch lies inside the row, so a tap on it could count twice, once for each. Exactly one
    // call is expected. The switch also stays off, because the row leaves its state to whoever
    // handles the action.
    click(row->switchControl());
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(row->switchControl()->value());
    // A tap elsewhere on the row runs the same action, which brings the count to two.
    click(row);
    EXPECT_EQ(taps, 2);
    // Only this call moves the switch. The page uses the same path to show a value after the
    // setting has changed.
    row->setToggleValue(true);
    EXPECT_TRUE(row->switchControl()->value());
    // One node, a checkable one, with the switch's state.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::CheckBox);
    EXPECT_TRUE(node->state().checked);
    // Having no children keeps a screen reader from meeting the switch as a second control beside
    // its row.
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_EQ(node->text(QAccessible::Name), "Launch at login");
}

TEST(SettingsBlocks, RowLabelsAndWhereTheSubtitleStands) {
    // Desktop width, then a phone's.
    for (const int width : {1100, 390}) {
        // Each width gets a new window, and the rows are laid out in it from the start, not
        // resized from the other width.
        fakes::FrameTestWindow frame({}, QSize(width, 700));
        auto* plain = SettingsRow::text(VeltoIcons::expire, "Auto-lock", {}, "5 minutes");
        auto* both = SettingsRow::text(VeltoIcons::password, "Master password check-in", {},
                                       "Every 7 days", QString("Retype it now and then"));
        auto* subOnly = SettingsRow::chevron(VeltoIcons::lock, "Lock vault now", {},
                                             QString("Needs master password to reopen"));
        auto* layout = new QVBoxLayout(frame.window.get());
        layout->addWidget(plain);
        layout->addWidget(both);
        layout->addWidget(subOnly);
        frame.show();
        // The label joins title, value and subtitle with commas and skips the absent parts, so
        // this row has two parts and the next has three.
        EXPECT_EQ(plain->accessibleLabel(), "Auto-lock,5 minutes");
        EXPECT_EQ(both->accessibleLabel(),
                  "Master password check-in,Every 7 days,Retype it now and then");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);
        // Stacking needs both a narrow window and a value beside the subtitle: 390 stacks and 1100
        // does not. A row with only a subtitle has no value competing for the width, so it stays
        // unstacked at both.
        EXPECT_EQ(both->subtitleStacked(), width < 600) << width;
        EXPECT_FALSE(subOnly->subtitleStacked()) << width;
    }
}

TEST(SettingsBlocks, TheBackBarPopsTheCurrentRoute) {
    fakes::FrameTestWindow frame;
    auto* bar = new SettingsSubPageBar(*frame.container, "AI assistants");
    auto* layout = new QVBoxLayout(frame.window.get());
    layout->addWidget(bar);
    frame.show();
    EXPECT_EQ(bar->title(), "AI assistants");
    click(bar->backControl());
    // The test window records navigation steps, so the tap is checked by the one step it leaves.
    EXPECT_EQ(frame.navigation().steps, QStringList{"pop"});
}

// ---- the page

class SettingsPageTest : public ::testing::Test {
protected:
    // The fakes are made before the window because its overrides hand them to the container. The
    // page is not built here, so a test can still change providers before show().
    SettingsPageTest() {
        biometrics = std::make_shared<ScriptedBiometrics>();
        // The callback counts lock requests, which lets tests tell a real call to the service from
        // a mere change of the unlocked flag.
        auth = std::make_shared<fakes::RecordingAuth>([this] { ++locks; });
        frame = std::make_unique<fakes::FrameTestWindow>(std::vector<state::Override>{
            biometricServiceProvider.overrideWithValue(
                std::shared_ptr<BiometricService>(biometrics)),
            authServiceProvider.overrideWith(
                [this](state::Ref) { return std::shared_ptr<AuthService>(auth); }),
        });
        // Connects the settings with the preferences before a test changes one. The checks on the
        // store rely on this.
        frame->prefs->bindAutoPersist(*frame->container, frame->window.get());
        // Tests start with an open vault. Otherwise the lock test would find its final state
        // already reached.
        ref().set(isUnlockedProvider, true);
    }
    // Every preference written before the temporary folder goes.
    ~SettingsPageTest() override { KeyValueStore::flushPendingWrites(); }
    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }
    SettingsPage* show() {
        auto* layout = new QVBoxLayout(window());
        // Without margins the page gets the full width of the window, and its layout depends on
        // that width.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new SettingsPage(ref(), window());
        layout->addWidget(page);
        frame->show();
        // The capability arrives asynchronously. Waiting for it keeps a test from tapping the
        // biometric row while it still shows the loading state.
        fakes::runEventsUntil([&] { return ref().read(biometricCapabilityProvider).hasData(); });
        settle();
        return page;
    }
    // Returns null while the page has no such row. Rows come and go with the values they depend
    // on, so tests ask again after each change and do not keep the pointer.
    SettingsRow* row(SettingsAction a) { return page->row(a); }
    // Taps the row, then the choice labelled `label` in the sheet.
    void choose(SettingsAction picker, const QString& label) {
        click(row(picker));
        auto* sheet = qobject_cast<MobileSheetOverlay*>(topOverlay(window()));
        // A fatal assertion returns from this helper only. The calling test carries on, and its
        // own checks then report the unchanged setting.
        ASSERT_NE(sheet, nullptr);
        PickerRow* hit = nullptr;
        for (auto* r : sheet->findChildren<PickerRow*>())
            if (r->label() == label)
                hit = r;
        ASSERT_NE(hit, nullptr) << label.toStdString();
        click(hit);
        // The sheet may close some time after the tap. The next call takes the topmost overlay, so
        // it must not start while this one is still there.
        fakes::runEventsUntil([&] { return VeltoOverlay::openOverlays(window()).isEmpty(); });
        settle();
    }

    // Kept here as well as in the container, so a test can change the scripted answers and read
    // the call counts while the page is open.
    std::shared_ptr<ScriptedBiometrics> biometrics;
    int locks = 0;
    std::shared_ptr<fakes::RecordingAuth> auth;
    // Members are destroyed in reverse order, so the window and its container go before the fakes
    // and the counter that their callbacks use.
    std::unique_ptr<fakes::FrameTestWindow> frame;
    // The window owns the page through its layout. This pointer is null until show() and must not
    // be deleted here.
    SettingsPage* page = nullptr;
};

TEST_F(SettingsPageTest, EveryPickerWritesItsSettingAndThePreferenceItIsKeptUnder) {
    show();
    // Each choice is checked twice, in the provider that the running app reads and in the store
    // that keeps it. Either could be right without the other.
    const auto& store = *frame->prefs->store();
    choose(SettingsAction::pickAutoLock, "1 minute");
    EXPECT_EQ(ref().read(autoLockTimeoutProvider), AutoLockTimeout::oneMinute);
    EXPECT_EQ(store.getString("pref.auto_lock_timeout"), "oneMinute");
    choose(SettingsAction::pickMasterInterval, "Every 7 days");
    EXPECT_EQ(ref().read(masterPasswordIntervalProvider), MasterPasswordInterval::week);
    EXPECT_EQ(store.getString("pref.master_password_interval"), "week");
    choose(SettingsAction::pickClipboardSeconds, "180 sec");
    EXPECT_EQ(ref().read(clipboardClearSecondsProvider), 180);
    EXPECT_EQ(store.getInt("pref.clipboard_clear_seconds"), 180);
    choose(SettingsAction::pickHotkey, "⌃⌥⌘\\");
    EXPECT_EQ(ref().read(hotkeyChoiceProvider), HotkeyChoice::ctrlOptCmdBackslash);
    // The hotkey is kept under a code of its own, not its enumerator's name as the automatic lock
    // is. Changing the code would orphan values already stored.
    EXPECT_EQ(store.getString("pref.hotkey_choice"), "ctrl-opt-cmd-bsl");
    choose(SettingsAction::pickTheme, "Dark");
    EXPECT_EQ(ref().read(themeModeProvider), ThemeMode::dark);
    EXPECT_EQ(store.getString("pref.theme_mode"), "dark");
    choose(SettingsAction::pickLocale, "简体中文");
    EXPECT_EQ(ref().read(localeProvider), AppLocale::zh);
    EXPECT_EQ(store.getString("pref.locale"), "zh");
    // The rows show the values now in force.
    EXPECT_EQ(row(SettingsAction::pickAutoLock)->value(), "1 minute");
    // These texts are still expected in English although the locale was just set to Chinese:
    // writing the setting does not by itself translate this page.
    EXPECT_EQ(row(SettingsAction::pickClipboardSeconds)->value(), "180 sec");
    EXPECT_EQ(row(SettingsAction::pickHotkey)->value(), "⌃⌥⌘\\");
}

TEST_F(SettingsPageTest, APickerMarksTheCurrentValueWhenItOpens) {
    // Set before the page is built, so the row and the picker start from this value without a tap.
    ref().set(clipboardClearSecondsProvider, 0);
    show();
    EXPECT_EQ(row(SettingsAction::pickClipboardSeconds)->value(), "Off");
    click(row(SettingsAction::pickClipboardSeconds));
    auto* sheet = topOverlay(window());
    ASSERT_NE(sheet, nullptr);
    QStringList marked;
    for (auto* r : sheet->findChildren<PickerRow*>())
        if (r->isSelected())
            marked << r->label();
    // Comparing the whole list shows both that the right choice is marked and that no second one
    // is.
    EXPECT_EQ(marked, QStringList{"Off (don't auto-clear)"});
}

TEST_F(SettingsPageTest, TheBiometricSwitchFollowsTheCapability) {
    // Each case gives the capability before the tap, the answer to an attempt to enable, and what
    // must follow. Without support or enrolment the service is not called at all. A refused
    // attempt counts as one call but leaves the switch off, and a switch that is already on leads
    // to one disable call.
    const struct {
        BiometricCapability capability;
        bool enableAnswer;
        QString toast;
        int enables, disables;
        bool enabledAfter;
    } cases[] = {
        {{false, false, false}, true, "Biometrics are not supported on this device", 0, 0, false},
        {{true, false, false},
         true,
         "Enroll Touch ID in System Settings first, then come back to enable.",
         0,
         0,
         false},
        {{true, true, false}, true, "Touch ID unlock enabled", 1, 0, true},
        {{true, true, false}, false, "Could not enable, please try again", 1, 0, false},
        {{true, true, true}, true, "Touch ID unlock disabled", 0, 1, false},
    };
    // One page serves all the cases, so each has to replace the answers, clear the counters and
    // have the capability read again.
    show();
    for (const auto& c : cases) {
        biometrics->capabilityAnswer = c.capability;
        biometrics->enableAnswer = c.enableAnswer;
        biometrics->enableCalls = biometrics->disableCalls = 0;
        ref().invalidate(biometricCapabilityProvider);
        // Having data is not enough here, because the previous case's value may still be held. The
        // wait ends only when the new capability has arrived.
        fakes::runEventsUntil([&] {
            const auto v = ref().read(biometricCapabilityProvider).valueIfData();
            return v && *v == c.capability;
        });
        settle();
        click(row(SettingsAction::toggleBiometric)->switchControl());
        // Waits for this exact text, since the toast of the case before may still be on screen and
        // would end a wait for just any toast.
        fakes::runEventsUntil([&] { return toastText(window()) == c.toast; });
        EXPECT_EQ(toastText(window()), c.toast);
        EXPECT_EQ(biometrics->enableCalls, c.enables) << c.toast.toStdString();
        EXPECT_EQ(biometrics->disableCalls, c.disables) << c.toast.toStdString();
        // The switch is read again from the service.
        fakes::runEventsUntil(
            [&] { return row(SettingsAction::toggleBiometric)->toggleValue() == c.enabledAfter; });
        EXPECT_EQ(row(SettingsAction::toggleBiometric)->toggleValue(), c.enabledAfter);
    }
}

TEST_F(SettingsPageTest, ClearClipboardNowAppearsWhileTheAppOwnsASecret) {
    show();
    EXPECT_EQ(row(SettingsAction::clearClipboard), nullptr);
    auto clipboard = ref().notifier(clipboardSecurityServiceProvider);
    // The copy is a task, so it is run to its end before the test waits for the page to notice the
    // new owner.
    bridge_test::awaitTask(clipboard->copySensitive("s3cret", 30));
    fakes::runEventsUntil([&] { return row(SettingsAction::clearClipboard) != nullptr; });
    ASSERT_NE(row(SettingsAction::clearClipboard), nullptr);
    EXPECT_EQ(row(SettingsAction::clearClipboard)->icon(), VeltoIcons::trash);
    click(row(SettingsAction::clearClipboard));
    fakes::runEventsUntil([&] { return !toastText(window()).isEmpty(); });
    EXPECT_EQ(toastText(window()), "Clipboard cleared");
    // The row has to leave by itself once the secret is gone, so it is looked up anew on each
    // pass.
    fakes::runEventsUntil([&] { return row(SettingsAction::clearClipboard) == nullptr; });
    EXPECT_EQ(row(SettingsAction::clearClipboard), nullptr);
    EXPECT_FALSE(clipboard->owns());
}

TEST_F(SettingsPageTest, LockNowLocks) {
    show();
    click(row(SettingsAction::lockNow));
    fakes::runEventsUntil([&] { return !ref().read(isUnlockedProvider); });
    // One call shows that the tap went through the service exactly once. The flag alone could not
    // tell that.
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(ref().read(isUnlockedProvider));
}

TEST_F(SettingsPageTest, AFailedLockLeavesTheVaultShownAsOpen) {
    // The window from the constructor is about to be replaced, so its preference writes are
    // finished while their folder still exists.
    KeyValueStore::flushPendingWrites();
    auth = std::make_shared<fakes::RecordingAuth>([this] { ++locks; }, true);
    // The new window is built before the assignment destroys the old one. The biometric fake is
    // not passed again, as this test does not use it.
    frame = std::make_unique<fakes::FrameTestWindow>(std::vector<state::Override>{
        authServiceProvider.overrideWith(
            [this](state::Ref) { return std::shared_ptr<AuthService>(auth); }),
    });
    // The unlocked flag belongs to the container, so the new one has to be opened again.
    ref().set(isUnlockedProvider, true);
    show();
    click(row(SettingsAction::lockNow));
    fakes::runEventsUntil([&] { return !toastText(window()).isEmpty(); });
    // The attempt did reach the service. The flag must follow its outcome, because showing a
    // locked vault that is still open would mislead the user.
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    EXPECT_EQ(toastTone(window()), ToastTone::danger);
}

TEST_F(SettingsPageTest, SwitchesAndTheirFollowers) {
    show();
    // Launch at login: only once the host answered; the switch hands the change on.
    EXPECT_EQ(row(SettingsAction::toggleLaunchAtLogin), nullptr);
    // Setting the provider stands in for the host's answer. False already counts as one, so the
    // row appears with its switch off.
    ref().set(launchAtLoginProvider, std::optional<bool>(false));
    fakes::runEventsUntil([&] { return row(SettingsAction::toggleLaunchAtLogin) != nullptr; });
    click(row(SettingsAction::toggleLaunchAtLogin));
    // The provider changes during the tap itself, while the row follows later and has to be waited
    // for.
    EXPECT_EQ(ref().read(launchAtLoginProvider), std::optional<bool>(true));
    fakes::runEventsUntil(
        [&] { return row(SettingsAction::toggleLaunchAtLogin)->toggleValue() == true; });
    EXPECT_EQ(row(SettingsAction::toggleLaunchAtLogin)->toggleValue(), true);
    // Error reports: the opt-in is stored, and turning it off drops the queue.
    ref().set(crashReportsEnabledProvider, true);
    // A queue must exist first, or finding none at the end would prove nothing.
    bridge_test::awaitTask(frame->prefs->setCrashQueue("[{\"x\":1}]"));
    // Lets the row take over the enabled state, so that the tap turns the reports off.
    settle();
    click(row(SettingsAction::toggleCrashReports));
    fakes::runEventsUntil([&] { return !frame->prefs->store()->contains("pref.crash_queue"); });
    EXPECT_FALSE(ref().read(crashReportsEnabledProvider));
    EXPECT_EQ(frame->prefs->store()->getBool("pref.crash_reports_enabled"), false);
    EXPECT_FALSE(frame->prefs->store()->contains("pref.crash_queue"));
}

TEST_F(SettingsPageTest, RowsOpenTheirSubPages) {
    show();
    for (const auto action : {SettingsAction::openSync, SettingsAction::openImportExport,
                              SettingsAction::openSharedVaults, SettingsAction::openSetupGuide,
                              SettingsAction::openAiAssistants, SettingsAction::openFeedback}) {
        click(row(action));
        // The route is dereferenced, so only actions that push a page belong in this list. The
        // paths themselves are fixed by the tests of the settings model.
        EXPECT_EQ(frame->navigation().steps.last(), "push " + *settingsActionRoute(action));
    }
}

TEST_F(SettingsPageTest, TheHotkeyRowFollowsWhatTheHostRegistered) {
    // A fixed choice with nothing registered gives no subtitle, which leaves a clear starting
    // point for the change below.
    ref().set(hotkeyChoiceProvider, HotkeyChoice::cmdBackslash);
    show();
    EXPECT_EQ(row(SettingsAction::pickHotkey)->sub(), std::nullopt);
    ref().set(registeredHotkeyLabelProvider, std::optional<QString>("Ctrl+Alt+\\"));
    fakes::runEventsUntil([&] { return row(SettingsAction::pickHotkey)->sub().has_value(); });
    EXPECT_EQ(row(SettingsAction::pickHotkey)->sub(), "⚠ Taken by another app — using Ctrl+Alt+\\");
}

TEST_F(SettingsPageTest, TheHeaderCountsLiveItemsOnly) {
    auto vault = ref().notifier(vaultServiceProvider);
    VaultItem live;
    live.id = "a";
    live.title = "Live";
    // Both copies need an identifier of their own. Apart from that, only the archive or deletion
    // time sets them apart from the live item.
    VaultItem archived = live;
    archived.id = "b";
    archived.archivedAt = QDateTime::currentDateTime();
    VaultItem trashed = live;
    trashed.id = "c";
    trashed.deletedAt = QDateTime::currentDateTime();
    for (const VaultItem& item : {live, archived, trashed})
        vault->create(item);
    // All three items are in the vault, so a count of one in the header can only come from leaving
    // two out.
    ASSERT_EQ(ref().read(vaultServiceProvider).size(), 3);
    show();
    fakes::runEventsUntil([&] { return ref().read(vaultInfoProvider).hasData(); });
    settle();
    EXPECT_EQ(page->accountHeader()->sublineText(), "1 item");
    // Only the prefix is checked, because this test does not choose the vault's identifier.
    EXPECT_TRUE(page->accountHeader()->tooltipText().startsWith("ID: "));
}

TEST_F(SettingsPageTest, TheLayoutChangesWithTheWindow) {
    show();
    EXPECT_FALSE(page->isMobileLayout());
    EXPECT_EQ(row(SettingsAction::replayTour), nullptr);
    // The page is already open, so this checks that it follows a resize and not just the width it
    // was built with.
    window()->resize(390, 800);
    fakes::runEventsUntil([&] { return row(SettingsAction::replayTour) != nullptr; });
    EXPECT_TRUE(page->isMobileLayout());
    click(row(SettingsAction::replayTour));
    fakes::runEventsUntil([&] { return ref().read(pendingQuickActionProvider).has_value(); });
    // The row does not run the tour itself. It leaves a request in the provider, and both seen
    // marks are stored as false so that the tours no longer count as watched.
    EXPECT_EQ(ref().read(pendingQuickActionProvider), std::optional<QString>("tour"));
    EXPECT_EQ(frame->prefs->store()->getBool("pref.tour_home_seen"), false);
    EXPECT_EQ(frame->prefs->store()->getBool("pref.tour_ai_seen"), false);
}

}  // namespace
