// Reminder rule sentences in both languages, the month and weekday names, and the date
// picker: its earliest date, month-and-year mode, OK, Cancel and outside taps, the phone sheet.
#include <gtest/gtest.h>

#include "design_system/controls/velto_button.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/date_picker.h"
#include "vault_ui/utils/reminder_labels.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using bridge_test::awaitTask;

namespace {

// Checks the text made from reminder rules and dates, and the result the date picker gives for
// each way of closing it. The label tests are plain calls: build an anchor, set a few fields,
// compare the sentence, with unset fields testing the defaults. The picker tests start the task,
// let the dialog appear, move the wheel, close the picker and then await the date. Today's date is
// passed in as a constant, so the results do not depend on the day the tests run.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

// Sets the unit and leaves the other fields at their defaults, which the edge cases below read as
// Monday, day 1 and January.
ReminderAnchor anchor(ReminderAnchorUnit unit) {
    ReminderAnchor a;
    a.unit = unit;
    return a;
}

}  // namespace

TEST(ReminderSentenceTest, Examples) {
    ReminderAnchor weekly = anchor(ReminderAnchorUnit::week);
    // Out of order on purpose: the label sorts the days, so 5, 1, 3 becomes Mon, Wed, Fri, with 1
    // as Monday.
    weekly.weekdays = {5, 1, 3};
    EXPECT_EQ(reminderRuleLabel(en, weekly), "Every Mon, Wed, Fri");
    EXPECT_EQ(reminderRuleLabel(zh, weekly), "每周一、三、五");

    ReminderAnchor yearly = anchor(ReminderAnchorUnit::year);
    yearly.month = 3;
    yearly.day = 5;
    EXPECT_EQ(reminderRuleLabel(en, yearly), "Yearly on March 5");
    EXPECT_EQ(reminderRuleLabel(zh, yearly), "每年 3月5 号");

    ReminderAnchor quarterly = anchor(ReminderAnchorUnit::quarter);
    // The month is where the series starts, and the others follow in steps of three: 1, 4, 7, 10.
    quarterly.month = 1;
    quarterly.day = 10;
    EXPECT_EQ(reminderRuleLabel(en, quarterly), "Every 3 months (Jan, Apr, Jul, Oct), day 10");
    EXPECT_EQ(reminderRuleLabel(zh, quarterly), "每 3 个月(1、4、7、10 月)10 号");
}

TEST(ReminderSentenceTest, EdgeCases) {
    ReminderAnchor weekly = anchor(ReminderAnchorUnit::week);
    weekly.weekdays = {3, 1};
    EXPECT_EQ(reminderRuleLabel(en, weekly), "Every Mon, Wed");
    // With no weekday chosen the rule falls back to Monday and uses the full name, unlike the
    // short names of a list.
    EXPECT_EQ(reminderRuleLabel(en, anchor(ReminderAnchorUnit::week)), "Every Monday");
    EXPECT_EQ(reminderRuleLabel(zh, anchor(ReminderAnchorUnit::week)), "每星期一");
    EXPECT_EQ(reminderRuleLabel(en, anchor(ReminderAnchorUnit::month)), "Monthly on day 1");
    EXPECT_EQ(reminderRuleLabel(zh, anchor(ReminderAnchorUnit::month)), "每月 1 号");
    ReminderAnchor monthly = anchor(ReminderAnchorUnit::month);
    // Sorted like the weekdays; with two days the English text also changes from "day" to "days".
    monthly.days = {15, 1};
    EXPECT_EQ(reminderRuleLabel(en, monthly), "Monthly on days 1, 15");
    EXPECT_EQ(reminderRuleLabel(zh, monthly), "每月 1、15 号");

    ReminderAnchor quarterly = anchor(ReminderAnchorUnit::quarter);
    // The start month is clamped to the first quarter, not reduced by its remainder: 5 becomes 3,
    // which gives 3, 6, 9, 12 and not 2, 5, 8, 11.
    quarterly.month = 5;
    EXPECT_EQ(reminderRuleLabel(en, quarterly), "Every 3 months (Mar, Jun, Sep, Dec), day 1");
    ReminderAnchor half = anchor(ReminderAnchorUnit::halfYear);
    // Clamped to the first half-year in the same way: 8 becomes 6, giving June and December.
    half.month = 8;
    half.day = 20;
    EXPECT_EQ(reminderRuleLabel(en, half), "Every 6 months (Jun, Dec), day 20");
    EXPECT_EQ(reminderRuleLabel(zh, half), "每 6 个月(6、12 月)20 号");
    ReminderAnchor yearly = anchor(ReminderAnchorUnit::year);
    // Month 13 is clamped to 12, and the unset day reads as 1.
    yearly.month = 13;
    EXPECT_EQ(reminderRuleLabel(en, yearly), "Yearly on December 1");
    EXPECT_EQ(reminderRuleLabel(en, anchor(ReminderAnchorUnit::year)), "Yearly on January 1");
}

