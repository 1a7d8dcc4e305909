// The master-password change through its dialog over the real core, on a vault of a thousand
// items with attachments: with and without new keys the old password stops working, the new one
// opens everything as it was, biometric unlock is off and the window locks; a wrong current
// password and every refusal of the form change nothing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "testing/real_core/core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "vault_core/common/core_error.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/change_master_password_dialog.h"
#include "vault_ui/settings/tests/settings_test_support.h"
#include "vault_ui/shell/detached.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using services_test::kMasterPassword;

namespace {

const QString kNewPassword = QStringLiteral("an entirely new passphrase 9");

// Every item of the vault, opened, with its attachments' bytes.
struct Snapshot {
    // Keyed by item id, so an item that came back under a new id after the change would make two
    // snapshots differ.
    std::map<std::string, core::items::ItemDetail> items;
    // Keyed by the attachment's own id, not by its item's.
    std::map<std::string, std::vector<uint8_t>> files;
    bool operator==(const Snapshot&) const = default;
};

class ChangePasswordThroughCore : public services_test::CoreTest {
protected:
    // The order matters: the base fixture has to provide the core before seed() can write to it,
    // and the frame is built over that same bridge, so what the dialog does to the vault can be
    // checked through account() and items().
    void SetUp() override {
        CoreTest::SetUp();
        seed(1000);
        // The language list is fixed to "en" because the tests compare English sentences.
        auto prefs = std::make_shared<PreferencesService>(KeyValueStore::open(_prefsDir.path()),
                                                          [] { return QStringList{"en"}; });
        auto usage = std::make_shared<UsageStatsService>(KeyValueStore::open(_prefsDir.path()),
                                                         platform::systemClock());
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(preferencesServiceProvider.overrideWithValue(prefs));
        // Passed as the base type the provider serves; the fixture keeps the same object, so a
        // test can script its answers and count its calls after the frame exists.
        overrides.push_back(biometricServiceProvider.overrideWithValue(
            std::shared_ptr<BiometricService>(biometrics)));
        frame = std::make_unique<fakes::FrameTestWindow>(std::move(overrides));
        // The base fixture opened the vault without the window's auth service, so the window's own
        // flag is set by hand; the tests later watch it fall when the window locks.
        ref().set(isUnlockedProvider, true);
        frame->show();
        // Taken last, with the vault still open and fully seeded: the state that a change of
        // password must preserve.
        before = snapshot();
    }
    void TearDown() override {
        frame.reset();
        // The condition never holds, so events run for the whole 200 ms and work still queued
        // after the frame is gone gets a chance to finish before the fixture's members are
        // destroyed.
        fakes::runEventsUntil([] { return false; }, 200ms);
    }
    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }

    // `n` logins, every tenth with an attachment, a few archived and one in the trash.
    void seed(int n) {
        // With n = 1000, the indexes 0, 97, … 970 give 11 archived logins and 0, 10, … 990 give
        // 100 with an attachment; 0 and 970 are both.
        std::vector<core::items::NewItem> batch;
        for (int i = 0; i < n; ++i) {
            core::items::NewItem item;
            item.input.title = "Site " + std::to_string(i);
            item.input.body = core::items::ItemBodyDto::login(
                {.username = "user" + std::to_string(i),
                 .password = "secret-" + std::to_string(i * 7919),
                 .urls = {{"https://site" + std::to_string(i) + ".example",
                           core::items::UrlMatchModeDto::baseDomain}},
                 .totp = std::nullopt,
                 .notes = "note " + std::to_string(i)});
            item.archived = i % 97 == 0;
            if (i % 10 == 0) {
                const std::string text = "attachment of item " + std::to_string(i);
                item.attachments.push_back({"scan-" + std::to_string(i) + ".txt", "text/plain",
                                            std::vector<uint8_t>(text.begin(), text.end())});
            }
            batch.push_back(std::move(item));
        }
        const auto made = items().writes().createItems(std::move(batch), std::nullopt);
        items().writes().deleteItem(made.back().id, std::nullopt);
    }
    // Needs an unlocked vault. The list gives summaries, so each item is opened for its detail and
    // each attachment is then read by the pair of item id and attachment id.
    Snapshot snapshot() {
        Snapshot s;
        for (const auto& summary :
             items().reads().listItems(core::items::VaultScope::active(), {})) {
            auto detail = items().reads().getItem(summary.id, std::nullopt);
            for (const auto& a : detail.attachments)
                s.files[a.id] =
                    items().attachments().readAttachment(summary.id, a.id, std::nullopt);
            // Moved in after the attachments are read, because the loop above still walks the
            // detail's own list.
            s.items.emplace(summary.id, std::move(detail));
        }
        return s;
    }
    // Whether `password` opens the vault (left locked again).
    bool opens(const QString& password) {
        try {
            account().unlock(password.toStdString());
        } catch (const core::CoreError& e) {
            // Another kind of error also returns false but fails the test, so a damaged vault
            // cannot pass for a refused password.
            EXPECT_EQ(e.kind(), core::CoreError::Kind::invalidCredentials);
            return false;
        }
        // The vault is still open here, and callers take a snapshot straight after. The tests try
        // the refused password first, while the vault is locked.
        return true;
    }

