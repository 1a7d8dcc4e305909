// The pages' own behaviour where the core plays no part: the frame and the window mode, the
// intro, the set-up invitations and the unlock page's biometric paths on a device with a sensor
// (the sensor is scripted: this machine has none).
#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/tests/auth_test_support.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;

namespace {

QStringList modesSent(fakes::FrameTestWindow& frame) {
    QStringList modes;
    for (const auto& call : frame.host->callsTo("local.tessaro.window", "setMode"))
        modes << call.args.toMap().value("mode").toString();
    return modes;
}

}  // namespace

TEST(AuthFrame, WindowModeIsSentOnlyWhenTheWindowMustShrink) {
    fakes::FrameTestWindow frame;
    frame.host->answer("local.tessaro.window", "setMode", QVariant());
    AuthWindowMode::leaveTall(*frame.container, true);
    settle();
    EXPECT_TRUE(modesSent(frame).isEmpty());
    AuthWindowMode::leaveTall(*frame.container, false);
    AuthWindowMode::enterTall(*frame.container);
    settle();
    EXPECT_EQ(modesSent(frame), (QStringList{"auth", "vault"}));
    // Without the host's channel nothing is reported.
    fakes::FrameTestWindow bare;
    AuthWindowMode::enterTall(*bare.container);
    settle();
}

TEST(AuthFrame, OnlyTheWelcomeStepsHaveABackButtonAndItPops) {
    fakes::FrameTestWindow frame;
    auto* welcome = showPage(frame, new WelcomePage(*frame.container, frame.window.get()));
    EXPECT_EQ(named<QWidget>(welcome, "authBackButton"), nullptr);
    clickOn(named<VeltoButton>(welcome, "welcomeCreateButton"));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"push /welcome/create"}));
    delete welcome;
    auto* biometric =
        showPage(frame, new EnableBiometricPage(*frame.container, frame.window.get()));
    auto* back = named<AuthPaintedButton>(biometric, "authBackButton");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->accessibleName(), "Back");
    clickOn(back);
    EXPECT_EQ(frame.navigation().steps.last(), "pop");
}

TEST(IntroPage, SkipIsGoneOnTheLastSlideAndLeavingRecordsTheIntro) {
    fakes::FrameTestWindow frame;
    frame.container->set(introSeenProvider, false);
    auto* intro = showPage(frame, new IntroPage(*frame.container, frame.window.get()));
    auto* button = named<VeltoButton>(intro, "introNextButton");
    auto* skip = named<VeltoTextLink>(intro, "introSkip");
    EXPECT_EQ(button->label(), "Next");
    EXPECT_TRUE(skip->isInteractive());
    EXPECT_TRUE(intro->hero(0)->isActive());
    for (int i = 0; i < 3; ++i)
        clickOn(button);
    EXPECT_EQ(intro->currentIndex(), 3);
    EXPECT_EQ(button->label(), "Get started");
    EXPECT_FALSE(skip->isInteractive());
    // Only the current slide animates.
    EXPECT_TRUE(intro->hero(3)->isActive());
    EXPECT_FALSE(intro->hero(0)->isActive());
    // Back from the last slide brings Skip and Next back.
    intro->setCurrentIndex(2);
    EXPECT_EQ(button->label(), "Next");
    EXPECT_TRUE(skip->isInteractive());
    EXPECT_TRUE(frame.navigation().steps.isEmpty());
    clickOn(skip);
    fakes::settle(10);
    EXPECT_TRUE(frame.prefs->introSeen());
    EXPECT_TRUE(frame.container->read(introSeenProvider));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"go /welcome"}));
}

// ---- biometrics on a device with a sensor

class WithSensor : public ::testing::Test {
protected:
    WithSensor()
        : frame({biometricServiceProvider.overrideWithValue(
              std::static_pointer_cast<BiometricService>(bio))}) {
        UnlockPage::resetAutomaticBiometricForTests();
    }
    UnlockPage* openUnlock() {
        auto* page = new UnlockPage(*frame.container, frame.window.get());
        return showPage(frame, page);
    }
    std::shared_ptr<ScriptedBiometrics> bio = std::make_shared<ScriptedBiometrics>();
    fakes::FrameTestWindow frame;
};

