// The confirmation guard on a machine without biometrics against the real core: the typed
// master password is checked by vault::verifyMasterPassword, locked or unlocked, and the
// check changes nothing.
#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/services/ffi_master_password_verifier.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "testing/real_core/real_core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using bridge_test::awaitTask;

namespace {

class GuardThroughCore : public bridge_test::RealCoreTest {};

}  // namespace

TEST_F(GuardThroughCore, TheCoreChecksThePasswordAndChangesNothing) {
    // The checks below rely on creation leaving the vault unlocked, which the first isUnlocked
    // expectation confirms.
    awaitTask(vault::createVault("correct horse"));
    FfiMasterPasswordVerifier verifier;
    EXPECT_TRUE(bridge_test::awaitTask(verifier.verify("correct horse")));
    // One character short of the real password, so a check that accepted a matching prefix would
    // fail here.
    EXPECT_FALSE(bridge_test::awaitTask(verifier.verify("correct hors")));
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));
    awaitTask(vault::lockVault());
    // The same password must also verify while the vault is locked, and the next line makes sure
    // that success did not open it as a side effect.
    EXPECT_TRUE(bridge_test::awaitTask(verifier.verify("correct horse")));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
}

TEST_F(GuardThroughCore, TheDialogPassesOnlyWithTheAccountsPassword) {
    awaitTask(vault::createVault("correct horse"));
    state::ProviderContainer ref{{
        masterPasswordVerifierProvider.overrideWithValue(
            std::shared_ptr<MasterPasswordVerifier>(std::make_shared<FfiMasterPasswordVerifier>())),
    }};
    UiWindow w;
    // The task is kept rather than awaited here, because it finishes after the dialog is answered
    // and the test still has to do that.
    auto task = requireBiometricConfirm(w.get(), ref, "Empty the trash");
    settle();
    auto* input = w.find<VeltoInput>("passwordConfirmInput");
    ASSERT_NE(input, nullptr);
    input->setText("wrong");
    click(w.find<VeltoButton>("confirmButton"));
    // The check runs asynchronously, so events are pumped until the field reports the error.
    // Looking at the overlay earlier would prove nothing about the rejection.
    fakes::runEventsUntil([&] { return input->hasError(); });
    EXPECT_NE(w.topOverlay(), nullptr);
    // The retry goes through the same dialog, which shows that a rejected password leaves the task
    // pending.
    input->setText("correct horse");
    click(w.find<VeltoButton>("confirmButton"));
    EXPECT_TRUE(bridge_test::awaitTask(task));
}
