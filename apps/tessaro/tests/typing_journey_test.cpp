// Real typing into every text field, in the real tessaro-desktop under an X server: on each
// page and dialog of the way the test clicks into every editable field the window shows and
// types with real key events (xdotool), then reads back what arrived. The way: a new vault
// (the master password and its hint), the emergency kit left with "Skip for now", a login
// made in the editor (every cell, a tag), a lock, two wrong passwords, and the recovery dialog,
// where the recovery key the kit page showed resets the master password.
#include <gtest/gtest.h>

#include <QThread>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kTypingPassword = "Typing-Journey-Passphrase-3";
constexpr const char* kNewPassword = "Reset-With-The-Kit-Key-8";

// Clicks into every editable field shown (of the open dialog, else of the window), types a
// probe and reads it back; the field is emptied again. Answers the fields that took no text.
QStringList fieldsRefusingRealTyping(RealDesktop& desktop, const QString& where) {
    QStringList refused;
    const QString names = desktop.probe(QStringLiteral("fields"));
    EXPECT_FALSE(names.isEmpty()) << "no text field on " << where.toStdString();
    for (const QString& name : names.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString before = desktop.probe(QStringLiteral("field ") + name);
        if (!desktop.click(name)) {
            refused << name + QStringLiteral(" (not clickable)");
            continue;
        }
        desktop.type(QStringLiteral("Zq7"));
        const bool arrived = waitUntil(
            [&] {
                return desktop.probe(QStringLiteral("field ") + name)
                    .endsWith(QLatin1String("Zq7"));
            },
            std::chrono::seconds(3));
        if (!arrived)
            refused << name;
        // As the user takes it back: the three characters deleted.
        for (int i = 0; i < 3; ++i)
            desktop.key(QStringLiteral("BackSpace"));
        waitUntil([&] { return desktop.probe(QStringLiteral("field ") + name) == before; },
                  std::chrono::seconds(2));
    }
    return refused;
}

void typeAndCheck(RealDesktop& desktop, const QString& name, const QString& text) {
    ASSERT_TRUE(desktop.click(name));
    ASSERT_TRUE(desktop.type(text));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("field ") + name, text));
}

TEST(TypingJourney, EveryFieldTakesRealTypingAndTheKitKeyResetsThePassword) {
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("IntroPage")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(desktop.click(QStringLiteral("introNextButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("WelcomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("welcomeCreateButton")));

    // The new vault's page: the password, its confirmation and the hint.
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("CreateMasterPasswordPage")));
    EXPECT_EQ(fieldsRefusingRealTyping(desktop, QStringLiteral("the new vault page")),
              QStringList{});
    typeAndCheck(desktop, QStringLiteral("createPasswordField"), kTypingPassword);
    typeAndCheck(desktop, QStringLiteral("createConfirmField"), kTypingPassword);
    ASSERT_TRUE(desktop.click(QStringLiteral("createVaultButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"),
                                QStringLiteral("Your master password stays with you")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));

    // The kit page shows the key, and "Skip for now" leaves it in force.
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("SaveEmergencyKitPage"), 30000));
    QString key;
    ASSERT_TRUE(waitUntil([&] {
        key = desktop.probe(QStringLiteral("text kitRecoveryKey")).remove(QChar(0x200B));
        return key.startsWith(QLatin1String("TQ-"));
    })) << key.toStdString();
    ASSERT_TRUE(desktop.click(QStringLiteral("kitContinueButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));

    // The editor of a login: every cell and the tag field.
    ASSERT_TRUE(desktop.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] {
        return desktop.probe(QStringLiteral("where itemEditTitle")) != QLatin1String("none");
    }));
    EXPECT_EQ(fieldsRefusingRealTyping(desktop, QStringLiteral("the login editor")), QStringList{});
    typeAndCheck(desktop, QStringLiteral("itemEditTitle"), QStringLiteral("Forum"));
    typeAndCheck(desktop, QStringLiteral("itemEditAddTag"), QStringLiteral("travel"));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("text itemEditTag_0"), QStringLiteral("Remove tag travel")));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1")));

    // Locked: the unlock field, two wrong passwords, then the recovery dialog's three fields.
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    EXPECT_EQ(fieldsRefusingRealTyping(desktop, QStringLiteral("the unlock page")), QStringList{});
    for (int i = 0; i < 2; ++i) {
        typeAndCheck(desktop, QStringLiteral("unlockPasswordField"), QStringLiteral("not it"));
        ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
        ASSERT_TRUE(waitUntil([&] {
            return desktop.probe(QStringLiteral("text unlockError")) != QLatin1String("none");
        }));
        ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(desktop.key(QStringLiteral("BackSpace")));
    }
    ASSERT_TRUE(desktop.click(QStringLiteral("unlockResetLink")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Reset with Recovery Key")));
    EXPECT_EQ(fieldsRefusingRealTyping(desktop, QStringLiteral("the recovery dialog")),
              QStringList{});
    typeAndCheck(desktop, QStringLiteral("recoveryKeyField"), key);
    typeAndCheck(desktop, QStringLiteral("recoveryNewPasswordField"), kNewPassword);
    typeAndCheck(desktop, QStringLiteral("recoveryConfirmField"), kNewPassword);
    ASSERT_TRUE(desktop.click(QStringLiteral("recoveryResetButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none"), 30000))
        << "the key the kit page showed did not reset the master password";

    // The new password opens the vault, the login still in it.
    typeAndCheck(desktop, QStringLiteral("unlockPasswordField"), kNewPassword);
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1")));
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
