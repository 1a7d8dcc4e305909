// The quick access panel in the real tessaro-desktop under an X server: the global shortcut
// pressed with real keys opens it over another application's window with the keyboard, typing
// finds an item, Enter copies its password to the real clipboard, Escape hides it, another
// window taking the keyboard hides it unless it is pinned, and the lock state follows at once in
// both directions between the main window and the panel.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::host::testing::waitUntil;

constexpr const char* kPassword = "correct horse battery staple";

class PanelOnTheDesktop : public ::testing::Test {
protected:
    // An unlocked account with two logins, made through the real command line (each write
    // allowed in the window with a real click), and another application's window in front.
    void SetUp() override {
        auto& env = desktop.session().environment();
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        ASSERT_TRUE(tessaro::host::testing::requireProgram(QStringLiteral("xclip"),
                                                           QStringLiteral("xclip")));
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPassword), "ok");
        ASSERT_TRUE(desktop.stop());
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
        create({"create", "GitHub", "--username", "alice", "--password", "gh-secret-1"});
        create({"create", "Jira", "--username", "bob", "--password", "jira-secret-2"});
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("2")));

        other = desktop.session().start(
            qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-x11-probe"),
            {QStringLiteral("window")});
        ASSERT_TRUE(desktop.session().waitForOutput(other, QStringLiteral("ready")));
        activateOther();
    }

    // The other application's window takes the keyboard, as a click on it or a window switch does.
    void activateOther() {
        desktop.session().run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--sync"),
                               QStringLiteral("--class"), QStringLiteral("TessaroProbe"),
                               QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    }

    void create(std::vector<std::string> args) {
        auto running = desktop.tessaroAsync(std::move(args));
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Confirm new item")));
        ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
        const auto done = running.get();
        ASSERT_EQ(done.exit_code, 0) << done.err;
    }

    bool openPanel(const QString& expected) {
        return desktop.key(QStringLiteral("super+backslash")) &&
               desktop.waitFor(QStringLiteral("panel"), expected) &&
               desktop.waitFor(QStringLiteral("panel active"), QStringLiteral("yes"));
    }

    QString activeWindow(const QString& what) {
        return desktop.session()
            .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), what})
            .trimmed();
    }

    QString clipboard() {
        return desktop.session().run(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    }

    RealDesktop desktop;
    QProcess* other = nullptr;
};

TEST_F(PanelOnTheDesktop, TheShortcutOpensItOverAnotherWindowTypingFindsAndEnterCopies) {
    ASSERT_EQ(activeWindow(QStringLiteral("getwindowpid")), QString::number(other->processId()));
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    EXPECT_EQ(activeWindow(QStringLiteral("getwindowname")), "Quick Access");
    // Never used: the newer item first.
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel results"), QStringLiteral("Jira|GitHub")));
    desktop.shot(QStringLiteral("qa-open"));

    ASSERT_TRUE(desktop.type(QStringLiteral("git")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel results"), QStringLiteral("GitHub")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));
    EXPECT_TRUE(waitUntil([&] { return clipboard() == QLatin1String("gh-secret-1"); }))
        << "the clipboard holds \"" << clipboard().toStdString() << "\"";

    // A fresh view on the next opening, with the copy counted as a use; Escape hides it
    // without copying anything.
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel results"), QStringLiteral("GitHub|Jira")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));
    EXPECT_EQ(clipboard(), "gh-secret-1");

    // Another window taking the keyboard hides the panel; pinned, it stays on screen.
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    activateOther();
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    ASSERT_TRUE(desktop.click(QStringLiteral("qa.pin"), QStringLiteral("panel where")));
    activateOther();
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel active"), QStringLiteral("no")));
    EXPECT_EQ(desktop.probe(QStringLiteral("panel")), "open");
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PanelOnTheDesktop, LockingEitherWindowLocksTheOtherAtOnce) {
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    // Locked from outside while the panel shows: the open panel turns to its card.
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("locked"), 3000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    desktop.shot(QStringLiteral("qa-locked"));

    // Unlocked in the panel with the master password: the main window follows.
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kPassword)));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("open")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    EXPECT_EQ(desktop.control(QStringLiteral("state")), "unlocked");
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel results"), QStringLiteral("Jira|GitHub")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));

    // Locked while the panel is hidden: the next opening shows the card.
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    ASSERT_TRUE(openPanel(QStringLiteral("locked")));
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
