// The guide dialog and the two nudges: notification permission (granted, declined, refused
// before) and the biometric offer (its conditions, the 14 days, "Don't ask again", enabling).
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/nudges.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;

namespace {

// Runs the guide dialog, the notification request and the biometric offer in a test window, with a
// fake clock, notifier and biometric service over a real preferences store in a temporary folder.
// A test starts the task, lets the dialog appear, presses a button found by its object name and
// then awaits the answer; awaiting before the press would wait for an answer that nobody gives.
// The notifier moves the same clock that the container hands to the code under test, so hours and
// days pass without real waiting. The biometric fixture builds on the general one and starts from
// a state in which the offer is due.
class FakeNotifier final : public ReminderNotifier {
public:
    bool available = true;
    bool permitted = false;
    bool grantOnAsk = false;
    // How long the prompt stays open in fake-clock time; a test sets it to tell a quick refusal
    // from a slow one.
    std::chrono::milliseconds askTakes{0};
    // Set by the fixture before use, since ensurePermission() dereferences it without a check.
    std::shared_ptr<FakeClock> clock;
    int asks = 0;
    bool supported() const override { return available; }
    QCoro::Task<bool> hasPermission() override { co_return bool(permitted); }
    // Moves the clock before it answers, so a caller that reads the time before and after the
    // await sees askTakes as the length of the prompt.
    QCoro::Task<bool> ensurePermission() override {
        ++asks;
        clock->advance(askTakes);  // the system's prompt took this long
        permitted = grantOnAsk;
        co_return bool(permitted);
    }
};

// The container is built on first use, so a test can still exchange a service before then.
class NudgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store starts in an empty folder, so no dismissal or unlock count carries over from
        // another test.
        prefs = std::make_shared<PreferencesService>(KeyValueStore::open(dir.path()));
        notifier->clock = clock;
        // Counts the calls instead of opening a settings window. The lambda captures this fixture,
        // so TearDown() must take it out before the object dies.
        setNotificationSettingsOpener([this] { ++settingsOpened; });
    }
    void TearDown() override { setNotificationSettingsOpener({}); }

    // Declared before prefs and ref, so it is destroyed after them and the folder outlasts the
    // members that use it.
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeBiometrics> bio = std::make_shared<FakeBiometrics>();
    int settingsOpened = 0;
    std::unique_ptr<state::ProviderContainer> ref;

    // The overrides take the pointers as they are at the first call. After assigning a new prefs,
    // reset ref, or the container goes on handing out the old one.
    state::ProviderContainer& container() {
        if (!ref) {
            ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
                clockProvider.overrideWithValue(std::shared_ptr<platform::Clock>(clock)),
                preferencesServiceProvider.overrideWithValue(prefs),
                reminderNotifierProvider.overrideWithValue(
                    std::shared_ptr<ReminderNotifier>(notifier)),
                biometricServiceProvider.overrideWithValue(std::shared_ptr<BiometricService>(bio)),
            });
        }
        return *ref;
    }
    // A missing button ends this helper through ASSERT_NE, not the calling test, which goes on
    // with its next line.
    void press(UiWindow& w, const char* name) {
        auto* b = w.find<QWidget>(name);
        ASSERT_NE(b, nullptr) << name;
        click(b);
    }
};

}  // namespace

