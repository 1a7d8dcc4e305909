// The adaptive menu and the phone layout's bottom sheet it shows: which form opens where, the
// rows, the height cap, and the drag that closes the sheet or lets it spring back.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "testing/task_wait/await_task.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/shell/adaptive_menu.h"

using namespace tessaro;
using bridge_test::awaitTask;
using fakes::FrameTestWindow;
using fakes::settle;

namespace {

// Each item's value is its own index, so a task's result names the row that was tapped. Only index
// 1 is destructive: items(3) gives one destructive row between two plain ones.
QList<AdaptiveMenuItem<int>> items(int count) {
    QList<AdaptiveMenuItem<int>> out;
    for (int i = 0; i < count; ++i)
        out.append({i, QStringLiteral("Choice %1").arg(i), VeltoIcons::shield, i == 1});
    return out;
}

// Looks at the last overlay in the window's open list. The cast gives null for an overlay of
// another kind as well as for none at all, so a null result can also mean that the popup form
// opened.
ui::MobileSheetOverlay* openSheet(QWidget* window) {
    const auto open = VeltoOverlay::openOverlays(window);
    return open.isEmpty() ? nullptr : qobject_cast<ui::MobileSheetOverlay*>(open.last());
}

// Gives an empty list when no sheet is open, so callers assert the size before they index into it.
QList<AdaptiveMenuRow*> rows(QWidget* window) {
    auto* sheet = openSheet(window);
    return sheet ? sheet->findChildren<AdaptiveMenuRow*>() : QList<AdaptiveMenuRow*>{};
}

}  // namespace

// The anchored cases at 1100 and 700 give the popup. Either missing condition alone gives the
// sheet: 1100 wide without an anchor, or 390 wide with one.
TEST(AdaptiveMenu, ThePopupNeedsAnAnchorAndAWideWindow) {
    struct Case {
        int width;
        bool anchored;
        bool sheet;
    };
    for (const Case& c : {Case{1100, true, false}, Case{700, true, false}, Case{1100, false, true},
                          Case{390, true, true}, Case{390, false, true}}) {
        FrameTestWindow frame({}, {c.width, 760});
        auto* anchor = new QWidget(frame.window.get());
        anchor->setGeometry(20, 20, 120, 30);
        frame.show();
        // The task is kept while the menu is open, because its result only arrives once the
        // overlay has closed.
        auto task = showAdaptiveMenu<int>(frame.window.get(), items(3),
                                          c.anchored ? anchor : nullptr, 240, 2, "Vaults");
        settle();
        const auto open = VeltoOverlay::openOverlays(frame.window.get());
        // Guards the open.first() below, which must not be called on an empty list.
        ASSERT_EQ(open.size(), 1) << c.width;
        EXPECT_EQ(openSheet(frame.window.get()) != nullptr, c.sheet) << c.width << c.anchored;
        EXPECT_EQ(qobject_cast<VeltoMenuOverlay*>(open.first()) != nullptr, !c.sheet);
        // Closes whichever form opened, so the pending task can end without a choice before the
        // frame goes out of scope.
        VeltoOverlay::dismissAll(frame.window.get());
        EXPECT_EQ(awaitTask(task), std::nullopt);
    }
}

TEST(AdaptiveMenu, TheSheetListsTheRowsAndATapChoosesOne) {
    FrameTestWindow frame({}, {390, 760});
    frame.show();
    // The 2 is a value, not a position, but items() makes the two equal, so the third row is the
    // selected one.
    auto task = showAdaptiveMenu<int>(frame.window.get(), items(3), nullptr, 180, 2, "Vaults");
    settle();
    ui::MobileSheetOverlay* sheet = openSheet(frame.window.get());
    ASSERT_NE(sheet, nullptr);
    auto* title = sheet->findChild<VeltoLabel*>("mobileSheetTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Vaults");
    // Full width along the bottom edge, as tall as its rows.
    EXPECT_EQ(sheet->sheet()->geometry().bottom(), frame.window->height() - 1);
    EXPECT_EQ(sheet->sheet()->width(), 390);
    // The cap for this window is 760 * 0.85 = 646, and three rows must stay below it; otherwise
    // the height would come from the cap and not from the rows.
    EXPECT_LT(sheet->sheet()->height(), int(760 * 0.85));
    const auto list = rows(frame.window.get());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->label(), "Choice 0");
    EXPECT_EQ(list[0]->height(), AdaptiveMenuRow::kHeight);
    EXPECT_TRUE(list[1]->isDestructive());
    EXPECT_FALSE(list[0]->isDestructive());
    EXPECT_TRUE(list[2]->isSelected());
    EXPECT_FALSE(list[1]->isSelected());
    // Row 1 is the destructive one; a tap on it returns its value like that of a plain row.
    QTest::mouseClick(list[1], Qt::LeftButton);
    EXPECT_EQ(awaitTask(task), 1);
}

TEST(AdaptiveMenu, ALongListIsCappedAndScrollsInsideTheSheet) {
    FrameTestWindow frame({}, {390, 700});
    frame.show();
    auto task = showAdaptiveMenu<int>(frame.window.get(), items(30), nullptr);
    settle();
    ui::MobileSheetOverlay* sheet = openSheet(frame.window.get());
    ASSERT_NE(sheet, nullptr);
    // The height here is the cap itself, 700 * 0.85 = 595, as thirty rows need more than that.
    EXPECT_EQ(sheet->sheet()->height(), int(700 * 0.85));
    QScrollBar* bar = sheet->sheet()->scrollArea()->verticalScrollBar();
    // There must be something to scroll, or the part of the drag handed on to the list below could
    // not move the bar.
    EXPECT_GT(bar->maximum(), 0);

    // Down 50 then up 80 in one gesture: the sheet is back at rest and the list moved by 30.
    sheet->dragBy(50);
    EXPECT_EQ(sheet->dragOffset(), 50);
    sheet->dragBy(-80);
    EXPECT_EQ(sheet->dragOffset(), 0);
    EXPECT_EQ(bar->value(), 30);
    VeltoOverlay::dismissAll(frame.window.get());
    EXPECT_EQ(awaitTask(task), std::nullopt);
}

