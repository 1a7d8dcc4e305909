// The quick access panel in the real tessaro-desktop under an X server: the global shortcut
// pressed with real keys opens it over another application's window with the keyboard, typing
// finds an item, Enter copies its password to the real clipboard, Escape hides it, another
// window taking the keyboard hides it unless it is pinned, and the lock state follows at once in
// both directions between the main window and the panel. A command-line read of the locked
// vault wakes the panel, which says who waits for what; over a browser page (Chromium with the
// test extension) Enter fills that page through its extension.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/browser/extension_browser.h"

namespace {

using json = nlohmann::json;
using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kPanelPassword = "correct horse battery staple";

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
        ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPanelPassword), "ok");
        ASSERT_TRUE(desktop.stop());
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPanelPassword), "ok");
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
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kPanelPassword)));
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

// The phone cannot be asked here (no relay account, no Secret Service): the read still waits for
// the unlock in the panel that the card offers instead.
TEST_F(PanelOnTheDesktop, ALockedReadWakesThePanelWhichSaysWhoWaitsForWhat) {
    ASSERT_EQ(desktop.control(QStringLiteral("lock")), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    activateOther();

    // The tool finds the vault locked and opens its link; the running program shows the panel's
    // card with the request, in the words the socket server recorded for it.
    auto reading = desktop.tessaroAsync({"read", "op://GitHub/password"}, true);
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("locked"), 30000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel text qa.wake"),
                                QStringLiteral("tessaro wants to read “op://GitHub/password”")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("panel active"), QStringLiteral("yes")));
    desktop.shot(QStringLiteral("qa-woken"));

    // Unlocked in the panel; the read then asks in the main window, as every terminal read does.
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kPanelPassword)));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    if (desktop.probe(QStringLiteral("panel")) != QLatin1String("hidden")) {
        ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));
    }
    if (!desktop.waitFor(QStringLiteral("dialog"),
                         QStringLiteral("Allow the terminal to read this secret?"), 20000)) {
        const auto ended = reading.get();
        FAIL() << "no confirmation for the waiting read; it ended with " << ended.exit_code << ": "
               << ended.err;
    }
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    const auto read = reading.get();
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "gh-secret-1\n");
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PanelOnTheDesktop, OverABrowserPageEnterFillsThatPageThroughItsExtension) {
    if (!browser_test::ExtensionBrowser::available())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
    // The program's check that its browser peer is the installed host asks for a root-owned
    // program; the one of this build is the test's own. The host's own check of its parent (the
    // browser) stays on.
    ASSERT_TRUE(desktop.stop());
    auto& env = desktop.session().environment();
    env.insert(QStringLiteral("TESSARO_VERIFY_CALLER"), QStringLiteral("0"));
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPanelPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    // Two logins of the page, so that nothing is filled before the user picks one.
    create({"create", "GitHub personal", "--username", "alice@example.com", "--password",
            "gh-personal", "--url", "https://github.com"});
    create({"create", "GitHub work", "--username", "bob@work.example", "--password", "gh-work",
            "--url", "https://github.com"});
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("4")));

    browser_test::ExtensionBrowser browser(
        desktop.session().dir().toStdString() + "/browser",
        env.value(QStringLiteral("TESSARO_DATA_DIR")).toStdString());
    browser.setDisplay(env.value(QStringLiteral("DISPLAY")).toStdString());
    ASSERT_EQ(browser.installNativeHost(), 0) << browser.installLog();
    ASSERT_TRUE(browser.start());
    const json hello = browser.run(
        {{"action", "port"},
         {"message", {{"id", "h1"}, {"type", "browser_hello"}, {"browser", "chromium"}}}});
    ASSERT_EQ(hello["reply"]["ok"], true) << hello.dump() << browser.log();
    ASSERT_EQ(browser.run({{"action", "tab"}, {"origin", "https://github.com/login"}})["ok"], true);

    // The browser's window in front; the shortcut opens the panel over the page.
    desktop.session().run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
         QStringLiteral("--class"), QStringLiteral("chromium"), QStringLiteral("windowactivate"),
         QStringLiteral("--sync")});
    ASSERT_TRUE(openPanel(QStringLiteral("open")));
    QStringList rows;
    ASSERT_TRUE(waitUntil([&] {
        rows = desktop.probe(QStringLiteral("panel results")).split(QLatin1Char('|'));
        return rows.size() == 5;  // the page's two logins under their heading, then the rest
    })) << rows.join(QLatin1Char('|')).toStdString();
    desktop.shot(QStringLiteral("qa-over-page"));
    const QString picked = rows.value(1);
    ASSERT_TRUE(picked.startsWith(QLatin1String("GitHub "))) << picked.toStdString();

    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));
    const json ready = browser.run({{"action", "event"}});
    EXPECT_EQ(ready["reply"]["type"], "fill_ready") << ready.dump();
    EXPECT_EQ(ready["reply"]["origin"], "https://github.com");
    const json fill =
        browser.run({{"action", "send"},
                     {"message",
                      {{"id", "t1"},
                       {"type", "browser_take_fill"},
                       {"origin", "https://github.com/login"}}}})["reply"]["data"]["fill"];
    const std::map<QString, std::pair<std::string, std::string>> logins = {
        {QStringLiteral("GitHub personal"), {"alice@example.com", "gh-personal"}},
        {QStringLiteral("GitHub work"), {"bob@work.example", "gh-work"}}};
    ASSERT_TRUE(logins.contains(picked)) << picked.toStdString();
    EXPECT_EQ(fill["username"], logins.at(picked).first) << fill.dump();
    EXPECT_EQ(fill["password"], logins.at(picked).second);
    EXPECT_EQ(fill["origin"], "https://github.com");
    browser.finish();
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