// Covers the three results: true for the primary button, false for the foot link, no value for a
// click outside the card.
TEST_F(NudgeTest, TheGuideDialogAnswersTrueFalseOrNothing) {
    UiWindow w;
    int footRan = 0;
    auto yes = showGuideDialog(w.get(), "Line one\nLine two", "Later", "Turn on", new BiometricMock,
                               "Title", GuideFootLink{"Don't ask again", [&] { ++footRan; }});
    settle();
    EXPECT_EQ(w.find<VeltoLabel>("guideMessage")->text(), "Line one\nLine two");
    QWidget* card = w.find<QWidget>("guideDialog");
    EXPECT_GE(card->width(), 280);
    EXPECT_LE(card->width(), 340);
    // This dialog has a foot link too, so the later count of 1 also shows that the primary button
    // does not run its callback.
    press(w, "guidePrimary");
    EXPECT_EQ(awaitTask(yes), true);

    auto foot = showGuideDialog(w.get(), "m", "Later", "Turn on", new BiometricMock, "Title",
                                GuideFootLink{"Don't ask again", [&] { ++footRan; }});
    settle();
    press(w, "guideFootLink");
    EXPECT_EQ(awaitTask(foot), false);
    EXPECT_EQ(footRan, 1);

    auto outside = showGuideDialog(w.get(), "m", "Later", "Turn on", new BiometricMock, "Title");
    settle();
    EXPECT_EQ(w.find<QWidget>("guideFootLink"), nullptr);
    // A point near the overlay's corner, away from the card.
    QTest::mouseClick(w.topOverlay(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(awaitTask(outside), std::nullopt);
}

TEST_F(NudgeTest, NotificationsAlreadyAllowedOrUnavailableNeedNoDialog) {
    UiWindow w;
    notifier->permitted = true;
    // Set first to show that a granted permission is looked at before the stored dismissal.
    awaitTask(prefs->setNotifyNudgeDismissed(true));  // no effect once allowed
    EXPECT_TRUE(awaitTask(ensureNotificationPermission(w.get(), container())));
    notifier->permitted = false;
    // Without notification support the answer is true even though permitted is false and the
    // dismissal is still stored.
    notifier->available = false;
    EXPECT_TRUE(awaitTask(ensureNotificationPermission(w.get(), container())));
    EXPECT_EQ(w.topOverlay(), nullptr);
}

TEST_F(NudgeTest, NotNowSilencesAutomaticAsksButNotTheUsersOwn) {
    UiWindow w(AppLocale::zh);
    auto first = ensureNotificationPermission(w.get(), container());
    settle();
    EXPECT_EQ(w.find<VeltoLabel>("guideTitle")->text(), "开启到期提醒");
    EXPECT_EQ(w.find<VeltoButton>("guideSecondary")->label(), "暂不");
    press(w, "guideSecondary");
    EXPECT_FALSE(awaitTask(first));
    // Declining in the dialog is what stores the dismissal; the next automatic call answers false
    // from it without showing anything.
    EXPECT_TRUE(prefs->notifyNudgeDismissed());

    EXPECT_FALSE(awaitTask(ensureNotificationPermission(w.get(), container())));
    EXPECT_EQ(w.topOverlay(), nullptr);

    notifier->grantOnAsk = true;
    notifier->askTakes = 3s;
    // The last argument marks a request the user made, which passes over the stored dismissal.
    // Being granted then clears it.
    auto mine = ensureNotificationPermission(w.get(), container(), true);
    settle();
    press(w, "guidePrimary");
    EXPECT_TRUE(awaitTask(mine));
    EXPECT_FALSE(prefs->notifyNudgeDismissed());
    // One ask in three calls: neither the declined dialog nor the silenced call reached the
    // notifier.
    EXPECT_EQ(notifier->asks, 1);
    EXPECT_EQ(settingsOpened, 0);
}

// A refusal after 100 ms is taken as one the system gave without asking, so the settings are
// opened; one after 5 s counts as the user's own no.
TEST_F(NudgeTest, AnInstantRefusalOpensTheSettingsASlowOneDoesNot) {
    UiWindow w;
    notifier->askTakes = 100ms;
    auto instant = ensureNotificationPermission(w.get(), container());
    settle();
    press(w, "guidePrimary");
    EXPECT_FALSE(awaitTask(instant));
    EXPECT_EQ(settingsOpened, 1);

    notifier->askTakes = 5s;  // the user saw the prompt and said no
    // Again an automatic call. That its dialog appears shows that a refusal at the system's prompt
    // does not store the dismissal.
    auto slow = ensureNotificationPermission(w.get(), container());
    settle();
    press(w, "guidePrimary");
    EXPECT_FALSE(awaitTask(slow));
    EXPECT_EQ(settingsOpened, 1);
}

namespace {

class BiometricNudgeTest : public NudgeTest {
protected:
    // The base runs first, because the unlock counts need prefs and the container needs the fakes.
    void SetUp() override {
        NudgeTest::SetUp();
        // Present and enrolled but not turned on yet, the one combination in these tests that
        // leads to an offer.
        bio->capabilityValue = {true, true, false};
        for (int i = 0; i < 3; ++i)
            awaitTask(prefs->bumpMasterUnlockCount());
        container().set(isUnlockedProvider, true);
    }
    // A master-password unlock as the unlock page reports it, then the offer.
    QCoro::Task<void> unlockAndOffer(UiWindow& w) {
        // Set anew for each unlock, because the offer uses the flag up.
        container().set(unlockedWithMasterPasswordProvider, true);
        // Not awaited here: with a dialog open the task ends only after an answer. This is a plain
        // function that hands the running task back, so the caller presses a button first and
        // awaits afterwards.
        auto task = maybeNudgeBiometric(w.get(), container());
        // The offer is shown once its time is on disk; preferences are written off this thread.
        (void)QTest::qWaitFor([&] { return task.isReady() || w.topOverlay() != nullptr; }, 5000);
        settle();
        return task;
    }
};

}  // namespace

TEST_F(BiometricNudgeTest, TheThirdUnlockOffersItAndTurnOnEnables) {
    UiWindow w;
    bio->enableAnswer = true;
    auto offer = unlockAndOffer(w);
    ASSERT_NE(w.topOverlay(), nullptr);
    EXPECT_FALSE(container().read(unlockedWithMasterPasswordProvider));
    // The time is stored when the offer appears, before any button is pressed, so the wait starts
    // whatever the answer is.
    EXPECT_EQ(prefs->biometricNudgeAt(), clock->nowMs());
    EXPECT_EQ(w.find<VeltoLabel>("guideTitle")->text(), "Unlock with Touch ID");
    press(w, "guidePrimary");
    awaitTask(offer);
    EXPECT_EQ(bio->enableCalls, 1);
    EXPECT_EQ(ToastHost::of(w.get())->current()->message(), "Touch ID unlock enabled");
}

TEST_F(BiometricNudgeTest, NotBeforeTheThirdUnlockNorWithoutBiometricsNorTwicePerUnlock) {
    UiWindow w;
    QTemporaryDir fresh;
    // The fixture's store already counts three unlocks, so an empty one is needed. Resetting ref
    // makes the next container() call pick it up, and the unlocked state has to be set again on
    // the new container.
    prefs = std::make_shared<PreferencesService>(KeyValueStore::open(fresh.path()));
    ref.reset();
    awaitTask(prefs->bumpMasterUnlockCount());
    awaitTask(prefs->bumpMasterUnlockCount());
    container().set(isUnlockedProvider, true);
    awaitTask(unlockAndOffer(w));  // the second unlock
    EXPECT_EQ(w.topOverlay(), nullptr);

    // The count is now three, so from here on the capability alone holds the offer back.
    awaitTask(prefs->bumpMasterUnlockCount());
    bio->capabilityValue = {false, false, false};
    awaitTask(unlockAndOffer(w));
    bio->capabilityValue = {true, false, false};  // nothing enrolled
    awaitTask(unlockAndOffer(w));
    bio->capabilityValue = {true, true, true};  // already on
    awaitTask(unlockAndOffer(w));
    EXPECT_EQ(w.topOverlay(), nullptr);

    // An unlock that did not use the master password never offers it.
    bio->capabilityValue = {true, true, false};
    // Called directly, without setting the master-password flag, which the unlocks before have
    // used up.
    awaitTask(maybeNudgeBiometric(w.get(), container()));
    EXPECT_EQ(w.topOverlay(), nullptr);
    // One query for the second unlock and three for the changed capabilities, so the query runs
    // even when the count is still too low.
    EXPECT_EQ(bio->capabilityCalls, 4);  // not for the unlock without the master password
}

TEST_F(BiometricNudgeTest, LaterWaitsFourteenDaysAndDontAskAgainIsForGood) {
    UiWindow w(AppLocale::zh);
    auto first = unlockAndOffer(w);
    press(w, "guideSecondary");  // "以后再说"
    awaitTask(first);
    // One minute short of the wait. This try must not restart it, since the offer comes back a
    // minute later, at exactly 14 days.
    clock->advance(std::chrono::hours(24 * 14) - 1min);
    awaitTask(unlockAndOffer(w));
    EXPECT_EQ(w.topOverlay(), nullptr);
    clock->advance(1min);
    auto again = unlockAndOffer(w);
    ASSERT_NE(w.topOverlay(), nullptr);
    press(w, "guideFootLink");
    awaitTask(again);
    settle();
    EXPECT_TRUE(prefs->biometricNudgeNever());
    // Far beyond 14 days, so only the stored refusal can keep the dialog away.
    clock->advance(std::chrono::hours(24 * 60));
    awaitTask(unlockAndOffer(w));
    EXPECT_EQ(w.topOverlay(), nullptr);
    EXPECT_EQ(bio->enableCalls, 0);
}

TEST_F(BiometricNudgeTest, AFailedEnableIsAWarningAndAFailedQueryOffersNothing) {
    UiWindow w;
    auto offer = unlockAndOffer(w);
    press(w, "guidePrimary");
    awaitTask(offer);
    EXPECT_EQ(ToastHost::of(w.get())->current()->message(), "Could not enable, please try again");
    EXPECT_EQ(ToastHost::of(w.get())->current()->options().tone, ToastTone::warning);

    // Past the 14 days, so the failing query is the one thing left that can stop the offer. The
    // await ends normally, so the failure does not reach the caller.
    clock->advance(std::chrono::hours(24 * 15));
    bio->capabilityFails = true;
    awaitTask(unlockAndOffer(w));
    EXPECT_EQ(w.topOverlay(), nullptr);
}

TEST(PermissionTest, CameraAndPhotosAreAlwaysAllowed) {
    EXPECT_TRUE(awaitTask(ensurePermission()));
}
