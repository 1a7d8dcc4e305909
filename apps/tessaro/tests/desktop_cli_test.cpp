// The real `tessaro` against the real tessaro-desktop: a command-line create, edit, read and
// delete ask in the window, the button clicked there (a real pointer click) decides the command's
// exit code, and a confirmed write reaches the window's list.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::answered;
using tessaro::e2e::RealDesktop;

constexpr const char* kCliPassword = "correct horse battery staple";

// Runs the command, waits for its dialog, clicks `button` in it and gives the command's result.
tessaro_test::ProcessOutput answeredWithShot(RealDesktop& desktop, std::vector<std::string> args,
                                             const QString& title, const QString& button) {
    const QString shot =
        QStringLiteral("cli-%1-%2").arg(QString::fromStdString(args.front()), button);
    return answered(desktop, std::move(args), title, button, shot);
}

TEST(DesktopAnswersTheCommandLine, AllowAndDenyInTheWindowGiveTheCommandsTheirAnswer) {
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    // An account made through the control socket; the next start finds it and asks to unlock.
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kCliPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kCliPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));

    // Each command in turn, answered in the window; what the vault holds afterwards shows that
    // an allowed write happened and a denied one did not.
    const QString allow = QStringLiteral("confirmButton");
    const QString deny = QStringLiteral("cancelButton");
    const QString denied =
        QStringLiteral("tessaro: denied: the request was refused in the Tessaro window\n");
    struct Step {
        std::vector<std::string> args;
        QString title;
        QString button;
        int exitCode;
        std::string out;  // checked when not empty
        QString count;    // live items afterwards, as the sidebar shows them (none when 0)
    };
    const Step steps[] = {
        {{"create", "Forum", "--username", "bob", "--password", "f0rum"},
         QStringLiteral("Confirm new item"),
         allow,
         0,
         {},
         QStringLiteral("1")},
        {{"edit", "Forum", "password", "n3w-pass"},
         QStringLiteral("Confirm item change"),
         allow,
         0,
         {},
         QStringLiteral("1")},
        {{"read", "op://Forum/password"},
         QStringLiteral("Allow the terminal to read this secret?"),
         allow,
         0,
         "n3w-pass\n",
         QStringLiteral("1")},
        {{"edit", "Forum", "password", "never"},
         QStringLiteral("Confirm item change"),
         deny,
         1,
         {},
         QStringLiteral("1")},
        {{"delete", "Forum"},
         QStringLiteral("Confirm item deletion"),
         deny,
         1,
         {},
         QStringLiteral("1")},
        {{"delete", "Forum"}, QStringLiteral("Confirm item deletion"), allow, 0, {}, QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.front() + " answered with " + step.button.toStdString());
        const auto result = answeredWithShot(desktop, step.args, step.title, step.button);
        EXPECT_EQ(result.exit_code, step.exitCode) << result.err;
        if (step.exitCode != 0) {
            EXPECT_EQ(QString::fromStdString(result.err), denied);
        }
        if (!step.out.empty()) {
            EXPECT_EQ(result.out, step.out);
        }
        EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
        EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), step.count, 5000))
            << "the list did not follow the command-line write";
        if (step.args.front() == "edit" && step.exitCode != 0) {
            // The terminal's read grant answers without a dialog: the denied edit left the
            // password as it was.
            const auto again = desktop.tessaro({"read", "op://Forum/password"});
            EXPECT_EQ(again.exit_code, 0) << again.err;
            EXPECT_EQ(again.out, "n3w-pass\n");
        }
    }

    EXPECT_EQ(desktop.probe(QStringLiteral("count trash")), "1")
        << "the deletion is not in the trash";

    // Locked, the window shows the unlock page again.
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    // The window takes the lock itself; the answer comes once the core is locked.
    EXPECT_EQ(desktop.control(QStringLiteral("state")), "locked");
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
