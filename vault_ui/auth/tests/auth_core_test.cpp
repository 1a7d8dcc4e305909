// The onboarding and unlock pages over the real core: a new vault with its master password, the
// emergency kit with the real recovery key (saved 0600, in force once shown), unlock with
// wrong and right passwords, the recovery-key reset and the local erase.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "testing/real_core/core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "testing/ui/typing_probe.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/recovery_dialog.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/tests/auth_test_support.h"
#include "vault_ui/auth/unlock_page.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using services_test::kMasterPassword;

namespace {

const QString kResetPassword = QStringLiteral("Another-Long-Passphrase-7");

class AuthThroughCore : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        auto prefs = std::make_shared<PreferencesService>(KeyValueStore::open(_prefsDir.path()),
                                                          [] { return QStringList{"en"}; });
        auto usage = std::make_shared<UsageStatsService>(KeyValueStore::open(_prefsDir.path()),
                                                         platform::systemClock());
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(preferencesServiceProvider.overrideWithValue(prefs));
        frame = std::make_unique<fakes::FrameTestWindow>(std::move(overrides));
        frame->prefs = prefs;
        setFileSaveDialog(saveDialog);
    }
    void TearDown() override {
        setFileSaveDialog(nullptr);
        frame.reset();
        fakes::runEventsUntil([] { return false; }, 300ms);
    }
    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }
    void lock() { bridge_test::awaitTask(ref().notifier(authServiceProvider)->lock()); }
    bool coreUnlocked() { return awaitTask(vault::isUnlocked()); }
    template <class F>
    void until(F done) {
        fakes::runEventsUntil(done, 20s);
    }
    // Saves a kit through `page` and answers the file's text.
    QString saveKit(SaveEmergencyKitPage* page, const QString& path) {
        until([&] { return page->recoveryKeyText() != QStringLiteral("…"); });
        saveDialog->path = path;
        clickOn(named<VeltoButton>(page, "kitDownloadButton"));
        until([&] { return !page->isBusy(); });
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The core's answer to a reset with `key`: empty on success, else the error.
    QString resetWith(const QString& key, const QString& password) {
        try {
            awaitTask(vault::resetMasterPasswordWithRecoveryKey(key, password));
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    QTemporaryDir _prefsDir;
    QTemporaryDir files;
    std::shared_ptr<ChosenFile> saveDialog = std::make_shared<ChosenFile>();
    std::unique_ptr<fakes::FrameTestWindow> frame;
};

}  // namespace

TEST_F(AuthThroughCore, ANewVaultGetsAKitThatHoldsItsRealRecoveryKey) {
    account().resetLocalData();
    auto* page = showPage(*frame, new CreateMasterPasswordPage(ref(), window()));
    // A short password and a weak one are refused before anything is created.
    typeInto(page->passwordField(), "short");
    clickOn(named<VeltoButton>(page, "createVaultButton"));
    EXPECT_EQ(page->error(), "Master password must be at least 12 characters");
    typeInto(page->passwordField(), "aaaaaaaaaaaaaa");
    typeInto(page->confirmField(), "aaaaaaaaaaaaaa");
    clickOn(named<VeltoButton>(page, "createVaultButton"));
    until([&] { return page->error().has_value(); });
    EXPECT_TRUE(page->error()->startsWith("Master password is too weak"))
        << page->error()->toStdString();
    EXPECT_EQ(topOverlay(window()), nullptr);

    typeInto(page->passwordField(), kMasterPassword);
    typeInto(page->confirmField(), kMasterPassword);
    typeInto(page->hintField(), "  the staple one  ");
    clickOn(named<VeltoButton>(page, "createVaultButton"));
    until([&] { return topOverlay(window()) != nullptr; });
    EXPECT_EQ(named<VeltoLabel>(topOverlay(window()), "confirmTitle")->text(),
              "Your master password stays with you");
    clickOn(named<VeltoButton>(topOverlay(window()), "confirmButton"));
    until([&] { return !frame->navigation().steps.isEmpty(); });
    EXPECT_EQ(frame->navigation().steps, (QStringList{"go /welcome/kit"}));
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    EXPECT_TRUE(ref().read(hasVaultProvider));
    EXPECT_TRUE(ref().read(hasAccountProvider));
    EXPECT_TRUE(coreUnlocked());
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::optional<QString>("the staple one"));
    delete page;

    auto* kit = showPage(*frame, new SaveEmergencyKitPage(ref(), window()));
    const QString path = files.filePath("kit.html");
    const QString html = saveKit(kit, path);
    const QString key = kit->recoveryKeyText();
    ASSERT_TRUE(key.startsWith("TQ-")) << key.toStdString();
    EXPECT_TRUE(html.contains(key)) << "the kit does not carry the key shown";
    EXPECT_EQ(saveDialog->suggestedName, "Tessaro-Emergency-Kit.html");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(kit->isSaved());
    EXPECT_EQ(named<VeltoButton>(kit, "kitContinueButton")->label(), "Continue");
    clickOn(named<VeltoButton>(kit, "kitContinueButton"));
    EXPECT_TRUE(ref().read(hasOnboardedProvider));
    EXPECT_EQ(frame->navigation().steps.last(), "go /");

    // The key in the file resets the master password.
    lock();
    EXPECT_EQ(resetWith(key, kResetPassword), "");
    awaitTask(vault::unlock(kResetPassword));
    EXPECT_TRUE(coreUnlocked());
}