    ChangeMasterPasswordDialog* openDialog() {
        auto* dialog = ChangeMasterPasswordDialog::open(window(), ref());
        settle();
        return dialog;
    }
    void fill(ChangeMasterPasswordDialog* d, const QString& current, const QString& next,
              const QString& confirm) {
        d->currentField()->setText(current);
        d->newField()->setText(next);
        d->confirmField()->setText(confirm);
    }
    // Presses Change and waits for the dialog to close or to show an error.
    void change(ChangeMasterPasswordDialog* d) {
        // A successful change may delete the dialog while events run, so the wait goes through a
        // guarded pointer and tests it for null before asking it anything.
        QPointer<ChangeMasterPasswordDialog> guard(d);
        click(d->changeButton());
        // Ends when the dialog is gone or finished, when it is idle with an error, or when the key
        // report is up. Running out of the 120 s is not reported here; the caller's own
        // expectations have to catch it.
        fakes::runEventsUntil(
            [&] {
                return !guard || guard->isFinished() ||
                       (!guard->isBusy() && guard->errorText().has_value()) ||
                       named<QWidget>(window(), "keyChangeReport");
            },
            120s);
    }

    // Declared before the frame, hence destroyed after it: the folder under the preference stores
    // outlasts the window that uses them.
    QTemporaryDir _prefsDir;
    std::shared_ptr<ScriptedBiometrics> biometrics = std::make_shared<ScriptedBiometrics>();
    std::unique_ptr<fakes::FrameTestWindow> frame;
    Snapshot before;
};

