// Joining at first start, in the real tessaro-desktop under an X server with real clicks and
// typing: another computer (a core of its own over a data folder of its own) has published its
// vault to a folder; this fresh program goes from the welcome page to "I've used Tessaro on
// another device", picks the local folder, types its path and the other computer's master
// password, and lands in the vault with the other computer's items. Each step leaves a picture
// in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/sync/sync_test_support.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kPassword = "Another-Computer-Passphrase-9";

bool shown(RealDesktop& desktop, const QString& name) {
    const QString where = desktop.probe(QStringLiteral("where ") + name);
    return !where.isEmpty() && where != QLatin1String("none");
}

TEST(SyncJourney, AFreshProgramJoinsTheVaultAnotherComputerPublishedToAFolder) {
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv("TESSARO_E2E_SHOTS",
                (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../sync_journey_shots").toUtf8());
    testkit::TempDir location;
    {
        core::sync::testing::Device other;
        other.account->createVault(kPassword);
        other.add("Forum", "forum-secret");
        other.add("Bank", "bank-secret");
        other.sync->configureFolder("local_folder", location.path().string(), std::nullopt,
                                    std::nullopt);
        ASSERT_EQ(other.syncNow().uploaded, 2u);
    }
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());

    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("IntroPage")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(desktop.click(QStringLiteral("introNextButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("WelcomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("welcomeJoinButton")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("BootstrapFromSyncPage")));
    desktop.shot(QStringLiteral("01-join"));

    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapTab:local_folder")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapFolderPath")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapFolderPath")));
    ASSERT_TRUE(desktop.type(QString::fromStdString(location.path().string())));
    ASSERT_TRUE(
        waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapMasterPassword")));
    ASSERT_TRUE(desktop.type(QStringLiteral("not the password")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapError")); },
                          std::chrono::seconds(30)));
    desktop.shot(QStringLiteral("02-wrong-password"));

    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapMasterPassword")));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kPassword)));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("2")));
    desktop.shot(QStringLiteral("03-joined"));
    const auto list = desktop.tessaro({"list"});
    EXPECT_NE(list.out.find("Forum"), std::string::npos) << list.out << list.err;
    EXPECT_NE(list.out.find("Bank"), std::string::npos) << list.out << list.err;
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