// However the user leaves the kit page (after saving the kit, twice; after copying the key off
// the screen; with "Skip for now"; by the back button), the key the page showed resets the
// master password, and a second visit shows that same key instead of replacing it.
TEST_F(AuthThroughCore, TheKeyShownIsInForceHoweverThePageIsLeft) {
    enum class Leave { savedTwice, copied, skipped, back };
    for (const Leave way : {Leave::savedTwice, Leave::copied, Leave::skipped, Leave::back}) {
        SCOPED_TRACE(static_cast<int>(way));
        ref().set(onboardingRecoveryKeyProvider, std::optional<QString>());
        auto* kit = showPage(*frame, new SaveEmergencyKitPage(ref(), window()));
        until([&] { return kit->recoveryKeyText() != QStringLiteral("…"); });
        const QString key = kit->recoveryKeyText();
        ASSERT_TRUE(key.startsWith("TQ-")) << key.toStdString();
        switch (way) {
            case Leave::savedTwice:
                for (const char* name : {"one.html", "two.html"}) {
                    const QString html = saveKit(kit, files.filePath(name));
                    EXPECT_TRUE(html.contains(key)) << name;
                    EXPECT_TRUE(kit->isSaved()) << name;
                }
                clickOn(named<VeltoButton>(kit, "kitContinueButton"));
                break;
            case Leave::copied:
                // What the user takes off the screen is the card's text without its break hints.
                EXPECT_EQ(named<VeltoLabel>(kit, "kitRecoveryKey")->text().remove(QChar(0x200B)),
                          key);
                clickOn(named<VeltoButton>(kit, "kitContinueButton"));
                break;
            case Leave::skipped:
                EXPECT_EQ(named<VeltoButton>(kit, "kitContinueButton")->label(), "Skip for now");
                clickOn(named<VeltoButton>(kit, "kitContinueButton"));
                break;
            case Leave::back: {
                delete kit;
                kit = nullptr;
                // Back and forth: the same key again, nothing replaced.
                auto* again = showPage(*frame, new SaveEmergencyKitPage(ref(), window()));
                until([&] { return again->recoveryKeyText() != QStringLiteral("…"); });
                EXPECT_EQ(again->recoveryKeyText(), key);
                delete again;
                break;
            }
        }
        delete kit;
        lock();
        EXPECT_EQ(resetWith(key, kResetPassword), "") << "the key shown does not reset";
        awaitTask(vault::unlock(kResetPassword));
        awaitTask(vault::changeMasterPassword(kResetPassword, kMasterPassword));
        awaitTask(vault::unlock(kMasterPassword));
    }
}

