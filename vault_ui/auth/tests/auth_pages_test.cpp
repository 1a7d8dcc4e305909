// The pages' own behaviour where the core plays no part: the frame and the window mode, the
// intro, the set-up invitations and the unlock page's biometric paths on a device with a sensor
// (the sensor is scripted: this machine has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QScrollArea>
#include <QScrollBar>

#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/auth/recovery_dialog.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/tests/auth_test_support.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/l10n/app_localizations.h"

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
    // The page moves on once the intro is recorded on disk, off this thread.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !frame.navigation().steps.isEmpty(); }));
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

TEST(SetupChecklistRules, WhichStepsShowAndWhenAllIsSet) {
    using K = BrowserKind;
    const BiometricCapability on{true, true, true}, off{true, true, false};
    const QList<BrowserStatus> none;
    // Safari takes no manifest here, and a browser that is not installed is no step.
    const QList<BrowserStatus> open{{K::safari, true, false},
                                    {K::chrome, false, false},
                                    {K::firefox, true, false},
                                    {K::brave, true, true}};
    const QList<BrowserStatus> wired{{K::firefox, true, true}, {K::brave, true, true}};
    const struct {
        const char* what;
        std::optional<BiometricCapability> capability;
        std::optional<bool> launch;
        std::optional<QList<BrowserStatus>> browsers;
        bool ai;
        bool touchIdDone, extensionDone, allSet;
        QString names;
    } cases[] = {
        {"still loading", std::nullopt, std::nullopt, std::nullopt, false, false, false, false, ""},
        {"no browsers, launch unknown", on, std::nullopt, none, false, true, false, true, ""},
        {"launch known and off", on, false, none, true, true, false, false, ""},
        {"a browser without its manifest", on, true, open, false, true, false, false,
         "Firefox / Brave"},
        {"every browser wired, AI not counted", on, true, wired, false, true, true, true,
         "Firefox / Brave"},
        {"biometric not on", off, true, wired, true, false, true, false, "Firefox / Brave"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SetupChecklist list = setupChecklist(c.capability, c.launch, c.browsers, c.ai);
        EXPECT_EQ(list.touchIdDone, c.touchIdDone);
        EXPECT_EQ(list.extensionDone, c.extensionDone);
        EXPECT_EQ(list.allSet, c.allSet);
        EXPECT_EQ(list.browserNames(), c.names);
    }
}

// The first-run checklist over a scripted sensor, browsers and AI clients.
class SetupChecklistPage : public ::testing::Test {
protected:
    SetupChecklistPage()
        : frame({biometricServiceProvider.overrideWithValue(
                     std::static_pointer_cast<BiometricService>(bio)),
                 browserStatusesProvider.overrideWith(
                     [this](state::Ref) -> QCoro::Task<QList<BrowserStatus>> {
                         QList<BrowserStatus> copy = browsers;
                         co_return copy;
                     }),
                 aiConfiguredProvider.overrideWith([this](state::Ref) { return aiConfigured; })}) {}
    MacosSetupPage* open() {
        return showPage(frame, new MacosSetupPage(*frame.container, true, frame.window.get()));
    }
    QWidget* step(MacosSetupPage* page, const char* name) {
        return page->findChild<QWidget*>(QStringLiteral("setupStep:") + QLatin1String(name));
    }
    VeltoButton* action(MacosSetupPage* page, const char* name) {
        return page->findChild<VeltoButton*>(QStringLiteral("setupAction:") + QLatin1String(name));
    }

    std::shared_ptr<ScriptedBiometrics> bio = std::make_shared<ScriptedBiometrics>();
    QList<BrowserStatus> browsers;
    bool aiConfigured = false;
    fakes::FrameTestWindow frame;
};

TEST_F(SetupChecklistPage, EachStepShowsItsStateAndItsActionDoesIt) {
    bio->capabilityAnswer = {true, false, false};
    browsers = {{BrowserKind::firefox, true, false}};
    frame.container->set(launchAtLoginProvider, std::optional<bool>(false));
    auto* page = open();
    for (const char* name : {"touchId", "extension", "launchAtLogin", "ai"})
        EXPECT_TRUE(step(page, name)->isVisible()) << name;

    // Biometric: nothing enrolled asks for enrolment and enables nothing; enrolled, it turns on
    // and the step, read again, is done and offers no action.
    clickOn(action(page, "touchId"));
    EXPECT_EQ(bio->enableCalls, 0);
    bio->capabilityAnswer = {true, true, false};
    clickOn(action(page, "touchId"));
    EXPECT_EQ(bio->enableCalls, 1);
    bio->capabilityAnswer = {true, true, true};
    frame.container->invalidate(biometricCapabilityProvider);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->checklist().touchIdDone; }));
    EXPECT_FALSE(action(page, "touchId")->isVisible());

    // Launch at login flips its setting both ways.
    clickOn(action(page, "launchAtLogin"));
    EXPECT_EQ(frame.container->read(launchAtLoginProvider), std::optional<bool>(true));
    clickOn(action(page, "launchAtLogin"));
    EXPECT_EQ(frame.container->read(launchAtLoginProvider), std::optional<bool>(false));

    // A manifest put in place meanwhile shows once the statuses are read again.
    browsers = {{BrowserKind::firefox, true, true}};
    frame.container->invalidate(browserStatusesProvider);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->checklist().extensionDone; }));
    EXPECT_FALSE(action(page, "extension")->isVisible());

    // The AI assistant: its page, and back from it the step reads the clients again.
    clickOn(action(page, "ai"));
    EXPECT_EQ(frame.navigation().steps.last(), "push /settings/mcp");
    aiConfigured = true;
    page->hide();
    page->show();
    settle();
    EXPECT_TRUE(page->checklist().aiConfigured);
    EXPECT_FALSE(action(page, "ai")->isVisible());
}