// Numbers outside the range go to the nearest end: weekday 0 to Monday and 9 to Sunday, month 0 to
// January and 14 to December.
TEST(ReminderSentenceTest, NamesAreClamped) {
    EXPECT_EQ(weekdayShort(en, 0), "Mon");
    EXPECT_EQ(weekdayShort(en, 9), "Sun");
    EXPECT_EQ(weekdayShort(zh, 0), "一");
    EXPECT_EQ(weekdayShort(zh, 7), "日");
    EXPECT_EQ(weekdayName(en, 7), "Sunday");
    EXPECT_EQ(weekdayName(zh, 2), "星期二");
    EXPECT_EQ(monthName(en, 0), "January");
    EXPECT_EQ(monthName(zh, 14), "12月");
    EXPECT_EQ(formatDateWithWeekday(en, QDate(2026, 3, 7)), "Mar 7, 2026 Sat");
    EXPECT_EQ(formatDateWithWeekday(zh, QDate(2026, 3, 7)), "2026年3月7日 周六");
    QWidget window;
    // monthsList() gets a widget instead of a language, so the localizations have to be installed
    // on it first. The unset month starts the half-year series at 1, and 7 follows.
    installAppLocalizations(&window, AppLocale::zh);
    EXPECT_EQ(monthsList(&window, anchor(ReminderAnchorUnit::halfYear)), "1、7");
}

namespace {

// A fixed today, a Saturday. It is the lower limit of the wheel and the date chosen when the
// caller gives none.
const QDate kToday(2026, 3, 7);

// Looks the wheel up afresh, since a test may open several pickers one after another. The result
// is null while no picker is shown.
VeltoDateWheel* wheelOf(UiWindow& w) {
    return w.find<VeltoDateWheel>("dateWheel");
}

}  // namespace

TEST(DatePickerTest, TheEarliestDateIsTodayUnlessThePastIsAllowed) {
    UiWindow w;
    // The given date lies before today, so the wheel starts at today instead.
    auto task = showVeltoDatePicker(w.get(), QDate(2025, 6, 1), "Due date", {.today = kToday});
    settle();
    ASSERT_NE(wheelOf(w), nullptr);
    EXPECT_EQ(wheelOf(w)->selection(), kToday);
    // Turning back stops at today.
    wheelOf(w)->turn(VeltoDateWheel::Column::day, -3);
    EXPECT_EQ(wheelOf(w)->selection(), kToday);
    // Forty years forward stops at 2056, thirty years after today's year, with month and day
    // unchanged.
    wheelOf(w)->turn(VeltoDateWheel::Column::year, 40);
    EXPECT_EQ(wheelOf(w)->selection(), QDate(2056, 3, 7));
    click(w.find<VeltoButton>("datePickerOk"));
    EXPECT_EQ(awaitTask(task), QDate(2056, 3, 7));

    // With the past allowed, the same starting date is kept and returned as given.
    auto past = showVeltoDatePicker(w.get(), QDate(2025, 6, 1), "Issued",
                                    {.allowPast = true, .today = kToday});
    settle();
    EXPECT_EQ(wheelOf(w)->selection(), QDate(2025, 6, 1));
    click(w.find<VeltoButton>("datePickerOk"));
    EXPECT_EQ(awaitTask(past), QDate(2025, 6, 1));
}

TEST(DatePickerTest, MonthAndYearGiveTheFirstOfTheMonth) {
    UiWindow w(AppLocale::zh);
    // The 19th is given, but without a day column the result is the first of the month.
    auto task = showVeltoDatePicker(w.get(), QDate(2031, 3, 19), "有效期",
                                    {.monthYear = true, .today = kToday});
    settle();
    EXPECT_EQ(wheelOf(w)->columns(),
              (QList<VeltoDateWheel::Column>{VeltoDateWheel::Column::year,
                                             VeltoDateWheel::Column::month}));
    // Rows are addressed by the month's own number, so 3 is March.
    EXPECT_EQ(wheelOf(w)->rowText(VeltoDateWheel::Column::month, 3), "3月");
    click(w.find<VeltoButton>("datePickerOk"));
    EXPECT_EQ(awaitTask(task), QDate(2031, 3, 1));
}