TEST_F(AuthThroughCore, WrongPasswordsNeverUnlockNorLockTheUserOut) {
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    // The field, and the logo above it, stay where they are while the error and the reset
    // link come.
    const auto fieldTop = [&] { return page->passwordField()->mapTo(window(), QPoint(0, 0)).y(); };
    const int restingTop = fieldTop();
    clickOn(named<QWidget>(page, "unlockButton"));
    EXPECT_EQ(page->error(), "Please enter your master password");
    EXPECT_EQ(fieldTop(), restingTop);
    EXPECT_EQ(page->failures(), 0);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        typeInto(page->passwordField(), QStringLiteral("wrong guess %1").arg(attempt));
        QTest::keyClick(page->passwordField()->editor(), Qt::Key_Return);
        until([&] { return page->failures() == attempt; });
        EXPECT_EQ(page->error(), "That master password is incorrect. Please try again.");
        EXPECT_EQ(named<QWidget>(page, "unlockResetLink")->isVisible(), attempt >= 2);
        EXPECT_EQ(fieldTop(), restingTop) << attempt;
        // The typed text stays.
        EXPECT_EQ(page->passwordField()->text(), QStringLiteral("wrong guess %1").arg(attempt));
    }
    EXPECT_FALSE(ref().read(isUnlockedProvider));
    EXPECT_FALSE(coreUnlocked());
    EXPECT_TRUE(frame->navigation().steps.isEmpty());

    typeInto(page->passwordField(), kMasterPassword);
    clickOn(named<QWidget>(page, "unlockButton"));
    until([&] { return !frame->navigation().steps.isEmpty(); });
    EXPECT_EQ(frame->navigation().steps, (QStringList{"go /"}));
    EXPECT_TRUE(coreUnlocked());
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    EXPECT_TRUE(ref().read(unlockedWithMasterPasswordProvider));
    until([&] { return frame->prefs->masterUnlockCount() == 1; });
    EXPECT_TRUE(frame->prefs->lastMasterPasswordAt().has_value());
}

TEST_F(AuthThroughCore, TheHintShowsAfterAFailureAndGoesOnTheNextKeystroke) {
    awaitTask(vault::setMasterPasswordHint(std::optional<QString>("the staple one")));
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    until([&] { return true; });
    EXPECT_FALSE(page->hintShown());
    typeInto(page->passwordField(), "nope nope nope");
    QTest::keyClick(page->passwordField()->editor(), Qt::Key_Return);
    until([&] { return page->failures() == 1; });
    EXPECT_TRUE(page->hintShown());
    EXPECT_EQ(named<VeltoLabel>(page, "unlockHintText")->text(), "the staple one");
    QTest::keyClicks(page->passwordField()->editor(), "x");
    settle();
    EXPECT_FALSE(page->hintShown());
}

TEST_F(AuthThroughCore, AWrongRecoveryKeyStaysInTheDialogAndTheRightOneResets) {
    const QString key = awaitTask(vault::setupRecoveryKey());
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    for (int i = 0; i < 2; ++i) {
        typeInto(page->passwordField(), "wrong password");
        QTest::keyClick(page->passwordField()->editor(), Qt::Key_Return);
        until([&] { return page->failures() == i + 1; });
    }
    clickOn(named<QWidget>(page, "unlockResetLink"));
    auto* dialog = qobject_cast<RecoveryResetDialog*>(topOverlay(window()));
    ASSERT_NE(dialog, nullptr);
    // Every field takes real typing. Too short: refused before the core is asked.
    typeInto(dialog->keyField(), key);
    typeInto(dialog->newPasswordField(), "short");
    typeInto(dialog->confirmField(), "other");
    EXPECT_EQ(dialog->keyField()->text(), key);
    EXPECT_EQ(dialog->confirmField()->text(), "other");
    clickOn(named<VeltoButton>(dialog, "recoveryResetButton"));
    EXPECT_EQ(dialog->error(), "New master password must be at least 12 characters");
    // A wrong key: the core refuses, the dialog stays with the fields as typed.
    typeInto(dialog->keyField(), "TQ-AAAAA-AAAAA-AAAAA-AAAAA-AAAAA");
    typeInto(dialog->newPasswordField(), kResetPassword);
    typeInto(dialog->confirmField(), kResetPassword);
    clickOn(named<VeltoButton>(dialog, "recoveryResetButton"));
    until([&] { return dialog->error().has_value() && !dialog->isBusy(); });
    EXPECT_EQ(topOverlay(window()), dialog);
    EXPECT_EQ(dialog->newPasswordField()->text(), kResetPassword);
    // The right key: closed, the page starts afresh, the vault stays locked.
    typeInto(dialog->keyField(), key.toLower());
    QTest::keyClick(dialog->confirmField()->editor(), Qt::Key_Return);
    until([&] { return topOverlay(window()) == nullptr; });
    settle();
    EXPECT_EQ(page->failures(), 0);
    EXPECT_FALSE(page->error().has_value());
    EXPECT_TRUE(page->passwordField()->text().isEmpty());
    EXPECT_FALSE(named<QWidget>(page, "unlockResetLink")->isVisible());
    EXPECT_FALSE(coreUnlocked());
    typeInto(page->passwordField(), kResetPassword);
    QTest::keyClick(page->passwordField()->editor(), Qt::Key_Return);
    // The page moves on once the core's answer has come back to it, a moment after the core
    // is open.
    until([&] { return coreUnlocked() && !frame->navigation().steps.isEmpty(); });
    settle();
    EXPECT_EQ(frame->navigation().steps, (QStringList{"go /"}));
}

