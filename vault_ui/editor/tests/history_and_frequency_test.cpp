// The rows of the history timeline with their summaries and captions, and the frequency
// picker's fields: what each mode gives, the chips that cannot all be untapped, the sentence
// under the picker, and OK and Cancel of the dialog.

#include <QTest>

#include <gtest/gtest.h>

#include "design_system/controls/velto_button.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/editor/reminder_frequency_sheet.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The tests feed hand-built versions to historyRows and historyChangeSummary, and rules to
// FrequencyFields and frequencySentence, then compare the exact English text or the rule that
// comes back. The history and the sentences are worked out from one fixed time, 15 April 2026 at
// 09:00, so the results don't depend on the day of the run. The last test opens the real sheet in
// a window and presses its buttons from timers while it waits for the answer.
const auto kEnglish = lookupAppLocalizations(AppLocale::en);
const QDateTime kClockNow(QDate(2026, 4, 15), QTime(9, 0));

// The time is v minutes after 09:00, so version 1 reads 09:01 and version 14 reads 09:14. An
// alternative with the same number gets the same time as its main version.
HistoryNode version(int v, QString title, QStringList tags = {}, bool isCurrent = false,
                    std::optional<QString> alt = {}) {
    VaultItem item;
    item.id = "i";
    item.title = std::move(title);
    item.tags = std::move(tags);
    item.version = v;
    return {v, kClockNow.addSecs(qint64{v} * 60), item, isCurrent, alt};
}

QString shownAt(const QDateTime& t) {
    return t.toString("HH:mm");
}

}  // namespace

TEST(HistoryRows, CreatedAloneIsTheCurrentVersion) {
    // Version 1 has nothing before it, so its title is "Created" and not a list of changes.
    const auto rows = historyRows(*kEnglish, {version(1, "A", {}, true)}, shownAt);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, "Created");
    EXPECT_EQ(rows[0].subtitle, "Current version · 09:01");
    EXPECT_TRUE(rows[0].isCurrent);
}

TEST(HistoryRows, SettingsOnlySavesBecomeOneCaption) {
    // Newest first: a content save, three tag-only saves, the content save before them.
    const QList<HistoryNode> t = {version(14, "C", {"x", "y", "z"}, true),
                                  version(13, "B", {"x", "y", "z"}),
                                  version(12, "B", {"x", "y"}),
                                  version(11, "B", {"x"}),
                                  version(10, "B"),
                                  version(9, "A")};
    const auto rows = historyRows(*kEnglish, t, shownAt);
    QStringList titles;
    for (const auto& r : rows)
        titles << r.title;
    EXPECT_EQ(titles,
              (QStringList{"Changed Title", "3 more changes to favorites, tags or other settings",
                           "Changed Title", "Older changes aren't kept (last 10 versions only)"}));
    EXPECT_TRUE(rows[1].caption);
    // The node is an index into the timeline passed in, not into the rows: the caption folds three
    // versions into one row, so row 2 stands for entry 4.
    EXPECT_EQ(rows[2].node, 4);  // version 10
    EXPECT_EQ(rows[2].summary, "Changed Title");
}

TEST(HistoryRows, SummaryAndAlternativeVersions) {
    HistoryChange title{HistoryChangeKind::changed, "title", "Title"};
    HistoryChange pw{HistoryChangeKind::changed, "password", "Password"};
    HistoryChange site{HistoryChangeKind::added, "url", "Website"};
    HistoryChange notes{HistoryChangeKind::removed, "notes", "Notes"};
    // Changes are grouped by kind, in the order changed, added, removed, whatever their order in
    // the list. Password therefore joins Title although Website stands between them.
    EXPECT_EQ(historyChangeSummary(*kEnglish, {title, site, pw, notes}),
              "Changed Title、Password;Added Website;Removed Notes");
    const auto zh = lookupAppLocalizations(AppLocale::zh);
    EXPECT_EQ(historyChangeSummary(*zh, {site}), "新增 Website");

    // An alternative edit of version 3 is compared with version 2; without it, it says so.
    const QList<HistoryNode> t = {version(3, "Now", {}, true),
                                  version(3, "Theirs", {}, false, "alt1"), version(2, "Now")};
    const auto rows = historyRows(*kEnglish, t, shownAt);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].isAlt);
    EXPECT_EQ(rows[1].title, "Changed Title");
    EXPECT_EQ(rows[1].subtitle, "Not applied at sync · 09:03");
    // Version 4 isn't in the list, so there is nothing to compare with and the title can only say
    // that the change wasn't applied.
    const auto lone = historyRows(*kEnglish, {version(5, "X", {}, false, "alt2")}, shownAt);
    EXPECT_EQ(lone[0].title, "Change not applied at sync");
}

