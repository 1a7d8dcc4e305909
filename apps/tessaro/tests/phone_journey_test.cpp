// The phone-sized window of the real tessaro-desktop under an X server, with real clicks: the
// window narrowed below the phone breakpoint shows the tab bar and, the first time, the home
// tour; the settings tab, kept while the home tab is shown, has its Trash row where it was left,
// which opens the trash with the item the command-line tool moved there; its Restore puts the item
// back in the vault, as the tool then lists it. The tour is stepped through with its buttons, and
// the search tab's index bar shows the letter held down. Narrowed with a selected item, a search
// text and an editor's unsaved title, and widened again (the home tour open meanwhile goes with the
// phone layout), the window still has all three; widened and narrowed again, the phone search tab
// keeps its query. An item opened from the home tab shows the phone's item view: its edit button
// opens the editor, its More sheet duplicates the item and, after a confirmation, moves it to the
// trash, as the tool then sees. The sheet of More, dragged with the real pointer from one of its
// rows, springs back from a slow drag of 100 pixels and from a quick one held still before the
// button is let go, and closes, choosing nothing, from a slow drag of 130 pixels and from a quick
// flick of 60. Each step leaves a picture in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::waitUntil;

constexpr const char* kPhonePassword = "correct horse battery staple";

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
        ASSERT_EQ(desktop.control(QStringLiteral("create ") + kPhonePassword), "ok");
        ASSERT_TRUE(desktop.stop());
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kPhonePassword), "ok");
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

    // The main window resized to `width` by `height` at the screen's top left corner.
    void sizeTo(int width, int height) {
        const QString window =
            desktop.session()
                .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                .trimmed();
        desktop.session().run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowsize"), window, QString::number(width),
                               QString::number(height)});
        desktop.session().run(
            QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    }

    // The window narrowed below the phone breakpoint, whole on the session's 800-pixel screen.
    void narrow() {
        sizeTo(390, 740);
        ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("mobileTabBar")); }))
            << "no phone layout";
    }

    // Narrowed for the first time: the phone home page's tour shows first, and is skipped.
    void narrowPastTheTour() {
        narrow();
        ASSERT_TRUE(
            desktop.waitFor(QStringLiteral("texts featureTourProgress"), QStringLiteral("1/3")));
        ASSERT_TRUE(desktop.click(QStringLiteral("featureTourSkip")));
        ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("featureTour")); }));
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

    // Below the phone breakpoint the window takes the phone layout; its first home page
    // shows the tour, skipped here.
    ASSERT_NO_FATAL_FAILURE(narrowPastTheTour());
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
    // The settings tab is kept while the home tab is shown: back on it, it is where it was left.
    ASSERT_TRUE(desktop.click(QStringLiteral("tab.home")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("tab.settings")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
    EXPECT_TRUE(shown(desktop, QStringLiteral("settingsRow:trash")));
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
    // The row changes at once; the core's write follows on its own turn.
    tessaro_test::ProcessOutput listed;
    EXPECT_TRUE(waitUntil([&] {
        listed = desktop.tessaro({"list"});
        return listed.exit_code == 0 && listed.out.find("Forum") != std::string::npos;
    })) << listed.err
        << listed.out;
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PhoneJourney, TheHomeTourStepsThroughAndTheIndexBarShowsTheLetterHeld) {
    confirmed({"create", "Atlas", "--username", "ann", "--password", "atlas-pass-1"},
              QStringLiteral("Confirm new item"));
    confirmed({"create", "中国银行", "--username", "bob", "--password", "bank-pass-22"},
              QStringLiteral("Confirm new item"));
    narrow();
    // The tour: Next, Next, Got it; each step says where it is.
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("texts featureTourProgress"), QStringLiteral("1/3")));
    desktop.shot(QStringLiteral("11-tour-search"));
    ASSERT_TRUE(desktop.click(QStringLiteral("featureTourNext")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("texts featureTourProgress"), QStringLiteral("2/3")));
    ASSERT_TRUE(desktop.click(QStringLiteral("featureTourNext")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("texts featureTourProgress"), QStringLiteral("3/3")));
    EXPECT_FALSE(shown(desktop, QStringLiteral("featureTourSkip")));
    desktop.shot(QStringLiteral("12-tour-tabs"));
    ASSERT_TRUE(desktop.click(QStringLiteral("featureTourNext")));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("featureTour")); }));

    // The search tab: A and Z (中国银行 under Z); the bar's lower half is Z's.
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileHomeSearch")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("azIndexBar")); }));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("texts azIndexBar"), QStringLiteral("A Z")));
    const QStringList at = desktop.probe(QStringLiteral("where azIndexBar")).split(' ');
    const int x = at.value(0).toInt();
    const int y = at.value(1).toInt();
    // Two letters in cells of 16 below an inset of 4: the centre is Z's cell's top edge.
    desktop.session().run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                      QString::number(x), QString::number(y + 8)});
    desktop.session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("texts azOverlayLetter"), QStringLiteral("Z")));
    desktop.shot(QStringLiteral("13-index-bar-held"));
    desktop.session().run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                      QString::number(x), QString::number(y - 8)});
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("texts azOverlayLetter"), QStringLiteral("A")));
    desktop.session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("azOverlayLetter")); }));
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PhoneJourney, NarrowedAndWidenedAgainTheWindowKeepsSelectionSearchAndDraft) {
    for (const std::string title : {"Forum", "Shop", "Atlas"})
        confirmed({"create", title, "--username", "ann", "--password", title + "-pass-1"},
                  QStringLiteral("Confirm new item"));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("3")));

    // The search "sho" leaves Shop, chosen with the arrow key; its editor opened from the
    // detail and its title changed, not saved.
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSearch")));
    ASSERT_TRUE(desktop.type(QStringLiteral("sho")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Down")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("text detailTitle"), QStringLiteral("Shop")));
    ASSERT_TRUE(desktop.click(QStringLiteral("detailEdit")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("field itemEditTitle"), QStringLiteral("Shop")));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditTitle")));
    ASSERT_TRUE(desktop.key(QStringLiteral("End")));
    ASSERT_TRUE(desktop.type(QStringLiteral(" Outlet")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("field itemEditTitle"), QStringLiteral("Shop Outlet")));
    desktop.shot(QStringLiteral("21-wide-draft"));

    // Narrowed: the phone layout, which shows none of the desktop's panes, and its home tour;
    // the window is widened again with the tour still open.
    narrow();
    EXPECT_FALSE(shown(desktop, QStringLiteral("vaultSearch")));
    EXPECT_FALSE(shown(desktop, QStringLiteral("itemEditTitle")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("texts featureTourProgress"), QStringLiteral("1/3")));
    desktop.shot(QStringLiteral("22-narrowed"));

    // Widened again: the list and its editor as they were.
    sizeTo(1100, 740);
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("mobileTabBar")); }))
        << "still the phone layout";
    // The phone page's tour went with it rather than dimming the desktop layout.
    EXPECT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("featureTour")); }))
        << "the tour still covers the window";
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("field vaultSearch"), QStringLiteral("sho")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("field itemEditTitle"), QStringLiteral("Shop Outlet")));
    desktop.shot(QStringLiteral("23-widened"));

    // The editor closed without saving: the detail of the item still selected, under its old
    // title, which the vault still holds.
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditCancel")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Save your changes?")));
    ASSERT_TRUE(desktop.click(QStringLiteral("secondaryButton")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text detailTitle"), QStringLiteral("Shop")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("field vaultSearch"), QStringLiteral("sho")));
    desktop.shot(QStringLiteral("24-draft-dropped"));
    const auto listed = desktop.tessaro({"list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Shop"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Outlet"), std::string::npos) << listed.out;
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PhoneJourney, WidenedAndNarrowedAgainThePhoneSearchKeepsItsQuery) {
    confirmed({"create", "Atlas", "--username", "ann", "--password", "atlas-pass-1"},
              QStringLiteral("Confirm new item"));
    confirmed({"create", "Forum", "--username", "bob", "--password", "forum-pass-22"},
              QStringLiteral("Confirm new item"));
    ASSERT_NO_FATAL_FAILURE(narrowPastTheTour());
    // The search tab with a query typed into its field, which has the keyboard.
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileHomeSearch")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("mobileSearch")); }));
    ASSERT_TRUE(desktop.type(QStringLiteral("atl")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("field mobileSearch"), QStringLiteral("atl")));
    // A query shows the flat list of matches, without the index bar.
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("azIndexBar")); }))
        << "the query was not applied";
    desktop.shot(QStringLiteral("31-phone-search"));

    sizeTo(1100, 740);
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("mobileTabBar")); }))
        << "still the phone layout";
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("vaultSearch")); }));
    desktop.shot(QStringLiteral("32-widened"));

    // Narrowed again: the same tab with the same query, still applied.
    narrow();
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("field mobileSearch"), QStringLiteral("atl")));
    EXPECT_TRUE(desktop.settled(QStringLiteral("mobileSearch")));
    EXPECT_FALSE(shown(desktop, QStringLiteral("azIndexBar")));
    desktop.shot(QStringLiteral("33-narrowed-again"));
    EXPECT_TRUE(desktop.stop());
}