TEST_F(SetupChecklistPage, UnknownStepsAreLeftOutAndTheVaultOpensWithEveryStepOpen) {
    bio->capabilityAnswer = {false, false, false};
    auto* page = open();
    EXPECT_FALSE(step(page, "extension")->isVisible()) << "no browser takes a manifest";
    EXPECT_FALSE(step(page, "launchAtLogin")->isVisible()) << "the host did not answer";
    EXPECT_TRUE(step(page, "touchId")->isVisible());
    clickOn(named<VeltoButton>(page, "setupEnterVault"));
    EXPECT_TRUE(frame.container->read(hasOnboardedProvider));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"go /"}));
}

// The settings form: its own bar back to the settings, no welcome header and no "Enter my
// vault", and "All set" exactly while every counted step is done.
TEST_F(SetupChecklistPage, TheSettingsFormShowsAllSetOnlyWhenEveryCountedStepIsDone) {
    bio->capabilityAnswer = {true, true, false};
    browsers = {{BrowserKind::firefox, true, true}};
    auto* page = showPage(frame, new MacosSetupPage(*frame.container, false, frame.window.get()));
    EXPECT_FALSE(page->firstRun());
    EXPECT_EQ(page->findChild<QWidget*>("setupEnterVault"), nullptr);
    auto* allSet = page->findChild<QWidget*>("setupAllSet");
    ASSERT_NE(allSet, nullptr);
    EXPECT_FALSE(allSet->isVisible()) << "biometric unlock is off";
    bio->capabilityAnswer = {true, true, true};
    frame.container->invalidate(biometricCapabilityProvider);
    // No AI client: the step reads "Optional" and does not hold "All set" back.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return allSet->isVisible(); }));
    frame.container->set(launchAtLoginProvider, std::optional<bool>(false));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !allSet->isVisible(); }));
    clickOn(named<QWidget>(page, "settingsBack"));
    EXPECT_EQ(frame.navigation().steps, (QStringList{"pop"}));
}

// A change of the window's language while the page is open builds its texts again in the new
// one, the steps' states kept.
TEST_F(SetupChecklistPage, FollowsTheWindowsLanguage) {
    bio->capabilityAnswer = {true, true, false};
    frame.container->set(launchAtLoginProvider, std::optional<bool>(true));
    auto* page = showPage(frame, new MacosSetupPage(*frame.container, false, frame.window.get()));
    const auto title = [&](const char* name) {
        return step(page, name)->findChild<VeltoLabel*>("setupStepTitle")->text();
    };
    EXPECT_EQ(title("touchId"), "Touch ID quick unlock");
    installAppLocalizations(frame.window.get(), AppLocale::zh);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return title("touchId") == "Touch ID 快速解锁"; }));
    EXPECT_EQ(title("launchAtLogin"), "登录时启动");
    EXPECT_TRUE(step(page, "touchId")->isVisible());
    EXPECT_EQ(action(page, "launchAtLogin")->label(), "关闭");
}

// The reset dialog shows its whole form in a window with room for it, in either language, and
// grows to show the refusal of an empty form instead of scrolling it out of view.
TEST(RecoveryDialog, TheWholeFormAndItsErrorStayInView) {
    for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
        SCOPED_TRACE(appLocaleCode(locale).toStdString());
        fakes::FrameTestWindow frame({}, {788, 760});
        installAppLocalizations(frame.window.get(), locale);
        frame.show();
        auto* dialog = RecoveryResetDialog::open(frame.window.get(), *frame.container);
        settle();
        auto* scroll = named<QWidget>(dialog, "recoveryDialog")->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const auto inView = [&](const char* name) {
            QWidget* w = named<QWidget>(dialog, name);
            const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            return w->isVisible() && scroll->viewport()->rect().contains(r);
        };
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(inView("recoveryEraseLink"));
        clickOn(named<QWidget>(dialog, "recoveryResetButton"));
        settle();
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(inView("recoveryError"));
        EXPECT_TRUE(inView("recoveryEraseLink"));
    }
}

// The kit card's recovery key on a narrow card: every line ends after a whole group, even where
// groups begin with a digit (after which a dash offers no break of its own).
TEST(EmergencyKitCard, TheKeyBreaksOnlyBetweenItsGroups) {
    const QString key = QStringLiteral("TQ-0GCG1-5D1TD-4AQY1-0FJMJ-17GE2");
    VeltoTextStyle style = VeltoText::rowTitle(VeltoColorScheme::light()).withWeight(600);
    style = style.withLetterSpacing(1.2);
    const QStringList groups = key.split(QLatin1Char('-'));
    const auto width = [&](const QString& text) {
        return VeltoTextBlock(kitGroupedText(text), style).naturalWidth();
    };
    // The widths of the key's tails that start at a group.
    QList<qreal> tails;
    for (qsizetype i = 0; i < groups.size(); ++i)
        tails << width(groups.mid(i).join(QLatin1Char('-')));
    const VeltoTextBlock block(kitGroupedText(key), style);
    for (qreal w = width(groups[1] + "-") + 1; w < block.naturalWidth(); w += 3) {
        const auto laid = block.layout(w);
        ASSERT_GE(laid.lineCount, 2) << w;
        EXPECT_TRUE(std::any_of(tails.begin(), tails.end(),
                                [&](qreal t) { return std::abs(t - laid.lastLineWidth) < 0.5; }))
            << "width " << w << ": the last line is " << laid.lastLineWidth;
    }
}