// With an on-screen keyboard up the sheet rests on it, and its cap is a share of the height left
// above the keyboard; a sheet shorter than that keeps its own height. When the keyboard goes,
// the sheet is back on the window's bottom edge.
TEST(AdaptiveMenu, TheSheetSitsOnTheKeyboardAndShrinksItsCapByIt) {
    struct Case {
        int rows;
        bool capped;
    };
    for (const Case& c : {Case{30, true}, Case{3, false}}) {
        FrameTestWindow frame({}, {390, 700});
        frame.show();
        auto task = showAdaptiveMenu<int>(frame.window.get(), items(c.rows), nullptr);
        settle();
        ui::MobileSheetOverlay* sheet = openSheet(frame.window.get());
        ASSERT_NE(sheet, nullptr);
        // Measured before a keyboard inset is set. For 30 rows this is already the capped 595, for
        // 3 rows the height of the content.
        const int natural = sheet->sheet()->height();
        EXPECT_EQ(sheet->keyboardInset(), 0) << "no keyboard on this machine";

        sheet->setKeyboardInset(300);
        EXPECT_EQ(sheet->keyboardInset(), 300);
        // 300 of the 700 are taken, so the sheet's last pixel row is 399, as QRect::bottom() is
        // one less than the edge. The 30 rows are then capped at 400 * 0.85 = 340.
        EXPECT_EQ(sheet->sheet()->geometry().bottom(), 700 - 300 - 1) << c.rows;
        EXPECT_EQ(sheet->sheet()->height(), c.capped ? int((700 - 300) * 0.85) : natural) << c.rows;

        // -1 has to mean no keyboard and not be used as a length: taken literally it would put the
        // bottom at 700, one pixel below the window's last row.
        sheet->setKeyboardInset(-1);
        EXPECT_EQ(sheet->sheet()->geometry().bottom(), 700 - 1) << c.rows;
        EXPECT_EQ(sheet->sheet()->height(), natural) << c.rows;
        VeltoOverlay::dismissAll(frame.window.get());
        EXPECT_EQ(awaitTask(task), std::nullopt);
    }
}

// Distance and speed are each enough to close. At speed 0 a drag of 100 springs back and one of
// 121 closes; at a distance of only 30, a speed of 699 springs back and 701 closes.
TEST(AdaptiveMenu, ADragDownClosesTheSheetOrLetsItSpringBack) {
    struct Case {
        qreal distance;
        qreal speed;
        bool closes;
    };
    for (const Case& c :
         {Case{100, 0, false}, Case{121, 0, true}, Case{30, 701, true}, Case{30, 699, false}}) {
        FrameTestWindow frame({}, {390, 700});
        frame.show();
        auto task = showAdaptiveMenu<int>(frame.window.get(), items(3), nullptr);
        settle();
        ui::MobileSheetOverlay* sheet = openSheet(frame.window.get());
        ASSERT_NE(sheet, nullptr);
        // Read after the events have settled, so it is the position that the drag and the spring
        // back are both measured against.
        const int restingTop = sheet->sheet()->y();
        sheet->dragBy(c.distance);
        EXPECT_EQ(sheet->sheet()->y(), restingTop + int(c.distance));
        sheet->release(c.speed);
        // Lets the close or the spring back run to its end before the outcome is checked.
        settle();
        EXPECT_EQ(sheet->isFinished(), c.closes) << c.distance << " " << c.speed;
        // A sheet that sprang back is still open and its task still pending, so it needs
        // dismissing; a closed one has already ended its task with no value.
        if (!c.closes) {
            EXPECT_EQ(sheet->dragOffset(), 0);
            EXPECT_EQ(sheet->sheet()->y(), restingTop);
            VeltoOverlay::dismissAll(frame.window.get());
        }
        EXPECT_EQ(awaitTask(task), std::nullopt);
    }
}

TEST(AdaptiveMenu, AMouseDragThatStartsOnARowClosesWithoutChoosingIt) {
    FrameTestWindow frame({}, {390, 700});
    frame.show();
    auto task = showAdaptiveMenu<int>(frame.window.get(), items(3), nullptr);
    settle();
    const auto list = rows(frame.window.get());
    ASSERT_EQ(list.size(), 3);
    AdaptiveMenuRow* row = list[0];
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(100, 20));
    // The pointer goes from 20 to 200 in steps of 20, enough for the sheet to be past the distance
    // at which a slow release closes it.
    for (int y = 20; y <= 200; y += 20) {
        // A move names no button of its own; the held left button goes in the second argument, as
        // in a real drag. The global point is mapped anew for each event, so it includes how far
        // the row has already moved.
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), row->mapToGlobal(QPointF(100, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the offset and the pressed state can be checked
        // straight after the loop.
        QCoreApplication::sendEvent(row, &move);
    }
    EXPECT_GT(openSheet(frame.window.get())->dragOffset(), 120);
    EXPECT_FALSE(row->isPressed());  // the drag took the press away from the row
    // The release goes to the row that got the press. Had it still counted as a click, the task
    // would return 0 instead of no value.
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(awaitTask(task), std::nullopt);
}