TEST(Frequency, FieldsFromAndToARule) {
    ReminderAnchor weekly;
    weekly.unit = ReminderAnchorUnit::week;
    // The days are given out of order on purpose: the fields hold them as a set, so 5, 1 and 1, 5
    // are the same choice.
    weekly.weekdays = {5, 1};
    FrequencyFields f = FrequencyFields::from(ReminderFrequency{std::nullopt, weekly}, kClockNow);
    EXPECT_EQ(f.mode, FrequencyFields::Mode::week);
    EXPECT_EQ(f.weekdays, (QSet<int>{1, 5}));
    // Only the mode is switched. The weekdays stay in the fields, but value() reads what belongs
    // to the current mode, so the result has no anchor.
    f.mode = FrequencyFields::Mode::days;
    EXPECT_EQ(f.value(), (ReminderFrequency{30, std::nullopt}));  // the days mode's default

    // April with every 3 months is the quarter starting in January; yearly keeps April.
    f.mode = FrequencyFields::Mode::months;
    f.startMonth = 4;
    f.day = 9;
    EXPECT_EQ(f.value().anchor->unit, ReminderAnchorUnit::quarter);
    // Every 3 months from April also falls in January, so the start is reduced to the first month
    // of the cycle: (4 - 1) % 3 + 1 = 1.
    EXPECT_EQ(f.value().anchor->month, 1);
    f.span = 12;
    EXPECT_EQ(f.value().anchor->unit, ReminderAnchorUnit::year);
    EXPECT_EQ(f.value().anchor->month, 4);
    f.span = 6;
    f.startMonth = 9;
    // With a span of 6, September and March give the same dates, and the earlier is kept: (9 - 1)
    // % 6 + 1 = 3.
    EXPECT_EQ(f.value().anchor->month, 3);

    // The last picked chip stays picked.
    QSet<int> one{3};
    // toggle changes the set in place and refuses to empty it. 3 can't be removed while it is
    // alone, but it can once 6 has been added.
    FrequencyFields::toggle(one, 3);
    EXPECT_EQ(one, QSet<int>{3});
    FrequencyFields::toggle(one, 6);
    FrequencyFields::toggle(one, 3);
    EXPECT_EQ(one, QSet<int>{6});
}

TEST(Frequency, MonthDaysAndTheShorterMonthsNote) {
    struct Case {
        QSet<int> days;
        int day;
        QList<int> list;
        bool note;
    };
    // With several days, the anchor's day is the smallest and its list holds them all; with one
    // day the list stays empty. The 30th is missing in February, so the note appears, while every
    // month has a 28th.
    for (const Case& c :
         {Case{{5, 30}, 5, {5, 30}, true}, Case{{30}, 30, {}, true}, Case{{28}, 28, {}, false}}) {
        FrequencyFields f = FrequencyFields::from(std::nullopt, kClockNow);
        f.mode = FrequencyFields::Mode::month;
        f.monthDays = c.days;
        const ReminderFrequency v = f.value();
        EXPECT_EQ(v.anchor->day, c.day);
        EXPECT_EQ(v.anchor->days, c.list);
        const FrequencySentence s = frequencySentence(*kEnglish, v, kClockNow);
        EXPECT_EQ(s.shortMonths.has_value(), c.note) << c.day;
        EXPECT_TRUE(s.text.contains(" · Next: ")) << s.text.toStdString();
    }
    // A plain interval has no calendar day to name, so its sentence tells what it counts from.
    EXPECT_TRUE(
        frequencySentence(*kEnglish, {12, std::nullopt}, kClockNow).text.startsWith("Counts from"));
}

TEST(Frequency, OkReturnsTheInitialRuleUntouchedAndCancelNothing) {
    ui::testing::UiWindow win;
    ReminderAnchor a;
    a.unit = ReminderAnchorUnit::month;
    a.day = 7;
    // The offset and the next occurrence are filled in so that the comparison below fails if OK
    // builds a new rule from the fields and drops them.
    a.tzOffsetMinutes = 480;
    a.nextAt = QDateTime(QDate(2026, 5, 7), QTime(0, 0));
    const ReminderFrequency initial{std::nullopt, a};
    // The click has to be scheduled before the sheet is opened, because awaitTask returns only
    // when the sheet has given its answer. The timer fires during that wait.
    QTimer::singleShot(20, win.get(),
                       [&] { ui::testing::click(win.find<VeltoButton>("frequencyOk")); });
    EXPECT_EQ(bridge_test::awaitTask(showReminderFrequencySheet(win.get(), initial)),
              initial);  // offset and next occurrence included

    // A change then Cancel: nothing, and the dialog is gone.
    QTimer::singleShot(20, win.get(), [&] {
        const auto bodies = win.get()->findChildren<FrequencyBody*>();
        ASSERT_FALSE(bodies.isEmpty());
        // The body of a sheet closed earlier may still be among the window's children, so the last
        // one found is taken.
        FrequencyBody* body = bodies.last();
        body->apply([](FrequencyFields& f) { f.mode = FrequencyFields::Mode::days; });
        ui::testing::click(win.find<VeltoButton>("frequencyCancel"));
    });
    EXPECT_EQ(bridge_test::awaitTask(showReminderFrequencySheet(win.get(), initial)), std::nullopt);
    ui::testing::settle();
    EXPECT_EQ(win.topOverlay(), nullptr);

    // A change then OK: the changed rule.
    QTimer::singleShot(20, win.get(), [&] {
        const auto bodies = win.get()->findChildren<FrequencyBody*>();
        ASSERT_FALSE(bodies.isEmpty());
        FrequencyBody* body = bodies.last();
        body->apply([](FrequencyFields& f) { f.mode = FrequencyFields::Mode::days; });
        ui::testing::click(win.find<VeltoButton>("frequencyOk"));
    });
    // The monthly anchor is gone: once the mode has changed, the result is built from the fields,
    // with 30 days as the default.
    EXPECT_EQ(bridge_test::awaitTask(showReminderFrequencySheet(win.get(), initial)),
              (ReminderFrequency{30, std::nullopt}));
}