TEST_F(PhoneJourney, AnItemOpensInThePhoneViewWhoseMoreSheetActsOnIt) {
    confirmed({"create", "Forum", "--username", "bob", "--password", "forum-pass-1", "--url",
               "https://forum.example.org"},
              QStringLiteral("Confirm new item"));
    ASSERT_NO_FATAL_FAILURE(narrowPastTheTour());

    // The one recent row opens the item in the phone's view, not the desktop panel.
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileRecentList")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("ItemDetailPage")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text mobileDetailTitle"), QStringLiteral("Forum")));
    EXPECT_FALSE(shown(desktop, QStringLiteral("detailEdit")));
    desktop.shot(QStringLiteral("41-phone-item"));

    // Edit opens the editor of the item; leaving it unchanged comes back to the view.
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileDetailEdit")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("field itemEditTitle"), QStringLiteral("Forum")));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditCancel")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("ItemDetailPage")));

    // More: the sheet of what a live item in one vault allows; Duplicate makes a copy the tool
    // lists.
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileDetailMore")));
    ASSERT_TRUE(desktop.waitFor(
        QStringLiteral("texts adaptiveMenuRow"),
        QStringLiteral(
            "Duplicate item|Share with someone|AI access · No access|Archive|Move to Trash")));
    ASSERT_TRUE(desktop.settled(QStringLiteral("adaptiveMenuRow=Duplicate item")));
    desktop.shot(QStringLiteral("42-phone-item-more"));
    ASSERT_TRUE(desktop.click(QStringLiteral("adaptiveMenuRow=Duplicate item")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("toast"), QStringLiteral("Copied")));
    tessaro_test::ProcessOutput listed;
    EXPECT_TRUE(waitUntil([&] {
        listed = desktop.tessaro({"list"});
        return listed.exit_code == 0 && listed.out.find("Forum (copy)") != std::string::npos;
    })) << listed.err
        << listed.out;

    // Move to Trash asks first; confirmed, the view goes back home and says so.
    ASSERT_TRUE(desktop.settled(QStringLiteral("mobileDetailMore")));
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileDetailMore")));
    ASSERT_TRUE(desktop.settled(QStringLiteral("adaptiveMenuRow=Move to Trash")));
    ASSERT_TRUE(desktop.click(QStringLiteral("adaptiveMenuRow=Move to Trash")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Move to Trash")));
    desktop.shot(QStringLiteral("43-phone-trash-confirm"));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("toast"), QStringLiteral("Moved to Trash")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    desktop.shot(QStringLiteral("44-phone-trashed"));
    // The tool lists the copy and no longer the item itself.
    EXPECT_TRUE(waitUntil([&] {
        listed = desktop.tessaro({"list"});
        if (listed.exit_code != 0)
            return false;
        const std::string& out = listed.out;
        size_t plain = 0;
        for (size_t at = out.find("Forum"); at != std::string::npos; at = out.find("Forum", at + 1))
            if (out.compare(at, 12, "Forum (copy)") != 0)
                ++plain;
        return plain == 0 && out.find("Forum (copy)") != std::string::npos;
    })) << listed.err
        << listed.out;
    EXPECT_TRUE(desktop.stop());
}

// A sheet dragged down with the real pointer, in one run of xdotool so that the pauses are its
// own: pressed at the centre of the visible control `name`, moved down by `dy` in `steps` equal
// steps `pauseMs` apart, then let go (or, with `release` false, held down).
void dragDown(RealDesktop& desktop, const QString& name, int dy, int steps, int pauseMs,
              bool release = true) {
    const QStringList at = desktop.probe(QStringLiteral("where ") + name).split(QLatin1Char(' '));
    ASSERT_EQ(at.size(), 2) << "no visible control " << name.toStdString();
    const QString& x = at[0];
    const int y = at[1].toInt();
    QStringList args = {QStringLiteral("mousemove"), x,
                        QString::number(y),          QStringLiteral("mousedown"),
                        QStringLiteral("1"),         QStringLiteral("sleep"),
                        QStringLiteral("0.1")};
    const QString pause = QString::number(pauseMs / 1000.0, 'f', 3);
    for (int i = 1; i <= steps; ++i)
        args << QStringLiteral("mousemove") << x << QString::number(y + dy * i / steps)
             << QStringLiteral("sleep") << pause;
    if (release)
        args << QStringLiteral("mouseup") << QStringLiteral("1");
    desktop.session().run(QStringLiteral("xdotool"), args);
}

TEST_F(PhoneJourney, TheSheetFollowsThePointerAndClosesPastItsDistanceOrSpeed) {
    confirmed({"create", "Forum", "--username", "bob", "--password", "forum-pass-1"},
              QStringLiteral("Confirm new item"));
    ASSERT_NO_FATAL_FAILURE(narrowPastTheTour());
    ASSERT_TRUE(desktop.click(QStringLiteral("mobileRecentList")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("ItemDetailPage")));

    const QString row = QStringLiteral("adaptiveMenuRow=Duplicate item");
    QString resting;
    const auto open = [&] {
        ASSERT_TRUE(desktop.settled(QStringLiteral("mobileDetailMore")));
        ASSERT_TRUE(desktop.click(QStringLiteral("mobileDetailMore")));
        ASSERT_TRUE(desktop.settled(row));
        resting = desktop.probe(QStringLiteral("where ") + row);
    };
    const auto yOf = [&](const QString& where) {
        return where.section(QLatin1Char(' '), 1).toInt();
    };
    const auto springsBack = [&] {
        EXPECT_TRUE(waitUntil([&] {
            return desktop.probe(QStringLiteral("where ") + row) == resting;
        })) << "the sheet stayed at "
            << desktop.probe(QStringLiteral("where ") + row).toStdString() << ", not "
            << resting.toStdString();
        EXPECT_NE(desktop.probe(QStringLiteral("dialog")), QStringLiteral("none"));
    };
    const auto closesChoosingNothing = [&] {
        EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
        EXPECT_EQ(desktop.probe(QStringLiteral("location")), QStringLiteral("ItemDetailPage"));
        EXPECT_EQ(desktop.probe(QStringLiteral("toast")), QStringLiteral("none"));
    };

    // Held down 100 pixels lower: the sheet went with the pointer. Let go slowly: back.
    open();
    dragDown(desktop, row, 100, 10, 40, false);
    EXPECT_TRUE(waitUntil([&] {
        return yOf(desktop.probe(QStringLiteral("where ") + row)) == yOf(resting) + 100;
    })) << desktop.probe(QStringLiteral("where ") + row).toStdString();
    desktop.shot(QStringLiteral("51-sheet-held"));
    desktop.session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("mouseup"), QStringLiteral("1")});
    springsBack();
    desktop.shot(QStringLiteral("52-sheet-sprung-back"));

    // A slow drag of 100 pixels, let go at once: back again.
    dragDown(desktop, row, 100, 10, 40);
    springsBack();

    // A quick flick of 60 pixels held still before it is let go throws nothing: back.
    dragDown(desktop, row, 60, 3, 10, false);
    QThread::msleep(200);
    desktop.session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("mouseup"), QStringLiteral("1")});
    springsBack();

    // Past 120 pixels, however slowly: closed, and the row it started on was not chosen.
    dragDown(desktop, row, 130, 13, 40);
    closesChoosingNothing();
    desktop.shot(QStringLiteral("53-sheet-dragged-away"));

    // A flick of 60 pixels at 2,000 pixels a second: closed.
    open();
    dragDown(desktop, row, 60, 3, 10);
    closesChoosingNothing();
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