TEST_F(WithSensor, TheAutomaticPromptRunsOncePerRunAfterAQuarterSecond) {
    bio->unlockAnswer = BiometricUnlockResult::success;
    auto* page = openUnlock();
    frame.clock->advance(249ms);
    settle();
    EXPECT_EQ(bio->unlockCalls, 0);
    frame.clock->advance(1ms);
    settle();
    EXPECT_EQ(bio->unlockCalls, 1);
    EXPECT_TRUE(frame.container->read(isUnlockedProvider));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"go /"}));
    // A biometric unlock is not a master-password one: neither the time nor the count move.
    EXPECT_FALSE(frame.container->read(unlockedWithMasterPasswordProvider));
    EXPECT_EQ(frame.prefs->masterUnlockCount(), 0);
    delete page;
    // After the next lock: no second automatic prompt, the field has the focus.
    frame.container->set(isUnlockedProvider, false);
    auto* again = openUnlock();
    frame.clock->advance(1s);
    settle();
    EXPECT_EQ(bio->unlockCalls, 1);
    EXPECT_TRUE(again->passwordField()->editor()->hasFocus());
}

TEST_F(WithSensor, TypingFirstSkipsTheAutomaticPrompt) {
    auto* page = openUnlock();
    typeInto(page->passwordField(), "a");
    frame.clock->advance(300ms);
    settle();
    EXPECT_EQ(bio->unlockCalls, 0);
}

TEST_F(WithSensor, EachBiometricOutcomeHasItsMessage) {
    const struct {
        BiometricUnlockResult result;
        std::optional<QString> error;
    } cases[] = {
        {BiometricUnlockResult::canceled, std::nullopt},
        {BiometricUnlockResult::invalidated,
         "Touch ID was reset (due to a system or app update) — unlock with your master password, "
         "then re-enable it in Settings."},
        {BiometricUnlockResult::failed,
         "Biometric unlock failed — please use your master password"},
    };
    for (const auto& c : cases) {
        bio->unlockAnswer = c.result;
        auto* page = openUnlock();
        frame.clock->advance(1s);
        settle();
        clickOn(named<QWidget>(page, "touchIdButton"));
        EXPECT_EQ(page->error(), c.error);
        EXPECT_TRUE(page->passwordField()->editor()->hasFocus());
        EXPECT_FALSE(frame.container->read(isUnlockedProvider));
        EXPECT_EQ(page->failures(), 0) << "a biometric failure is not a password failure";
        delete page;
    }
}

TEST_F(WithSensor, TheReentryDueHidesTouchIdAndExplainsWhy) {
    frame.container->set(masterPasswordIntervalProvider, MasterPasswordInterval::twoWeeks);
    const QDateTime now = frame.clock->now();
    // Exactly 14 days ago is due; 1 ms later is not.
    bridge_test::awaitTask(frame.prefs->setLastMasterPasswordAt(now.addDays(-14)));
    auto* due = openUnlock();
    frame.clock->advance(1s);
    settle();
    EXPECT_TRUE(due->masterPasswordDue());
    EXPECT_EQ(named<QWidget>(due, "touchIdButton"), nullptr);
    ASSERT_NE(named<QWidget>(due, "unlockDueNote"), nullptr);
    EXPECT_EQ(bio->unlockCalls, 0);
    delete due;
    bridge_test::awaitTask(
        frame.prefs->setLastMasterPasswordAt(frame.clock->now().addDays(-14).addMSecs(1)));
    auto* notDue = openUnlock();
    settle();
    EXPECT_FALSE(notDue->masterPasswordDue());
    EXPECT_NE(named<QWidget>(notDue, "touchIdButton"), nullptr);
}

TEST_F(WithSensor, EnablingNeedsAnEnrolledFingerAndEndsAtTheChecklist) {
    bio->capabilityAnswer = {true, false, false};
    auto* page = showPage(frame, new EnableBiometricPage(*frame.container, frame.window.get()));
    clickOn(named<VeltoButton>(page, "biometricEnableButton"));
    EXPECT_EQ(bio->enableCalls, 0);
    EXPECT_TRUE(frame.navigation().steps.isEmpty());
    bio->capabilityAnswer = {true, true, false};
    bio->enableAnswer = false;
    clickOn(named<VeltoButton>(page, "biometricEnableButton"));
    EXPECT_EQ(bio->enableCalls, 1);
    EXPECT_TRUE(frame.navigation().steps.isEmpty());
    bio->enableAnswer = true;
    clickOn(named<VeltoButton>(page, "biometricEnableButton"));
    EXPECT_TRUE(frame.container->read(hasOnboardedProvider));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"go /welcome/macos-setup"}));
}
