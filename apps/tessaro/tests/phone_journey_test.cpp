// The phone-sized window of the real tessaro-desktop under an X server, with real clicks: the
// window narrowed below the phone breakpoint shows the tab bar; the settings tab's Trash row
// opens the trash with the item the command-line tool moved there; its Restore puts the item
// back in the vault, as the tool then lists it. Each step leaves a picture in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kPassword = "correct horse battery staple";

bool shown(RealDesktop& d, const QString& name) {
    const QString where = d.probe(QStringLiteral("where ") + name);
    return !where.isEmpty() && where != QLatin1String("none");
}

class PhoneJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
            qputenv("TESSARO_E2E_SHOTS",
                    (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../phone_journey_shots").toUtf8());
        auto& env = desktop.session().environment();
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPassword), "ok");
        ASSERT_TRUE(desktop.stop());
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPassword), "ok");
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    }

    // A command of the tool that the window asks to confirm; confirmed there.
    void confirmed(std::vector<std::string> args, const QString& dialog) {
        auto running = desktop.tessaroAsync(std::move(args));
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), dialog));
        ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
        const auto done = running.get();
        ASSERT_EQ(done.exit_code, 0) << done.err;
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
    }

    RealDesktop desktop;
};

TEST_F(PhoneJourney, TheTrashOfThePhoneLayoutRestoresAnItem) {
    confirmed({"create", "Forum", "--username", "bob", "--password", "forum-pass-1", "--url",
               "https://forum.example.org"},
              QStringLiteral("Confirm new item"));
    confirmed({"create", "Shop", "--username", "ann", "--password", "shop-pass-22"},
              QStringLiteral("Confirm new item"));
    auto trashing = desktop.tessaroAsync({"delete", "Forum"});
    ASSERT_TRUE(waitUntil([&] { return desktop.probe(QStringLiteral("dialog")) != "none"; }));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    ASSERT_EQ(trashing.get().exit_code, 0);
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("count trash"), QStringLiteral("1")));

    // Below the phone breakpoint the window takes the phone layout.
    const QString window = desktop.session()
                               .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                               .trimmed();
    desktop.session().run(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), window, QStringLiteral("390"), QStringLiteral("740")});
    // The session's screen is 800 pixels high: the whole narrowed window on it.
    desktop.session().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window,
                                                      QStringLiteral("0"), QStringLiteral("0")});
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("mobileTabBar")); }))
        << "no phone layout";
    desktop.shot(QStringLiteral("01-phone-home"));

    // Settings → Trash.
    ASSERT_TRUE(waitUntil([&] {
        const QString where = desktop.probe(QStringLiteral("where tab.settings"));
        return where != QLatin1String("none") && where.section(QLatin1Char(' '), 1).toInt() < 800;
    }));
    ASSERT_TRUE(desktop.click(QStringLiteral("tab.settings")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
    desktop.shot(QStringLiteral("02-settings"));
    // The row is in the second group, below the fold of a phone screen: scrolled to.
    ASSERT_TRUE(waitUntil([&] {
        if (shown(desktop, QStringLiteral("settingsRow:trash")))
            return true;
        desktop.wheel(QStringLiteral("settingsRow:sync"), 2);
        return false;
    }));
    desktop.shot(QStringLiteral("03-settings-scrolled"));
    ASSERT_TRUE(desktop.click(QStringLiteral("settingsRow:trash")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("MobileManagePage")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("texts manageRowTitle"), QStringLiteral("Forum")));
    EXPECT_TRUE(shown(desktop, QStringLiteral("emptyTrashButton")));
    desktop.shot(QStringLiteral("04-trash"));

    // Restore: asks nothing, says so, and the item is back where the tool sees it.
    ASSERT_TRUE(desktop.click(QStringLiteral("manageRestore")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("toast"), QStringLiteral("Restored from Trash")));
    EXPECT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("manageEmptyState")); }));
    EXPECT_FALSE(shown(desktop, QStringLiteral("emptyTrashButton")));
    desktop.shot(QStringLiteral("05-restored"));
    const auto listed = desktop.tessaro({"list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Forum"), std::string::npos) << listed.out;
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
