/*
 * Tests the field that shows a stored value, such as a password or a note, in masked, coloured,
 * whole or collapsed form, and lets the user copy, reveal or enlarge it. Masking and grouping are
 * first checked as plain text functions; the other tests put a field in a window, simulate hover
 * to bring up its split button, and work through its menu and clicks. Copies are collected through
 * the copy callback, which shows that masking and grouping affect the display and never the copied
 * value. Replacing the arguments of a live field shows which state, such as revealed, survives an
 * update.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include "design_system/controls/password_display.h"
#include "design_system/controls/secure_field.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/tests/widget_test_support.h"

namespace {

const QString kBullet = QString(QChar(0x2022));

// A full mask has 12 bullets whatever the value's length, so "abc" and 40 letters look alike. The
// partial masks fall back to bullets alone when the parts they show would give away everything:
// four characters for lastFour, eight for firstAndLast. With 12 characters, firstAndLast shows
// four at each end around four bullets.
TEST(SecureFieldMasks, TableOfCases) {
    struct Case {
        QString value;
        SecureFieldMask mask;
        QString shown;
    };
    const Case cases[] = {
        {"", SecureFieldMask::full, ""},
        {"abc", SecureFieldMask::none, "abc"},
        {"abc", SecureFieldMask::full, kBullet.repeated(12)},
        {QString("x").repeated(40), SecureFieldMask::full, kBullet.repeated(12)},
        {"1234", SecureFieldMask::lastFour, kBullet.repeated(4)},
        {"12345", SecureFieldMask::lastFour, kBullet.repeated(4) + " 2345"},
        {"12345678", SecureFieldMask::firstAndLast, kBullet.repeated(8)},
        {"abcdefghijkl", SecureFieldMask::firstAndLast, "abcd" + kBullet.repeated(4) + "ijkl"},
        // UTF-16 units: an emoji counts two.
        {QString::fromUtf8("ab😀"), SecureFieldMask::lastFour, kBullet.repeated(4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(secureFieldApplyMask(c.value, c.mask), c.shown) << qPrintable(c.value);
    }
}

// A space goes between groups and not after the last one, so exactly five characters stay
// unchanged, while 12 become 5 + 5 + 2.
TEST(SecureFieldMasks, GroupsOfFive) {
    EXPECT_EQ(secureFieldGroupForReading("abcde"), "abcde");
    EXPECT_EQ(secureFieldGroupForReading("abcdef"), "abcde f");
    EXPECT_EQ(secureFieldGroupForReading("abcdefghijkl"), "abcde fghij kl");
}

// Puts one field in a shown window and records what it copies. The copy callback holds a pointer
// to the fixture, so a fixture must stay where it was built.
struct FieldFixture {
    TestWindow w;
    SecureField* field;
    QStringList copies;
    int histories = 0;

    explicit FieldFixture(SecureFieldArgs args, bool withCopy = true) {
        // Without the callback the field uses its own way of copying, which the clipboard test
        // relies on.
        if (withCopy)
            args.onCopy = [this](const QString& v) { copies.append(v); };
        field = w.add(new SecureField(std::move(args)));
        w.layout->addStretch(1);
        w.show();
    }
    // Unchecked cast: call it only while the field's menu is the topmost overlay, and note that it
    // gives null when none is open.
    VeltoMenuOverlay* menu() { return static_cast<VeltoMenuOverlay*>(w.topOverlay()); }
    QStringList menuLabels() {
        QStringList labels;
        for (const auto& e : menu()->menuCard()->entries())
            labels.append(e.label);
        return labels;
    }
};

TEST(SecureField, ConcealedValueStartsHiddenAndRevealsThroughTheMenu) {
    FieldFixture f({"Password", "hunter2", true, SecureFieldMask::none, true});
    // The arguments ask for no mask, but the value is concealed and not yet revealed, so the full
    // mask applies anyway.
    EXPECT_EQ(f.field->effectiveMask(), SecureFieldMask::full);
    EXPECT_EQ(f.field->shownText(), kBullet.repeated(12));
    EXPECT_EQ(f.field->valueKind(), "line");
    // The split button shows on hover, so the enter event has to come before the click on its menu
    // part.
    sendEnter(f.field);
    ASSERT_NE(f.field->splitButton(), nullptr);
    EXPECT_TRUE(f.field->splitButton()->isVisible());
    QTest::mouseClick(f.field->splitButton()->menuPart(), Qt::LeftButton);
    ASSERT_NE(f.menu(), nullptr);
    EXPECT_EQ(f.menuLabels(), (QStringList{"Show", "Large Type"}));  // no history without onHistory
    // A menu opens with no highlight, so one Down lands on the first entry, "Show".
    QTest::keyClick(f.menu(), Qt::Key_Down);
    QTest::keyClick(f.menu(), Qt::Key_Return);
    // The choice is handled when the menu's task resumes from the event loop; the revealed state
    // would still be false without this.
    TestWindow::settle();
    EXPECT_TRUE(f.field->isRevealed());
    EXPECT_EQ(f.field->shownText(), "hunter2");
    EXPECT_EQ(f.field->valueKind(), "colored");
}

TEST(SecureField, MenuKeepsTheHoverLookAndOffersHistory) {
    SecureFieldArgs args{"Password", "hunter2", true, SecureFieldMask::none, true};
    int histories = 0;
    args.onHistory = [&] { ++histories; };
    FieldFixture f(args);
    sendEnter(f.field);
    QTest::mouseClick(f.field->splitButton()->menuPart(), Qt::LeftButton);
    EXPECT_EQ(f.menuLabels(), (QStringList{"Show", "Large Type", "View history"}));
    // The pointer leaves the field while its menu is open. The background and the split button
    // have to stay, since the menu still belongs to this field.
    sendLeave(f.field);
    EXPECT_TRUE(f.field->isMenuOpen());
    EXPECT_EQ(f.field->currentBackground(), velto(f.field).surfaceMuted);
    EXPECT_TRUE(f.field->splitButton()->isVisible());
    // End jumps to the last entry, "View history", which is there because a history callback was
    // given.
    QTest::keyClick(f.menu(), Qt::Key_End);
    QTest::keyClick(f.menu(), Qt::Key_Return);
    TestWindow::settle();
    EXPECT_EQ(histories, 1);
    EXPECT_FALSE(f.field->isMenuOpen());
}

// A field shown where the pointer already is (a detail body swapped in under it): the toolkit
// sends the field its enter event, then goes on to the children under the pointer, so the hover
// look must keep them. Rebuilding them there had the enter events reach freed widgets.
TEST(SecureField, ShownUnderThePointerKeepsItsChildren) {
    TestWindow w;
    auto* holder = w.add(new QWidget);
    auto* holderLayout = new QVBoxLayout(holder);
    SecureFieldArgs args{"Password", "hunter2", true, SecureFieldMask::none, true};
    auto* field = new SecureField(args);
    holderLayout->addWidget(field);
    holderLayout->addStretch(1);
    w.layout->addStretch(1);
    // Hiding the holder first lets the pointer be placed before the field appears, so the enter
    // event results from showing the field and not from moving the mouse.
    holder->hide();
    w.show();
    const QPoint over(60, 30);
    QCursor::setPos(w.window->mapToGlobal(over));
    QTest::mouseMove(w.window.get(), over);
    TestWindow::settle();
    // A QPointer turns null when its widget is deleted, so the later checks can detect a rebuild
    // without touching freed memory.
    QPointer<QWidget> label = field->findChild<QWidget*>(QStringLiteral("secureFieldLabel"));
    ASSERT_TRUE(label);
    holder->show();
    TestWindow::settle();
    // Confirms that the chosen point really falls on the field; if the layout moved it elsewhere,
    // the hover checks below would say nothing.
    ASSERT_TRUE(field->geometry().contains(field->parentWidget()->mapFrom(w.window.get(), over)));
    EXPECT_TRUE(field->underMouse());
    EXPECT_TRUE(label) << "the hover rebuilt the field's children";
    ASSERT_NE(field->splitButton(), nullptr);
    EXPECT_TRUE(field->splitButton()->isVisible());
    sendLeave(field);
    EXPECT_TRUE(label);
    EXPECT_FALSE(field->splitButton()->isVisible());
}

TEST(SecureField, ChineseFallbackTextsFollowTheWindowLanguage) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::chinese);
    auto* field = w.add(new SecureField({"密码", "hunter2", true, SecureFieldMask::none, true}));
    w.show();
    sendEnter(field);
    EXPECT_EQ(field->splitButton()->primaryPart()->accessibleName(), QString::fromUtf8("复制"));
    QTest::mouseClick(field->splitButton()->menuPart(), Qt::LeftButton);
    auto* menu = static_cast<VeltoMenuOverlay*>(w.topOverlay());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menuCard()->entries()[0].label, QString::fromUtf8("显示"));
    EXPECT_EQ(menu->menuCard()->entries()[1].label, QString::fromUtf8("放大显示"));
    menu->dismiss();
    // The menu's caller resumes from the event loop; let it finish before the window goes.
    QCoreApplication::sendPostedEvents();
}

TEST(SecureField, MovedToAnotherWindowSpeaksItsLanguage) {
    TestWindow english;
    TestWindow chinese(VeltoTheme::light(), VeltoLanguage::chinese);
    auto* field =
        english.add(new SecureField({"Password", "hunter2", true, SecureFieldMask::none, true}));
    english.show();
    chinese.show();
    // Fetches the button again on each call and keeps no pointer to it, because a change of
    // language may replace the field's children.
    const auto copyLabel = [&] { return field->splitButton()->primaryPart()->accessibleName(); };
    EXPECT_EQ(copyLabel(), "Copy");
    // Kept as an identity to compare: the same pointer after the move means the view was not
    // rebuilt.
    const QWidget* view = field->valueView();
    // Another place in a window of the same language: the field stays as it is.
    auto* box = english.add(new QWidget);
    field->setParent(box);
    TestWindow::settle();
    EXPECT_EQ(field->valueView(), view);
    EXPECT_EQ(copyLabel(), "Copy");
    // Adding the field to the other window's layout also changes its parent, and that move between
    // windows is what must refresh the texts. Moving it back has to work the same way.
    chinese.layout->addWidget(field);
    TestWindow::settle();
    EXPECT_EQ(copyLabel(), QString::fromUtf8("复制"));
    english.layout->addWidget(field);
    TestWindow::settle();
    EXPECT_EQ(copyLabel(), "Copy");
}

// Both ways of copying are tried, a click on the field and the copy part of the button. Each must
// deliver all 16 digits although only the last four are on display.
TEST(SecureField, CopyAlwaysCopiesTheWholeValue) {
    FieldFixture f({"Card", "4111111111111111", true, SecureFieldMask::lastFour, true});
    QTest::mouseClick(f.field, Qt::LeftButton);
    sendEnter(f.field);
    QTest::mouseClick(f.field->splitButton()->primaryPart(), Qt::LeftButton);
    EXPECT_EQ(f.copies, (QStringList{"4111111111111111", "4111111111111111"}));
}

TEST(SecureField, WithoutOnCopyTheValueGoesToTheClipboard) {
    FieldFixture f({"User", "octocat"}, false);
    // A known text is placed first, so a leftover "octocat" from elsewhere cannot make the test
    // pass.
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(f.field, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "octocat");
}

// With nothing to copy or reveal, the field drops its interactive parts: hovering brings neither
// button, badge nor background, and a click copies nothing.
TEST(SecureField, EmptyValueShowsADashAndDoesNothing) {
    auto* badge = new QWidget;
    SecureFieldArgs args{"Notes", ""};
    args.badge = badge;
    FieldFixture f(args);
    EXPECT_EQ(f.field->valueKind(), "empty");
    EXPECT_EQ(static_cast<VeltoLabel*>(f.field->valueView())->text(), QString::fromUtf8("—"));
    sendEnter(f.field);
    EXPECT_FALSE(f.field->splitButton()->isVisible());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(f.field->currentBackground(), QColor(Qt::transparent));
    QTest::mouseClick(f.field, Qt::LeftButton);
    EXPECT_TRUE(f.copies.isEmpty());
}

TEST(SecureField, ColouredOnlyForShortOneLineMonospacedSecrets) {
    // One character over the limit: 65 are shown plainly as a whole, while 64, further down, are
    // still coloured.
    FieldFixture f({"Key", QString("k").repeated(65), true, SecureFieldMask::none, true});
    f.field->setRevealed(true);
    EXPECT_EQ(f.field->valueKind(), "whole");
    // A line break rules out colouring even for a short value.
    SecureFieldArgs broken{"Key", "line one\nline two", true, SecureFieldMask::none, true};
    f.field->setArgs(broken);
    f.field->setRevealed(true);
    EXPECT_NE(f.field->valueKind(), "colored");
    SecureFieldArgs ok{"Key", QString("k").repeated(64), true, SecureFieldMask::none, true};
    f.field->setArgs(ok);
    EXPECT_EQ(f.field->valueKind(), "colored");  // still revealed: maskability did not change
}

// Replacing one concealed password with another keeps it revealed. Passing through a value that is
// not concealed resets that choice, so when concealment returns the value is hidden again and the
// user has to reveal it anew.
TEST(SecureField, RevealResetsOnlyWhenMaskabilityChanges) {
    FieldFixture f({"Password", "one", true, SecureFieldMask::none, true});
    f.field->setRevealed(true);
    f.field->setArgs({"Password", "two", true, SecureFieldMask::none, true});
    EXPECT_TRUE(f.field->isRevealed());
    f.field->setArgs({"Password", "two", false, SecureFieldMask::none, true});
    EXPECT_TRUE(f.field->isRevealed());  // plain values always show
    f.field->setArgs({"Password", "two", true, SecureFieldMask::none, true});
    EXPECT_FALSE(f.field->isRevealed());
}

TEST(SecureField, LongNotesCollapseToSixLines) {
    // Six full lines and "last" make seven, one more than the collapsed view holds.
    const QString six = QString("line\n").repeated(6) + "last";
    FieldFixture f({"Notes", six});
    EXPECT_TRUE(f.field->isLong());
    EXPECT_EQ(f.field->valueKind(), "clamped");
    ASSERT_NE(f.field->toggle(), nullptr);
    EXPECT_TRUE(static_cast<VeltoLabel*>(f.field->valueView())->isTruncated());
    QTest::mouseClick(f.field->toggle(), Qt::LeftButton);
    // Expanding replaces the value view, so it is looked up again after the events have run.
    TestWindow::settle();
    EXPECT_TRUE(f.field->isExpanded());
    EXPECT_EQ(f.field->valueKind(), "whole");
    ASSERT_NE(f.field->toggle(), nullptr);
    EXPECT_TRUE(f.copies.isEmpty());  // the toggle is not a copy

    QString five = QString("line\n").repeated(5);
    // Five lines of five characters, breaks included, take 25, so 215 letters fill the text to
    // 240. It then spans six lines and is still not long, which means no toggle.
    five += QString("x").repeated(240 - five.size());
    ASSERT_EQ(five.size(), 240);
    f.field->setArgs({"Notes", five});
    EXPECT_FALSE(f.field->isLong());
    EXPECT_EQ(f.field->toggle(), nullptr);
}

TEST(SecureField, LargeViewGroupsAndCopiesUngrouped) {
    FieldFixture f({"Password", "abcdefghijkl", true, SecureFieldMask::none, true});
    // The enlarged view shows spaces after every five characters to ease reading; its copy button
    // must still hand over the 12 original characters, then close the view.
    VeltoOverlay* large = f.field->openLargeView();
    auto* value = large->findChild<ColoredPasswordText*>("largeViewValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "abcde fghij kl");
    EXPECT_EQ(value->currentStyle().size, 24);
    auto* copy = large->findChild<VeltoIconButton*>("largeViewCopy");
    QTest::mouseClick(copy, Qt::LeftButton);
    TestWindow::settle();
    EXPECT_EQ(f.copies, QStringList{"abcdefghijkl"});
    EXPECT_EQ(f.w.topOverlay(), nullptr);
    // Esc closes it too; a long value uses the small size.
    f.field->setArgs({"Key", QString("k").repeated(49), true, SecureFieldMask::none, true});
    large = f.field->openLargeView();
    EXPECT_EQ(large->findChild<ColoredPasswordText*>("largeViewValue")->currentStyle().size, 15);
    QTest::keyClick(large, Qt::Key_Escape);
    TestWindow::settle();
    EXPECT_EQ(f.w.topOverlay(), nullptr);
}

TEST(SecureField, FootnoteIsTrimmedAndBlankOnesHidden) {
    SecureFieldArgs args{"User", "octocat"};
    args.footnote = "  updated yesterday  ";
    FieldFixture f(args);
    auto* foot = f.field->findChild<VeltoLabel*>("secureFieldFootnote");
    ASSERT_NE(foot, nullptr);
    EXPECT_EQ(foot->text(), "updated yesterday");
    // Blanks alone trim to nothing, and then the label is absent altogether, so it cannot leave an
    // empty line under the value.
    args.footnote = "   ";
    f.field->setArgs(args);
    EXPECT_EQ(f.field->findChild<VeltoLabel*>("secureFieldFootnote"), nullptr);
}

}  // namespace