TEST(DatePickerTest, CancelOutsideTapAndEscGiveNothingEvenAfterTurning) {
    UiWindow w;
    auto cancelled = showVeltoDatePicker(w.get(), std::nullopt, "Due date", {.today = kToday});
    settle();
    // Turned first, so the wheel no longer shows its starting date and Cancel has a change to
    // throw away.
    wheelOf(w)->turn(VeltoDateWheel::Column::month, 2);
    click(w.find<VeltoButton>("datePickerCancel"));
    EXPECT_EQ(awaitTask(cancelled), std::nullopt);

    auto outside = showVeltoDatePicker(w.get(), std::nullopt, "Due date", {.today = kToday});
    settle();
    // A point near the overlay's corner, outside the picker's card.
    QTest::mouseClick(w.topOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(awaitTask(outside), std::nullopt);

    auto escaped = showVeltoDatePicker(w.get(), std::nullopt, "Due date", {.today = kToday});
    settle();
    QTest::keyClick(w.topOverlay(), Qt::Key_Escape);
    EXPECT_EQ(awaitTask(escaped), std::nullopt);
}

TEST(DatePickerTest, TheWheelTurnsByMouseAndKeys) {
    UiWindow w;
    auto task = showVeltoDatePicker(w.get(), QDate(2026, 5, 10), "Due date", {.today = kToday});
    settle();
    VeltoDateWheel* wheel = wheelOf(w);
    // The horizontal position comes from the column and the vertical one from the middle of the
    // wheel plus one row, where the next day stands: the 10th becomes the 11th.
    const QRectF day = wheel->columnRect(VeltoDateWheel::Column::day);
    // A click one row below the centre of the day column.
    QTest::mouseClick(
        wheel, Qt::LeftButton, {},
        QPoint(int(day.center().x()), int(wheel->height() / 2.0 + VeltoDateWheel::kRowHeight)));
    EXPECT_EQ(wheel->selection(), QDate(2026, 5, 11));
    QTest::keyClick(wheel, Qt::Key_Down);  // the clicked column has the keys
    EXPECT_EQ(wheel->selection(), QDate(2026, 5, 12));
    // Left hands the keys from the day column to the month column, so Up turns May into April and
    // keeps the 12th.
    QTest::keyClick(wheel, Qt::Key_Left);
    QTest::keyClick(wheel, Qt::Key_Up);
    EXPECT_EQ(wheel->selection(), QDate(2026, 4, 12));
    // 31 May turned to June is the 30th.
    wheel->setSelection(QDate(2026, 5, 31));
    wheel->turn(VeltoDateWheel::Column::month, 1);
    EXPECT_EQ(wheel->selection(), QDate(2026, 6, 30));
    // The picker is still open here. Dismissing its overlay finishes the task without a date, so
    // the await below can end.
    VeltoOverlay::dismissAll(w.get());
    EXPECT_EQ(awaitTask(task), std::nullopt);
}

TEST(DatePickerTest, APhoneSizedWindowGetsABottomSheet) {
    // Narrow enough for the sheet layout in place of the dialog.
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 760});
    auto task = showVeltoDatePicker(w.get(), std::nullopt, "Due date", {.today = kToday});
    settle();
    QWidget* sheet = w.find<QWidget>("datePickerSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(w.find<QWidget>("datePickerDialog"), nullptr);
    // QRect::bottom() is top plus height minus one, so a sheet touching the lower edge ends at the
    // window's height minus one.
    EXPECT_EQ(sheet->geometry().bottom(), w.get()->height() - 1);
    EXPECT_EQ(sheet->width(), w.get()->width());
    // At most 85% of the window: 646 for a height of 760.
    EXPECT_LE(sheet->height(), int(w.get()->height() * 0.85));
    EXPECT_EQ(w.find<VeltoButton>("datePickerCancel"), nullptr);
    click(w.find<VeltoButton>("datePickerOk"));
    // No date was given and nothing was turned, so OK returns today.
    EXPECT_EQ(awaitTask(task), kToday);
}