TEST_F(ChangePasswordThroughCore, ANewPasswordOpensEverythingAndTheOldOneNothing) {
    biometrics->capabilityAnswer = {true, true, true};
    auto* dialog = openDialog();
    fill(dialog, kMasterPassword, kNewPassword, kNewPassword);
    QPointer<ChangeMasterPasswordDialog> guard(dialog);
    // The outer optional is empty until the dialog's task completes; the inner one is the dialog's
    // answer, which may itself be empty. That keeps "not finished yet" apart from "closed without
    // a value".
    std::optional<std::optional<QVariant>> result;
    // Started before the button is pressed, while the dialog surely exists. The lambda captures
    // nothing and takes parameters instead, because a coroutine keeps its parameters in its frame,
    // while captures would die with the temporary lambda.
    runDetached([](QPointer<ChangeMasterPasswordDialog> d,
                   std::optional<std::optional<QVariant>>* out) -> QCoro::Task<void> {
        auto waiting = d->result();
        *out = co_await waiting;
    }(guard, &result));
    change(dialog);
    // The dialog can be finished before the waiting coroutine has resumed, so its result gets a
    // wait of its own.
    fakes::runEventsUntil([&] { return result.has_value(); }, 60s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::optional<QVariant>(true));
    // No report without new keys; biometric unlock is off; the window locked.
    EXPECT_EQ(named<QWidget>(window(), "keyChangeReport"), nullptr);
    EXPECT_EQ(biometrics->disableCalls, 1);
    EXPECT_EQ(biometrics->verifyCalls, 1);
    // Two separate states: the window's flag here and the core's own lock below. Both must have
    // changed.
    EXPECT_FALSE(ref().read(isUnlockedProvider));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));

    EXPECT_FALSE(opens(kMasterPassword));
    // Fatal on failure, since the snapshot below can be read only from an open vault.
    ASSERT_TRUE(opens(kNewPassword));
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(ChangePasswordThroughCore, NewKeysReEncryptEverythingAndTheReportSaysWhatChanged) {
    // A recovery key in force: the new keys void it.
    account().setupRecoveryKey();
    auto* dialog = openDialog();
    fill(dialog, kMasterPassword, kNewPassword, kNewPassword);
    click(named<QWidget>(dialog, "changeRotateOption"));
    EXPECT_TRUE(dialog->rotateKeys());
    change(dialog);
    // change() also returns once the dialog has closed, which may come before the report is shown,
    // so the report is awaited by name.
    fakes::runEventsUntil([&] { return named<QWidget>(window(), "keyChangeReport"); }, 120s);
    auto* report = named<QWidget>(window(), "keyChangeReport");
    ASSERT_NE(report, nullptr);
    const QString text = named<VeltoLabel>(report, "keyReportText")->text();
    EXPECT_TRUE(text.startsWith("Everything is now encrypted with new keys."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Your old recovery key no longer works.")) << text.toStdString();
    EXPECT_FALSE(text.contains("sync location")) << text.toStdString();
    // The window stays unlocked until the report is read.
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    click(named<QWidget>(report, "keyReportOk"));
    // The lock follows the click asynchronously; the expectation after it is what fails if this
    // wait times out.
    fakes::runEventsUntil([&] { return !ref().read(isUnlockedProvider); });
    EXPECT_FALSE(ref().read(isUnlockedProvider));

    EXPECT_FALSE(opens(kMasterPassword));
    ASSERT_TRUE(opens(kNewPassword));
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(ChangePasswordThroughCore, AWrongCurrentPasswordSaysSoAndChangesNothing) {
    auto* dialog = openDialog();
    fill(dialog, "not the password", kNewPassword, kNewPassword);
    // Asks for new keys as well, so the refusal is checked on the path that would re-encrypt the
    // vault.
    dialog->setRotateKeys(true);
    change(dialog);
    EXPECT_EQ(dialog->errorText(), "The current password is incorrect");
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_FALSE(dialog->isFinished());
    // As typed: the user corrects the current password and tries again.
    EXPECT_EQ(dialog->newField()->text(), kNewPassword);
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    EXPECT_EQ(biometrics->disableCalls, 0);
    dialog->dismiss();
    settle();
    // The fixture's vault is still open after a refusal. It is locked first so that opens() really
    // puts the old password to the test.
    awaitTask(ref().notifier(authServiceProvider)->lock());
    EXPECT_TRUE(opens(kMasterPassword));
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(ChangePasswordThroughCore, TheFormsRefusalsAndACancelledCheckTouchNothing) {
    const AppLocalizationsEn en;
    const struct {
        QString current, next, confirm, error;
    } refusals[] = {
        {"", "", "", "Please fill in all fields"},
        {kMasterPassword, kNewPassword, "", "The two new passwords do not match"},
        {kMasterPassword, kNewPassword, kNewPassword + " ", "The two new passwords do not match"},
        {kMasterPassword, kMasterPassword, kMasterPassword,
         "The new password must differ from the old one"},
    };
    // An empty confirmation beside a filled new password counts as a mismatch, not as a missing
    // field, and nothing is trimmed: one trailing space is enough to differ.
    for (const auto& r : refusals)
        EXPECT_EQ(changeMasterPasswordRefusal(en, r.current, r.next, r.confirm), r.error);
    // A one-letter password is the user's choice.
    EXPECT_EQ(changeMasterPasswordRefusal(en, kMasterPassword, "x", "x"), std::nullopt);

    // With biometric unlock on, a refused check stops before the core is asked.
    biometrics->capabilityAnswer = {true, true, true};
    // The form's own refusal comes first: reusing the old password leaves verifyCalls at 0, and
    // the corrected form then raises it to 1 and meets this answer.
    biometrics->verifyAnswer = false;
    auto* dialog = openDialog();
    fill(dialog, kMasterPassword, kMasterPassword, kMasterPassword);
    change(dialog);
    EXPECT_EQ(dialog->errorText(), "The new password must differ from the old one");
    EXPECT_EQ(biometrics->verifyCalls, 0);
    fill(dialog, kMasterPassword, kNewPassword, kNewPassword);
    change(dialog);
    EXPECT_EQ(biometrics->verifyCalls, 1);
    EXPECT_EQ(dialog->errorText(), "Authentication cancelled — action not performed");
    EXPECT_EQ(dialog->currentField()->text(), kMasterPassword);
    // A tap outside the card does not close it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_FALSE(dialog->isFinished());
    dialog->dismiss();
    settle();
    awaitTask(ref().notifier(authServiceProvider)->lock());
    EXPECT_TRUE(opens(kMasterPassword));
}

// The first flag adds the recovery key paragraph and the second the sync paragraph, after one that
// is always present: both off gives 1, both on gives 3.
TEST(KeyChangeReport, ParagraphsFollowWhatTheCoreReported) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    EXPECT_EQ(keyChangeReportParagraphs(en, false, false).size(), 1);
    const QStringList all = keyChangeReportParagraphs(en, true, true);
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(all[1].startsWith("Your old recovery key no longer works."));
    EXPECT_EQ(all[2],
              "Not every sync location could be updated this time — it'll try again on the next "
              "sync.");
    EXPECT_EQ(keyChangeReportParagraphs(zh, false, true).last(),
              "同步位置这次没能全部更新,下次同步会再试。");
    // The sentence is chosen from the error's text. Wrong credentials and a missing secret key
    // have their own wording; the disk error falls through to the general sentence with its raw
    // text appended.
    EXPECT_EQ(changeMasterPasswordFailure(en, "FfiError.invalidCredentials()"),
              "The current password is incorrect");
    EXPECT_EQ(changeMasterPasswordFailure(zh, "FfiError.unavailable(field0: SecretKeyMissing)"),
              "本机未缓存密钥,无法改密码;请先用 Recovery Kit 解锁");
    EXPECT_EQ(changeMasterPasswordFailure(en, "FfiError.io(field0: disk full)"),
              "Could not change password: FfiError.io(field0: disk full)");
}

}  // namespace
