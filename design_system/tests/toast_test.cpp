/*
 * Shows toasts in a TestWindow and checks which one is current, when it closes, what its action
 * does and where it sits. ToastManager::show starts a toast, and the tests then reach its body
 * through the window's ToastHost. Time passes only when a test advances the fake clock, so the
 * limits are checked to the millisecond without waiting.
 */
#include <gtest/gtest.h>

#include "design_system/controls/toast_manager.h"
#include "design_system/tests/widget_test_support.h"

namespace {

// Null when no toast is up. Fetch it again after each show, because a new toast brings a new body
// and an older pointer may dangle.
ToastBody* current(TestWindow& w) {
    return ToastHost::of(w.window.get())->current();
}

TEST(Toast, ANewToastReplacesTheVisibleOneAtOnce) {
    TestWindow w;
    w.show();
    ToastManager::show(w.window.get(), "First");
    // A QPointer turns null when its object is deleted, which lets the test see that the first
    // body is destroyed and not merely hidden.
    QPointer<ToastBody> first = current(w);
    ASSERT_TRUE(first);
    ToastManager::show(w.window.get(), "Second");
    TestWindow::settle();
    EXPECT_FALSE(first);  // dismissed and gone
    ASSERT_NE(current(w), nullptr);
    EXPECT_EQ(current(w)->message(), "Second");
    EXPECT_EQ(w.window->findChildren<ToastBody*>().size(), 1);
    // The first toast's timer does not close the second.
    w.clock.advance(1999);
    EXPECT_NE(current(w), nullptr);
}

TEST(Toast, ClosesAfterItsDurationEvenWithAnAction) {
    TestWindow w;
    w.show();
    int undone = 0;
    ToastManager::show(
        w.window.get(), "Moved to Trash",
        {QString("Undo"), 5000, VeltoIcons::trash, [&] { ++undone; }, ToastTone::danger});
    ASSERT_TRUE(current(w)->hasAction());
    // 4999 and then 1 more reach the duration of 5000 exactly, so closing a millisecond early or
    // late fails.
    w.clock.advance(4999);
    EXPECT_NE(current(w), nullptr);
    w.clock.advance(1);
    EXPECT_EQ(current(w), nullptr);
    // Running out of time closes the toast without calling its action.
    EXPECT_EQ(undone, 0);
    // Default duration is two seconds.
    ToastManager::show(w.window.get(), "Copied");
    w.clock.advance(2000);
    EXPECT_EQ(current(w), nullptr);
}

TEST(Toast, ActionNeedsBothLabelAndCallback) {
    TestWindow w;
    w.show();
    // A label with an empty callback here, a callback without a label next: neither half alone
    // makes an action.
    ToastManager::show(w.window.get(), "x",
                       {QString("Undo"), 2000, VeltoIcons::check, {}, ToastTone::success});
    EXPECT_FALSE(current(w)->hasAction());
    const int withoutAction = current(w)->width();
    ToastManager::show(w.window.get(), "x",
                       {std::nullopt, 2000, VeltoIcons::check, [] {}, ToastTone::success});
    EXPECT_FALSE(current(w)->hasAction());
    // Equal widths show that no room is set aside for the missing action.
    EXPECT_EQ(current(w)->width(), withoutAction);
    EXPECT_TRUE(current(w)->actionRect().isNull());
}

TEST(Toast, TappingTheActionClosesTheToastThenRunsIt) {
    TestWindow w;
    w.show();
    // Starts as true so that a callback that never runs cannot pass the check for false.
    bool visibleWhenRun = true;
    int runs = 0;
    ToastManager::show(w.window.get(), "Moved",
                       {QString("Undo"), 5000, VeltoIcons::trash,
                        [&] {
                            ++runs;
                            visibleWhenRun = ToastHost::of(w.window.get())->current() != nullptr;
                        },
                        ToastTone::danger});
    ToastBody* body = current(w);
    // The rectangle is in the body's own coordinates, the ones mouseClick expects.
    const QPoint action = body->actionRect().center().toPoint();
    QTest::mouseClick(body, Qt::LeftButton, {}, action);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(visibleWhenRun);
    EXPECT_EQ(current(w), nullptr);
    w.clock.advance(10000);
    EXPECT_EQ(runs, 1);
}

TEST(Toast, PillLayout) {
    TestWindow w(VeltoTheme::dark());
    w.show();
    ToastManager::show(w.window.get(), "One line");
    ToastBody* body = current(w);
    EXPECT_LE(body->width(), 400);
    // QRect::bottom is top + height - 1, so the 1 is added back to get the real edge.
    EXPECT_EQ(body->geometry().bottom() + 1, w.window->height() - 16);
    EXPECT_NEAR(body->geometry().center().x(), w.window->width() / 2.0, 1);
    EXPECT_EQ(velto(body).ink.rgba(), 0xFF020617u);
    // A long message takes two lines at most, and the pill stays inside the margins.
    ToastManager::show(w.window.get(), QString("word ").repeated(200));
    body = current(w);
    EXPECT_LE(body->width(), 400);
    // Two lines of 12.5 * 1.35 make 33.75, rounded up to 34, which puts the whole bound at 55.
    EXPECT_LE(body->height(), int(std::ceil(2 * 12.5 * 1.35)) + 20 + 1);
}

// A bar along the window's bottom (a phone tab bar) keeps the toast 16 above it while shown.
TEST(Toast, FloatsAboveABottomBar) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::english, {390, 600});
    auto* bar = new QWidget(w.window.get());
    bar->setGeometry(0, 600 - 70, 390, 70);
    ToastManager::keepAbove(bar);
    w.show();
    ToastManager::show(w.window.get(), "Copied");
    // The bar starts at 530, so the toast ends at 514.
    EXPECT_EQ(current(w)->geometry().bottom() + 1, 600 - 70 - 16);
    bar->hide();
    // A hidden bar no longer counts, and the next toast ends at 584.
    ToastManager::show(w.window.get(), "Copied again");
    EXPECT_EQ(current(w)->geometry().bottom() + 1, 600 - 16);
}

TEST(Toast, NarrowWindowKeepsSideMargins) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::english, {300, 200});
    w.show();
    ToastManager::show(w.window.get(), QString("word ").repeated(50));
    ToastBody* body = current(w);
    // Margins of 24 leave 252 of the 300, less than the 400 a pill may take in a wide window. One
    // pixel of slack allows for rounding.
    EXPECT_GE(body->geometry().left(), 24 - 1);
    EXPECT_LE(body->geometry().right(), 300 - 24 + 1);
}

}  // namespace
