// The real `tessaro` against the real tessaro-desktop: a command-line create, read and delete
// ask in the window, the button clicked there (a real pointer click) decides the command's
// exit code, and a confirmed write reaches the window's list.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;

constexpr const char* kPassword = "correct horse battery staple";

// Runs the command, waits for its dialog, clicks `button` in it and gives the command's result.
tessaro_test::ProcessOutput answered(RealDesktop& desktop, std::vector<std::string> args,
                                     const QString& title, const QString& button) {
    auto running = desktop.tessaroAsync(std::move(args));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), title));
    desktop.shot(QStringLiteral("cli-") + button + QLatin1Char('-') + title.left(12));
    EXPECT_TRUE(desktop.click(button));
    return running.get();
}

TEST(DesktopAnswersTheCommandLine, AllowAndDenyInTheWindowGiveTheCommandsTheirAnswer) {
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    // An account made through the control socket; the next start finds it and asks to unlock.
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));

    // A creation allowed in the window reaches the window's own list.
    const auto created =
        answered(desktop, {"create", "Forum", "--username", "bob", "--password", "f0rum"},
                 QStringLiteral("Confirm new item"), QStringLiteral("confirmButton"));
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1"), 5000))
        << "the list did not follow the command-line write";

    // A read: the window asks; allowed, the secret is printed.
    const auto read = answered(desktop, {"read", "op://Forum/password"},
                               QStringLiteral("Allow the terminal to read this secret?"),
                               QStringLiteral("confirmButton"));
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "f0rum\n");

    // A deletion denied in the window changes nothing and fails the command.
    const auto denied =
        answered(desktop, {"delete", "Forum"}, QStringLiteral("Confirm item deletion"),
                 QStringLiteral("cancelButton"));
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_EQ(denied.err, "tessaro: denied: the request was refused in the Tessaro window\n");
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
    EXPECT_EQ(desktop.probe(QStringLiteral("count all")), "1");

    // Locked, the window shows the unlock page again.
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
