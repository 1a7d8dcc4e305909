// Biometric unlock over the real core, with the host's key storage scripted.
#include "apps/tessaro/services/ffi_biometric_service.h"

#include "app_core/testing/log_capture.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/real_core_fixture.h"

using namespace tessaro;
using bridge_test::awaitTask;

namespace {

const char* kStorage = "local.tessaro.bio_storage";
const char* kKeychain = "local.tessaro.bio_keychain";

class BiometricTest : public bridge_test::RealCoreTest {
protected:
    // Set in the constructor, which Google Test runs before SetUp, so the flag is in place when
    // RealCoreTest::SetUp starts.
    BiometricTest() { biometricStorage = true; }
    void SetUp() override {
        RealCoreTest::SetUp();
        coreAccount().createVault("correct horse");
        // Keeps the arguments of the latest write, so a test can give the stored key back through
        // readAnswers. Writes and reads use different channels.
        host->respond(kStorage, "write", [this](QVariant args) -> QCoro::Task<QVariant> {
            stored = args.toMap();
            co_return QVariant();
        });
        host->answer(kStorage, "delete", QVariant());
    }
    bool enabled() { return coreAccount().isBiometricEnabled(std::nullopt); }
    void readAnswers(QVariantMap reply) { host->answer(kKeychain, "read", reply); }
    // Locks first, so a success can only come from the biometric path.
    BiometricUnlockResult unlockLocked() {
        coreAccount().lockVault();
        return awaitTask(service.unlockDetailed());
    }

    // Declared before service: members are built in this order, and service takes the host.
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    FfiBiometricService service{host};
    QVariantMap stored;
    fakes::LogCapture log;
};

TEST_F(BiometricTest, EnableStoresTheKeyOfTheVaultAndUnlockGivesItBack) {
    ASSERT_TRUE(awaitTask(service.enable()));
    EXPECT_TRUE(enabled());
    EXPECT_EQ(stored.value("name"), "tessaro_biom_wrapper_default");
    EXPECT_EQ(stored.value("prompt"), "启用 Tessaro 生物识别解锁");
    // The very value written at enable comes back from the read, which is what the core needs to
    // open the vault.
    readAnswers({{"status", "ok"}, {"value", stored.value("value")}});
    EXPECT_EQ(unlockLocked(), BiometricUnlockResult::success);
    EXPECT_TRUE(coreAccount().isUnlocked());
    const auto reads = host->callsTo(kKeychain, "read");
    EXPECT_EQ(reads.last().args.toMap().value("name"), "tessaro_biom_wrapper_default");
    EXPECT_EQ(reads.last().args.toMap().value("prompt"), "使用生物识别解锁 Tessaro");
}

TEST_F(BiometricTest, AFailedKeyWriteRollsTheCoreBack) {
    // Replaces the write handler from SetUp, so the key cannot be stored. enable() must then leave
    // the setting off in the core and ask the host once to delete the key.
    host->fail(kStorage, "write", "auth_failed", "fingerprint check: no-match");
    EXPECT_FALSE(awaitTask(service.enable()));
    EXPECT_FALSE(enabled());
    EXPECT_EQ(host->callsTo(kStorage, "delete").size(), 1);
    EXPECT_EQ(log.filter("[Tessaro] biometric enable: write failed (auth_failed): fingerprint "
                         "check: no-match")
                  .size(),
              1);
}

TEST_F(BiometricTest, EveryReadOutcome) {
    // stillEnabled is the core's setting after the attempt; a null logged means the log is not
    // checked, not that it stays empty.
    struct Case {
        const char* what;
        QVariantMap reply;
        BiometricUnlockResult result;
        bool stillEnabled;
        const char* logged;
    };
    // Outcomes that mean the stored key is gone or changed turn biometric unlock off; a cancel,
    // another failure or a refused key leaves it on. An empty value with status ok counts as a
    // missing key.
    const std::vector<Case> cases{
        {"ok but empty",
         {{"status", "ok"}, {"value", ""}},
         BiometricUnlockResult::invalidated,
         false,
         "self-healing"},
        {"not found",
         {{"status", "not_found"}},
         BiometricUnlockResult::invalidated,
         false,
         "self-healing"},
        {"cancelled", {{"status", "canceled"}}, BiometricUnlockResult::canceled, true, nullptr},
        {"invalidated",
         {{"status", "invalidated"}},
         BiometricUnlockResult::invalidated,
         false,
         "key changed, disabling"},
        {"auth failed code",
         {{"status", "error"}, {"code", -25293}},
         BiometricUnlockResult::invalidated,
         false,
         "keychain item invalidated (-25293), disabling"},
        {"other failure",
         {{"status", "auth_failed"}, {"code", -1}},
         BiometricUnlockResult::failed,
         true,
         "keychain read failed (-1)"},
        {"a key the core refuses",
         {{"status", "ok"}, {"value", "AAAA"}},
         BiometricUnlockResult::failed,
         true,
         "biometric unlock failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A round leaves the vault locked and perhaps the setting off, so the next one has to
        // unlock by password and enable again.
        coreAccount().unlock("correct horse");
        ASSERT_TRUE(awaitTask(service.enable()));
        readAnswers(c.reply);
        EXPECT_EQ(unlockLocked(), c.result);
        EXPECT_EQ(enabled(), c.stillEnabled);
        if (c.logged) {
            EXPECT_FALSE(log.filter(QString::fromLatin1(c.logged)).isEmpty());
        }
    }
}

TEST_F(BiometricTest, AMissingHostMeansFailedAndNothingIsDisabled) {
    ASSERT_TRUE(awaitTask(service.enable()));
    // SetUp scripts write and delete but no read, so the keychain channel counts as missing. That
    // must not be taken for a lost key, or the setting would be switched off.
    EXPECT_EQ(unlockLocked(), BiometricUnlockResult::failed);
    EXPECT_TRUE(enabled());
    awaitTask(service.cancelPendingPrompt());
    EXPECT_EQ(log.filter("[Tessaro] cancel touch id: ").size(), 1);
    EXPECT_FALSE(awaitTask(service.verify("check")));
}

TEST_F(BiometricTest, CapabilityFromTheReaderAndTheCore) {
    host->answer(kStorage, "canAuthenticate", QVariantMap{{"status", "noneEnrolled"}});
    // The first two flags follow the reader's status; the third is the core's setting, which is
    // why it stays true at the end with no hardware.
    EXPECT_EQ(awaitTask(service.capability()), (BiometricCapability{true, false, false}));
    host->answer(kStorage, "canAuthenticate", QVariantMap{{"status", "available"}});
    ASSERT_TRUE(awaitTask(service.enable()));
    EXPECT_EQ(awaitTask(service.capability()), (BiometricCapability{true, true, true}));
    host->answer(kStorage, "canAuthenticate", QVariantMap{{"status", "noHardware"}});
    EXPECT_EQ(awaitTask(service.capability()), (BiometricCapability{false, false, true}));
}

}  // namespace
