// The confirmation guard: the biometric check where it is set up, the master-password dialog
// everywhere else (wrong password kept open, right one passes, cancel refuses).
#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using bridge_test::awaitTask;

namespace {

// The container hands the guard the same two fakes the fixture holds, so a test scripts the
// answers and afterwards reads what was asked. Both fakes are declared before `ref`, whose
// initialiser copies their pointers.
class GuardTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBiometrics> bio = std::make_shared<FakeBiometrics>();
    std::shared_ptr<ScriptedVerifier> verifier =
        std::make_shared<ScriptedVerifier>("correct horse");
    state::ProviderContainer ref{{
        biometricServiceProvider.overrideWithValue(std::shared_ptr<BiometricService>(bio)),
        masterPasswordVerifierProvider.overrideWithValue(
            std::shared_ptr<MasterPasswordVerifier>(verifier)),
    }};

    // Starts the guard and returns its task with the dialog open.
    QCoro::Task<bool> start(UiWindow& w) {
        // The task starts running at the call and then waits for the dialog's answer; settling
        // lets the dialog appear. Awaiting the task here would block, since the test has yet to
        // press a button.
        auto task = requireBiometricConfirm(w.get(), ref, "Export all items");
        settle();
        return task;
    }
    // The password typed with real key events, as the keyboard delivers them.
    void type(UiWindow& w, const QString& text) {
        auto* input = w.find<VeltoInput>("passwordConfirmInput");
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(input, nullptr);
        input->editor()->setFocus();
        QTest::keyClicks(input->editor(), text);
        // Tells a field that took no keys apart from a password that was refused.
        EXPECT_EQ(input->text(), text) << "the field took no typing";
        click(w.find<VeltoButton>("confirmButton"));
    }
};

}  // namespace

TEST_F(GuardTest, TheBiometricCheckDecidesWhereItIsSetUp) {
    UiWindow w;
    bio->capabilityValue = {true, true, true};
    bio->verifyAnswer = true;
    EXPECT_TRUE(awaitTask(requireBiometricConfirm(w.get(), ref, "Delete the vault")));
    bio->verifyAnswer = false;
    EXPECT_FALSE(awaitTask(requireBiometricConfirm(w.get(), ref, "Delete the vault")));
    // Two entries show that the second call asked again and did not reuse the first answer.
    EXPECT_EQ(bio->verifyReasons, QStringList({"Delete the vault", "Delete the vault"}));
    // The refused check is final: no password dialog opens as a second chance, and the verifier is
    // not asked.
    EXPECT_EQ(w.topOverlay(), nullptr);
    EXPECT_TRUE(verifier->asked.isEmpty());
}

TEST_F(GuardTest, WithoutBiometricsAWrongPasswordKeepsTheDialogAndTheRightOnePasses) {
    UiWindow w;
    bio->capabilityValue = {true, true, false};  // hardware, but not set up for this vault
    auto task = start(w);
    ASSERT_NE(w.topOverlay(), nullptr);
    EXPECT_EQ(w.find<VeltoLabel>("passwordConfirmReason")->text(), "Export all items");
    EXPECT_TRUE(w.find<VeltoInput>("passwordConfirmInput")->isObscure());

    type(w, "wrong");
    ASSERT_NE(w.topOverlay(), nullptr);
    auto* error = w.find<VeltoLabel>("passwordConfirmError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "That master password is incorrect. Please try again.");
    // The wrong password is wiped. The next typing relies on that, because `type` expects the
    // field to hold exactly the text it typed.
    EXPECT_EQ(w.find<VeltoInput>("passwordConfirmInput")->text(), "");

    type(w, "correct horse");
    EXPECT_TRUE(awaitTask(task));
    EXPECT_EQ(verifier->asked, QStringList({"wrong", "correct horse"}));
    EXPECT_TRUE(bio->verifyReasons.isEmpty());
}

TEST_F(GuardTest, CancelOrAnEmptyPasswordRefuses) {
    UiWindow w(AppLocale::zh);
    auto task = start(w);
    // The task stays pending after this click; the cancel button below is what ends it.
    click(w.find<VeltoButton>("confirmButton"));  // nothing typed: nothing asked
    EXPECT_TRUE(verifier->asked.isEmpty());
    EXPECT_EQ(w.find<VeltoButton>("cancelButton")->label(), "取消");
    click(w.find<VeltoButton>("cancelButton"));
    EXPECT_FALSE(awaitTask(task));

    auto dismissed = start(w);
    // The dialog is closed from outside, without either button. The guard still has to finish,
    // with a refusal, or its caller would wait for ever.
    VeltoOverlay::dismissAll(w.get());  // the vault locked
    EXPECT_FALSE(awaitTask(dismissed));
}

TEST_F(GuardTest, AFailingCheckIsShownInTheDialog) {
    UiWindow w;
    // The verifier fails instead of answering yes or no. The message appears in the dialog and the
    // task is not ended by it: the cancel button is still there to give the refusal.
    verifier->fails = true;
    auto task = start(w);
    type(w, "anything");
    EXPECT_EQ(w.find<VeltoLabel>("passwordConfirmError")->text(), "Resource not found");
    click(w.find<VeltoButton>("cancelButton"));
    EXPECT_FALSE(awaitTask(task));
}

TEST_F(GuardTest, AFailedCapabilityQueryReachesTheCaller) {
    UiWindow w;
    bio->capabilityFails = true;
    // An unanswered capability query is neither a refusal nor a reason to open the password
    // dialog; the exception comes out of the awaited task.
    EXPECT_THROW(awaitTask(requireBiometricConfirm(w.get(), ref, "x")), std::runtime_error);
}
