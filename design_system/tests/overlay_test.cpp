/*
 * Checks what floats above a window: confirmation dialogs, the frame that sizes a dialog to its
 * body, the button row and menus. Dialogs and menus are opened as coroutine tasks that stay
 * pending until the user answers, so a test starts one, acts on the window's top overlay with
 * clicks or keys, then passes the task to finish() to collect the answer. An empty optional stands
 * for closing without a choice. The frame and button row tests change what is visible and let the
 * event loop settle before measuring, because layout is updated there.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>

#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/tests/widget_test_support.h"

namespace {

// Collects a task's answer without risking a hang. Events are processed first so the coroutine can
// resume; if it is still pending, the test is marked as failed and an empty value returned,
// because waiting on it could block forever. An empty value may also be a genuine answer, so the
// recorded failure is what tells the two apart.
template <typename T>
std::optional<T> finish(QCoro::Task<std::optional<T>>& task) {
    TestWindow::settle();
    EXPECT_TRUE(task.isReady());
    if (!task.isReady())
        return std::nullopt;
    return QCoro::waitFor(task);
}

// Finds a button by object name in the topmost overlay, at any depth. The result is null when no
// overlay is open or the name is absent, so callers must have a dialog showing.
VeltoButton* button(TestWindow& w, const char* name) {
    return w.topOverlay() ? w.topOverlay()->findChild<VeltoButton*>(name) : nullptr;
}

// The ways a dialog can end: its three buttons, the Escape key, a click beside the card, and the
// removal of all overlays of the window by code.
enum class Answer { confirm, secondary, cancel, escape, outside, lock };

// The expectation has three states: true for the confirm button, false for the secondary one, and
// empty when the dialog closes without either.
struct DialogCase {
    Answer answer;
    std::optional<bool> expected;
};

class ConfirmDialogResult : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ConfirmDialogResult, CompletesWithTheAnswer) {
    TestWindow w;
    w.show();
    // The "Keep" text is what adds the secondary button; a dialog opened with no value in that
    // place has just two buttons.
    auto task = ConfirmDialog::show(
        w.window.get(), "Delete", "Gone for good.", "Delete item?",
        {std::nullopt, true, VeltoIcons::trash, false, QString("Keep"), HintToneSeed::danger});
    // The task must still be waiting here, otherwise the answer checked at the end would not come
    // from the action below.
    ASSERT_FALSE(task.isReady());
    VeltoOverlay* overlay = w.topOverlay();
    ASSERT_NE(overlay, nullptr);
    switch (GetParam().answer) {
        case Answer::confirm:
            QTest::mouseClick(button(w, "confirmButton"), Qt::LeftButton);
            break;
        case Answer::secondary:
            QTest::mouseClick(button(w, "secondaryButton"), Qt::LeftButton);
            break;
        case Answer::cancel:
            QTest::mouseClick(button(w, "cancelButton"), Qt::LeftButton);
            break;
        case Answer::escape:
            QTest::keyClick(overlay, Qt::Key_Escape);
            break;
        case Answer::outside:
            // The point (3, 3) is in the corner of the overlay, well away from the card.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
            break;
        case Answer::lock:
            VeltoOverlay::dismissAll(w.window.get());
            break;
    }
    EXPECT_EQ(finish(task), GetParam().expected);
    EXPECT_EQ(w.topOverlay(), nullptr);
}

// Cancel, Escape, a click outside and removal by code all give the same empty result, so a caller
// cannot tell them apart. False is reserved for the secondary button and must not be read as a
// plain cancel.
INSTANTIATE_TEST_SUITE_P(Answers, ConfirmDialogResult,
                         ::testing::Values(DialogCase{Answer::confirm, true},
                                           DialogCase{Answer::secondary, false},
                                           DialogCase{Answer::cancel, std::nullopt},
                                           DialogCase{Answer::escape, std::nullopt},
                                           DialogCase{Answer::outside, std::nullopt},
                                           DialogCase{Answer::lock, std::nullopt}));

TEST(ConfirmDialog, ClickInsideTheCardKeepsItOpen) {
    TestWindow w;
    w.show();
    auto task = ConfirmDialog::show(w.window.get(), "OK", "Text", "Title");
    QWidget* card = w.topOverlay()->card();
    // The click is delivered to the overlay itself, at a point 5 pixels inside the card's corner.
    // That puts the overlay's own test of inside against outside to work, which a click sent to
    // the card would bypass.
    QTest::mouseClick(w.topOverlay(), Qt::LeftButton, {},
                      card->geometry().topLeft() + QPoint(5, 5));
    TestWindow::settle();
    EXPECT_FALSE(task.isReady());
    // Closing the dialog also lets the pending task complete before the window is destroyed.
    QTest::keyClick(w.topOverlay(), Qt::Key_Escape);
    EXPECT_EQ(finish(task), std::nullopt);
}

TEST(ConfirmDialog, LayoutByToneAndOptions) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::chinese);
    w.show();
    ConfirmDialog::open(
        w.window.get(), "OK", "First paragraph\nsame paragraph\n\nSecond", "Title",
        {std::nullopt, false, VeltoIcons::trash, false, std::nullopt, HintToneSeed::warning});
    VeltoOverlay* warning = w.topOverlay();
    EXPECT_EQ(warning->findChild<QWidget*>("confirmIconTile"), nullptr);
    // An empty line starts a new paragraph while a single line break stays within one, so this
    // text gives two labels and the first keeps its break.
    const auto paragraphs = warning->findChildren<VeltoBalancedText*>("confirmParagraph");
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs[0]->text(), "First paragraph\nsame paragraph");
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a first
    // paragraph at 0 and 40 high, bottom is 39, and a second one at 52 gives 52 - 39 - 1 = 12.
    EXPECT_EQ(paragraphs[1]->geometry().top() - paragraphs[0]->geometry().bottom() - 1, 12);
    const auto buttons = warning->findChildren<VeltoButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->label(), "OK");
    EXPECT_LT(buttons[0]->geometry().left(), buttons[1]->geometry().left());
    EXPECT_EQ(buttons[1]->label(), QString::fromUtf8("取消"));  // the window's language
    EXPECT_EQ(buttons[1]->options().variant, VeltoButtonVariant::ghost);
    const int width = warning->card()->width();
    EXPECT_GE(width, 280);
    EXPECT_LE(width, 400);
    // The first dialog has to be gone before the next opens, so that topOverlay() below means the
    // second one.
    warning->dismiss();
    TestWindow::settle();

    // Same icon as before, but with the danger tone and the destructive flag: now the icon tile
    // appears, which the warning dialog left out.
    ConfirmDialog::open(
        w.window.get(), "Delete", "x", "Title",
        {std::nullopt, true, VeltoIcons::trash, false, std::nullopt, HintToneSeed::danger});
    EXPECT_NE(w.topOverlay()->findChild<QWidget*>("confirmIconTile"), nullptr);
    EXPECT_TRUE(w.topOverlay()->findChild<VeltoButton*>("confirmButton")->options().destructive);
}

// A dialog's height follows its body: a line shown later makes it taller instead of scrolling
// the body, and the body scrolls, with the slim bar, only when the window cannot hold it.
TEST(DialogFrame, FollowsItsBodyAndScrollsOnlyWhenTheWindowIsTooShort) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::english, {640, 480});
    w.show();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // This label wraps, so its height depends on its width; the frame has to measure the body at
    // the column's real width to get the height right.
    auto* first =
        new VeltoLabel("A line of text that wraps inside the dialog's column when narrow.");
    auto* later = new VeltoLabel("Shown later");
    // Hidden before it joins the layout, so the first measurement does not count it.
    later->hide();
    auto* block = new QWidget;
    block->setFixedHeight(120);
    column->addWidget(first);
    column->addWidget(block);
    column->addWidget(later);
    auto* overlay = new VeltoOverlay(w.window.get(), Qt::transparent);
    auto* frame = new VeltoDialogFrame(body, nullptr);
    overlay->setCard(frame);
    TestWindow::settle();
    auto* scroll = frame->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(qobject_cast<VeltoScrollBar*>(scroll->verticalScrollBar()), nullptr);
    const int before = frame->height();
    // A scroll bar whose maximum is 0 has nowhere to go, which means the whole body fits in the
    // viewport.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);

    later->show();
    TestWindow::settle();
    // The growth is exactly the label's height plus one layout gap; a hidden widget contributes
    // neither.
    EXPECT_EQ(frame->height(), before + column->spacing() + later->height());
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // The text keeps the full width of the viewport, so no room is lost to a scroll bar that is
    // not needed.
    EXPECT_EQ(first->width(), scroll->viewport()->width());
    later->hide();
    TestWindow::settle();
    EXPECT_EQ(frame->height(), before);

    // A window too short for the body: the card stays inside it and the body scrolls.
    block->setFixedHeight(900);
    TestWindow::settle();
    // The card leaves at least 48 pixels of the window's height free. In a window 480 high it can
    // be 432 at most, far below the block of 900, so the body has to scroll.
    EXPECT_LE(frame->height(), w.window->height() - 48);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    overlay->dismiss();
}

// A hidden button takes no room: the others stay right-aligned, and it takes its place again
// when shown.
TEST(DialogFrame, AHiddenButtonLeavesNoGapInTheRow) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::english, {640, 480});
    auto* save = new VeltoButton("Save", [] {});
    auto* remove = new VeltoButton("Remove token", [] {});
    auto* close = new VeltoButton("Close", [] {});
    remove->hide();
    auto* bar = new VeltoButtonBar({save, remove, close}, w.window.get());
    // The bar is placed by hand at a width of 400, more than the buttons need, so that right
    // alignment becomes visible.
    bar->setGeometry(0, 0, 400, bar->sizeHint().height());
    w.show();
    TestWindow::settle();
    EXPECT_EQ(close->geometry().right(), 399);
    // The gap between buttons is 8; the ninth pixel comes from QRect::right() being the last
    // column inside. If close starts at 340, save ends at 331, and columns 332 to 339 are free.
    EXPECT_EQ(save->geometry().right() + 9, close->x());
    // The size hint counts the two visible buttons and a single gap, with nothing for the hidden
    // one.
    EXPECT_EQ(bar->sizeHint().width(), save->width() + 8 + close->width());

    // Once shown, the button returns between the other two: close keeps its place at the right
    // edge and save moves left to make room.
    remove->show();
    TestWindow::settle();
    EXPECT_EQ(close->geometry().right(), 399);
    EXPECT_EQ(remove->geometry().right() + 9, close->x());
    EXPECT_EQ(save->geometry().right() + 9, remove->x());
}

TEST(ConfirmDialog, DestroyingTheWindowStillAnswers) {
    // Held by pointer so the window can be destroyed while the question is still open.
    auto w = std::make_unique<TestWindow>();
    w->show();
    auto task = ConfirmDialog::show(w->window.get(), "OK", "x", "Title");
    // Nobody can answer once the window is gone, so its destruction must complete the task with an
    // empty value; otherwise the awaiting code would never resume.
    w.reset();
    EXPECT_EQ(finish(task), std::nullopt);
}

// The tests address these rows by index from 0 to 3, so their order matters. The last flag of an
// entry puts a divider above its row, here above "Most used".
QList<VeltoMenuItem<QString>> sortItems() {
    return {{"title", "Title", std::nullopt, false},
            {"modified", "Date modified", VeltoIcons::clock, false},
            {"created", "Date created", std::nullopt, false},
            {"used", "Most used", std::nullopt, true}};
}

// A window with a small anchor widget at its top left or top right, for menus to open from. The
// stretch in the row goes on the side opposite to the anchor and pushes it to the wanted edge.
struct MenuFixture {
    TestWindow w{VeltoTheme::light(), VeltoLanguage::english, {600, 400}};
    QWidget* anchor = nullptr;
    explicit MenuFixture(Qt::Alignment side = Qt::AlignLeft) {
        auto* row = new QHBoxLayout;
        anchor = new QWidget;
        anchor->setFixedSize(60, 24);
        if (side == Qt::AlignRight)
            row->addStretch(1);
        row->addWidget(anchor);
        if (side != Qt::AlignRight)
            row->addStretch(1);
        w.layout->addLayout(row);
        w.layout->addStretch(1);
        w.show();
    }
    // The cast is unchecked, so this is valid only while the topmost overlay is a menu. With no
    // overlay open it yields null.
    VeltoMenuOverlay* overlay() { return static_cast<VeltoMenuOverlay*>(w.topOverlay()); }
};

TEST(Menu, KeyboardNavigationChoosesAnEntry) {
    MenuFixture f;
    auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
    ASSERT_NE(f.overlay(), nullptr);
    EXPECT_EQ(f.overlay()->menuCard()->highlighted(), -1);
    // Nothing is highlighted at first, so the steps are -1 to 0, 1, 2 and back up to 1, which is
    // the "modified" row.
    QTest::keyClick(f.overlay(), Qt::Key_Down);
    QTest::keyClick(f.overlay(), Qt::Key_Down);
    QTest::keyClick(f.overlay(), Qt::Key_Down);
    QTest::keyClick(f.overlay(), Qt::Key_Up);
    EXPECT_EQ(f.overlay()->menuCard()->highlighted(), 1);
    QTest::keyClick(f.overlay(), Qt::Key_Return);
    EXPECT_EQ(finish(task), QString("modified"));
}

TEST(Menu, WrapsAroundAndEscapeGivesNoValue) {
    MenuFixture f;
    auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
    // From no highlight, Up goes to the last row, 3, and Down from there wraps to 0.
    QTest::keyClick(f.overlay(), Qt::Key_Up);
    EXPECT_EQ(f.overlay()->menuCard()->highlighted(), 3);
    QTest::keyClick(f.overlay(), Qt::Key_Down);
    EXPECT_EQ(f.overlay()->menuCard()->highlighted(), 0);
    QTest::keyClick(f.overlay(), Qt::Key_Escape);
    EXPECT_EQ(finish(task), std::nullopt);
}

TEST(Menu, ClickOnARowAndOutside) {
    MenuFixture f;
    auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
    VeltoMenuCard* card = f.overlay()->menuCard();
    // Row rectangles are in the card's own coordinates, so the click is sent to the card and not
    // to the overlay.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(2).center().toPoint());
    EXPECT_EQ(finish(task), QString("created"));
    auto second = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
    // The menu hangs from the top left of a 600 by 400 window, so this point near the opposite
    // corner is outside it.
    QTest::mouseClick(f.overlay(), Qt::LeftButton, {}, QPoint(590, 390));
    EXPECT_EQ(finish(second), std::nullopt);
}

TEST(Menu, TicksAndTickColumn) {
    MenuFixture f;
    VeltoMenuOptions<QString> checked;
    // Several values can be ticked at once; the ticks follow the entries' values, giving rows 0
    // and 2 here.
    checked.checkedValues = QList<QString>{"title", "created"};
    auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems(), checked);
    VeltoMenuCard* card = f.overlay()->menuCard();
    EXPECT_TRUE(card->hasTickColumn());
    QList<bool> ticks;
    for (const auto& e : card->entries())
        ticks.append(e.ticked);
    EXPECT_EQ(ticks, (QList<bool>{true, false, true, false}));
    // Every row is announced as a menu item with its checked state.
    QAccessibleInterface* menuNode = QAccessible::queryAccessibleInterface(card);
    ASSERT_EQ(menuNode->childCount(), 4);
    EXPECT_EQ(menuNode->child(2)->role(), QAccessible::MenuItem);
    EXPECT_EQ(menuNode->child(2)->text(QAccessible::Name), "Date created");
    EXPECT_TRUE(menuNode->child(2)->state().checked);
    EXPECT_FALSE(menuNode->child(1)->state().checked);
    // Rows are 26 high; the divider above the last takes 9.
    EXPECT_EQ(card->rowRect(1).height(), 26);
    // These rectangles use floating-point coordinates, where bottom() is the true lower edge. The
    // difference is therefore the whole gap, without the correction by 1 that integer rectangles
    // need.
    EXPECT_EQ(card->rowRect(3).top() - card->rowRect(2).bottom(), 9);
    // Each menu is dismissed and its task finished before the next one opens, so overlay() refers
    // to the new menu.
    f.overlay()->dismiss();
    finish(task);

    auto plain = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
    EXPECT_FALSE(f.overlay()->menuCard()->hasTickColumn());
    f.overlay()->dismiss();
    finish(plain);

    VeltoMenuOptions<QString> selected;
    // A single selected value is ticked like a checked one and also sets the starting highlight,
    // so the keyboard begins at row 3 instead of at -1.
    selected.selected = QString("used");
    auto one = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems(), selected);
    EXPECT_TRUE(f.overlay()->menuCard()->entries()[3].ticked);
    EXPECT_EQ(f.overlay()->menuCard()->highlighted(), 3);
    f.overlay()->dismiss();
    finish(one);
}

TEST(Menu, PlacementBelowTheAnchor) {
    {
        MenuFixture f(Qt::AlignLeft);
        auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
        // The anchor sits inside a layout, so its origin is mapped to window coordinates, the
        // space in which the menu's position is compared.
        const QRect anchor(f.anchor->mapTo(f.w.window.get(), QPoint()), f.anchor->size());
        const QRect menu = f.overlay()->menuCard()->geometry();
        // The 1 steps past the anchor's last row and 4 is the gap: an anchor 24 high at 0 ends at
        // row 23, and the menu starts at 28.
        EXPECT_EQ(menu.top(), anchor.bottom() + 1 + 4);
        EXPECT_GE(menu.width(), 140);
        EXPECT_GE(menu.left(), 8);  // kept inside the window
        f.overlay()->dismiss();
        finish(task);
    }
    {
        MenuFixture f(Qt::AlignRight);
        auto task = showVeltoMenu<QString>(f.anchor, f.w.window.get(), sortItems());
        const QRect anchor(f.anchor->mapTo(f.w.window.get(), QPoint()), f.anchor->size());
        const QRect menu = f.overlay()->menuCard()->geometry();
        EXPECT_EQ(menu.right(), anchor.right());  // grows to the left
        EXPECT_LE(menu.right(), 600);
        f.overlay()->dismiss();
        finish(task);
    }
}

}  // namespace