TEST_F(AuthThroughCore, EraseClearsTheFlagsKeepsThePreferencesAndLandsOnWelcome) {
    bridge_test::awaitTask(frame->prefs->setIntroSeen());
    ref().set(hasAccountProvider, true);
    ref().set(hasVaultProvider, true);
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    auto* dialog = RecoveryResetDialog::open(page, ref());
    auto result = dialog->result();
    clickOn(named<QWidget>(dialog, "recoveryEraseLink"));
    // Not confirmed: nothing happens.
    clickOn(named<VeltoButton>(topOverlay(window()), "cancelButton"));
    EXPECT_TRUE(ref().read(hasAccountProvider));
    EXPECT_EQ(topOverlay(window()), dialog);
    clickOn(named<QWidget>(dialog, "recoveryEraseLink"));
    EXPECT_EQ(named<VeltoLabel>(topOverlay(window()), "confirmTitle")->text(), "Erase local data?");
    clickOn(named<VeltoButton>(topOverlay(window()), "confirmButton"));
    const std::optional<QVariant> answer = bridge_test::awaitTask(result);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->toString(), "erased");
    EXPECT_FALSE(ref().read(hasAccountProvider));
    EXPECT_FALSE(ref().read(hasVaultProvider));
    EXPECT_FALSE(ref().read(isUnlockedProvider));
    EXPECT_FALSE(awaitTask(vault::accountExists()));
    EXPECT_TRUE(frame->prefs->introSeen());
}

TEST_F(AuthThroughCore, TheUnlockPageLandsOnWelcomeAfterAnErase) {
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    auto shown = page->showRecoveryDialog();
    settle();
    clickOn(named<QWidget>(topOverlay(window()), "recoveryEraseLink"));
    clickOn(named<VeltoButton>(topOverlay(window()), "confirmButton"));
    bridge_test::awaitTask(shown);
    EXPECT_EQ(frame->navigation().steps, (QStringList{"go /welcome"}));
    EXPECT_FALSE(awaitTask(vault::accountExists()));
}

TEST_F(AuthThroughCore, TheRestorePageShowsTheFingerprintAndErases) {
    const auto fingerprint = awaitTask(vaults::accountFingerprint());
    ASSERT_TRUE(fingerprint.has_value());
    lock();
    auto* page = showPage(*frame, new RestoreAccountPage(ref(), window()));
    until([&] { return page->fingerprint().has_value(); });
    EXPECT_EQ(page->fingerprint(), *fingerprint);
    clickOn(named<VeltoButton>(page, "restoreCreateButton"));
    EXPECT_EQ(frame->navigation().steps, (QStringList{"push /welcome/create"}));
    clickOn(named<VeltoTextLink>(page, "restoreEraseLink"));
    clickOn(named<VeltoButton>(topOverlay(window()), "confirmButton"));
    until([&] { return frame->navigation().steps.size() == 2; });
    EXPECT_EQ(frame->navigation().steps.last(), "go /welcome");
    EXPECT_FALSE(ref().read(hasAccountProvider));
}

// Every text field of the first run and of the lock screen takes real typing: the master
// password and hint of a new vault, the unlock field, and all three fields of the recovery
// dialog (which once showed focus and took no text).
TEST_F(AuthThroughCore, EveryFieldOfTheFirstRunAndTheLockScreenTakesTyping) {
    auto* create = showPage(*frame, new CreateMasterPasswordPage(ref(), window()));
    EXPECT_EQ(fakes::fieldsRefusingTyping(create), QStringList{});
    delete create;
    lock();
    auto* page = showPage(*frame, new UnlockPage(ref(), window()));
    EXPECT_EQ(fakes::fieldsRefusingTyping(page), QStringList{});
    for (int i = 0; i < 2; ++i) {
        typeInto(page->passwordField(), "wrong password");
        QTest::keyClick(page->passwordField()->editor(), Qt::Key_Return);
        until([&] { return page->failures() == i + 1; });
    }
    clickOn(named<QWidget>(page, "unlockResetLink"));
    auto* dialog = qobject_cast<RecoveryResetDialog*>(topOverlay(window()));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fakes::fieldsRefusingTyping(dialog), QStringList{})
        << "a field of the recovery dialog takes no typing";
    EXPECT_EQ(dialog->keyField()->text(), "");
}
