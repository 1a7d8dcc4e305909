// A new user's first run, in the real tessaro-desktop under an X server, with real pointer
// clicks and typing: intro, welcome, the master password, the emergency kit saved through the
// save dialog, the vault, a login made in the editor, lock and unlock, a terminal read approved
// in the window, and a restart that unlocks to the same vault. Each step leaves a picture in
// $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::answered;
using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::typeInto;
using tessaro::e2e::waitUntil;

constexpr const char* kOnboardingPassword = "Correct-Horse-Battery-42";

// Whether the control `name` is visible in the window (or its open dialog).

// Clicks into the field `name` and types `text` there.

TEST(FirstRunJourney, FromAFreshFolderToAnUnlockedVaultThatSurvivesARestart) {
    // The pictures go beside the build's other test output unless a folder was named.
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv(
            "TESSARO_E2E_SHOTS",
            (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../onboarding_journey_shots").toUtf8());
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());

    // Intro: three slides on, then "Get started".
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("IntroPage")));
    desktop.shot(QStringLiteral("01-intro"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(desktop.click(QStringLiteral("introNextButton")));
    desktop.shot(QStringLiteral("02-intro-last"));
    ASSERT_TRUE(desktop.click(QStringLiteral("introNextButton")));

    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("WelcomePage")));
    desktop.shot(QStringLiteral("03-welcome"));
    ASSERT_TRUE(desktop.click(QStringLiteral("welcomeCreateButton")));

    // The master password, twice, and the confirmation of what it means.
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("CreateMasterPasswordPage")));
    typeInto(desktop, QStringLiteral("createPasswordField"), kOnboardingPassword);
    typeInto(desktop, QStringLiteral("createConfirmField"), kOnboardingPassword);
    desktop.shot(QStringLiteral("04-create-password"));
    ASSERT_TRUE(desktop.click(QStringLiteral("createVaultButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"),
                                QStringLiteral("Your master password stays with you")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));

    // The kit, saved through the save dialog to a file of the user's choosing.
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("SaveEmergencyKitPage"), 30000));
    QString key;
    ASSERT_TRUE(waitUntil([&] {
        // The card's text has a zero-width break hint after each dash; the key is without.
        key = desktop.probe(QStringLiteral("text kitRecoveryKey")).remove(QChar(0x200B));
        return key.startsWith(QLatin1String("TQ-"));
    })) << key.toStdString();
    desktop.shot(QStringLiteral("05-kit"));
    // The save dialog has the file name field focused, holding the suggested name; the user
    // names the file and saves it in the folder the dialog opened (home, or the program's
    // working folder).
    ASSERT_TRUE(desktop.click(QStringLiteral("kitDownloadButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("filedialog"), QStringLiteral("active"), 30000));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(QStringLiteral("my-kit.html")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    QString kitPath;
    const auto findKit = [&] {
        QDirIterator it(desktop.session().dir(), {QStringLiteral("my-kit.html")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            kitPath = it.next();
        if (kitPath.isEmpty() && QFile::exists(QDir::current().filePath("my-kit.html")))
            kitPath = QDir::current().filePath("my-kit.html");
        return !kitPath.isEmpty();
    };
    const bool saved = waitUntil(findKit, std::chrono::seconds(15));
    EXPECT_TRUE(saved) << "the kit was not saved";
    if (saved) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kitPath).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        QFile kit(kitPath);
        ASSERT_TRUE(kit.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(kit.readAll()).contains(key)) << "the kit lacks its key";
        kit.close();
        QFile::remove(kitPath);
    } else {
        ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    }
    desktop.shot(QStringLiteral("06-kit-saved"));
    ASSERT_TRUE(desktop.click(QStringLiteral("kitContinueButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    desktop.shot(QStringLiteral("07-vault"));

    // A login, made in the window: the new-item button, the login tile, its fields typed, Save.
    ASSERT_TRUE(desktop.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("newItem:login")); }));
    desktop.shot(QStringLiteral("08-new-item-menu"));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("itemEditTitle")); }));
    typeInto(desktop, QStringLiteral("itemEditTitle"), QStringLiteral("Forum"));
    typeInto(desktop, QStringLiteral("itemEditUsername"), QStringLiteral("bob"));
    typeInto(desktop, QStringLiteral("itemEditPassword"), QStringLiteral("f0rum-secret"));
    desktop.shot(QStringLiteral("09-new-login"));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("itemEditSave")); }));
    desktop.shot(QStringLiteral("10-login-saved"));

    // Locked from the keyboard (Control+L in the vault), a wrong password, then the right one.
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSearch")));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+l")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    typeInto(desktop, QStringLiteral("unlockPasswordEditor"), QStringLiteral("not my password"));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text unlockError"),
                        QStringLiteral("That master password is incorrect. Please try again.")));
    desktop.shot(QStringLiteral("11-unlock-wrong"));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(kOnboardingPassword));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));

    // The terminal reads the login's password once the window allows it.
    const auto read = answered(desktop, {"read", "op://Forum/password"},
                               QStringLiteral("Allow the terminal to read this secret?"),
                               QStringLiteral("confirmButton"), QStringLiteral("12-approve-read"));
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "f0rum-secret\n");

    // After a restart: locked, unlocked with the password, the login still there.
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    desktop.shot(QStringLiteral("13-after-restart"));
    typeInto(desktop, QStringLiteral("unlockPasswordEditor"), kOnboardingPassword);
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1")));
    desktop.shot(QStringLiteral("14-unlocked-again"));
    const auto again = desktop.tessaro({"list"});
    EXPECT_NE(again.out.find("Forum"), std::string::npos) << again.out << again.err;
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
