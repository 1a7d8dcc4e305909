/*
 * Checks the calendar rules of reminders: how far apart occurrences can fall, how much lead time
 * that leaves, when the next one is due and which settings mean the same rule. An anchor describes
 * a calendar pattern, and an ItemReminder uses it, a plain interval in days or a fixed date. The
 * expected times are local times in the zone set by local_zone.h, so cases near the clock change
 * depend on that header. The tables name their cases, and the name is printed on failure.
 */
#include <gtest/gtest.h>

#include "app_core/models/reminder.h"
#include "app_core/models/tests/local_zone.h"

using namespace tessaro;
using tessaro::tests::local;

namespace {

// The list `days` comes before the single `day`, so {} placeholders are needed to reach the later
// arguments: ({}, {}, 10) sets day, while ({}, {10}) picks a list of one.
ReminderAnchor anchor(ReminderAnchorUnit unit, QList<int> weekdays = {}, QList<int> days = {},
                      std::optional<int> day = std::nullopt,
                      std::optional<int> month = std::nullopt,
                      std::optional<int> weekday = std::nullopt) {
    ReminderAnchor a;
    a.unit = unit;
    a.weekdays = std::move(weekdays);
    a.days = std::move(days);
    a.day = day;
    a.month = month;
    a.weekday = weekday;
    return a;
}

TEST(ReminderAnchorTest, NominalLengths) {
    EXPECT_EQ(nominalDays(ReminderAnchorUnit::week), 7);
    EXPECT_EQ(nominalDays(ReminderAnchorUnit::month), 30);
    EXPECT_EQ(nominalDays(ReminderAnchorUnit::quarter), 91);
    EXPECT_EQ(nominalDays(ReminderAnchorUnit::halfYear), 182);
    EXPECT_EQ(nominalDays(ReminderAnchorUnit::year), 365);
}

// The gap is the shortest distance the pattern can produce, wrapping into the next week or month.
// The 1st and 15th are 14 days apart both within a month and across the end of a 28-day February.
// The 5th and 31st give 5, since the 31st of a 31-day month is followed by the 5th. The lead is
// the wanted 30 days capped at half the gap, rounded down: 5 gives 2, 3 gives 1, 1 gives 0, while
// half of 91 is 45 and leaves 30 alone.
TEST(ReminderAnchorTest, ShortestGapAndEffectiveLead) {
    struct Case {
        const char* what;
        ReminderAnchor a;
        int gap;
        int lead30;  // effective lead of a recurring reminder with 30 lead days
    } cases[] = {
        {"Monday and Thursday", anchor(ReminderAnchorUnit::week, {1, 4}), 3, 1},
        {"weekly without picks",
         anchor(ReminderAnchorUnit::week, {}, {}, std::nullopt, std::nullopt, 3), 7, 3},
        {"Sunday and Monday wrap", anchor(ReminderAnchorUnit::week, {7, 1}), 1, 0},
        {"weekday out of range is clamped", anchor(ReminderAnchorUnit::week, {0, 4}), 3, 1},
        {"monthly day in `day`", anchor(ReminderAnchorUnit::month, {}, {}, 10), 30, 15},
        {"monthly single picked day", anchor(ReminderAnchorUnit::month, {}, {10}), 28, 14},
        {"monthly 1st and 15th", anchor(ReminderAnchorUnit::month, {}, {1, 15}), 14, 7},
        {"monthly 5th and 31st", anchor(ReminderAnchorUnit::month, {}, {5, 31}), 5, 2},
        {"monthly duplicates count once", anchor(ReminderAnchorUnit::month, {}, {12, 12}), 28, 14},
        {"monthly 28th and 31st", anchor(ReminderAnchorUnit::month, {}, {28, 31}), 3, 1},
        {"quarterly", anchor(ReminderAnchorUnit::quarter, {}, {}, 1), 91, 30},
        {"yearly", anchor(ReminderAnchorUnit::year, {}, {}, 1, 6), 365, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.minGapDays(), c.gap) << c.what;
        // The interval of 999 days would leave the lead at 30, so the shorter results prove that
        // the anchor takes precedence over the interval.
        ItemReminder r{
            .kind = ReminderKind::recurring, .anchor = c.a, .intervalDays = 999, .leadDays = 30};
        EXPECT_EQ(r.effectiveLeadDays(), c.lead30) << c.what;
    }
}

// Without an anchor the interval sets the cap: 10 days allow a lead of 5, while 90 days allow 45
// and leave 7 untouched. With no interval there is nothing to cap against, and an expiry ignores
// the interval altogether, so 4 days do not shorten its 30.
TEST(ItemReminderTest, EffectiveLeadWithoutAnAnchor) {
    EXPECT_EQ((ItemReminder{.kind = ReminderKind::recurring, .intervalDays = 10, .leadDays = 30})
                  .effectiveLeadDays(),
              5);
    EXPECT_EQ((ItemReminder{.kind = ReminderKind::recurring, .intervalDays = 90, .leadDays = 7})
                  .effectiveLeadDays(),
              7);
    EXPECT_EQ((ItemReminder{.kind = ReminderKind::recurring, .leadDays = 30}).effectiveLeadDays(),
              30);
    EXPECT_EQ((ItemReminder{.kind = ReminderKind::expiry, .intervalDays = 4, .leadDays = 30})
                  .effectiveLeadDays(),
              30);
}

TEST(ItemReminderTest, NextDue) {
    const QDateTime jan1 = local(2023, 1, 1, 10);
    ReminderAnchor weekly = anchor(ReminderAnchorUnit::week, {1});
    // An anchored reminder reports this stored time and does not work one out, which is why the
    // case without it expects no due time although the rule itself is complete.
    weekly.nextAt = local(2023, 1, 2);
    struct Case {
        const char* what;
        ItemReminder r;
        std::optional<QDateTime> want;
    } cases[] = {
        {"expiry", {.kind = ReminderKind::expiry, .dueAt = local(2025, 8, 1)}, local(2025, 8, 1)},
        {"expiry without date", {.kind = ReminderKind::expiry}, std::nullopt},
        {"anchored: the core's next time",
         {.kind = ReminderKind::recurring, .anchor = weekly},
         local(2023, 1, 2)},
        {"anchored without next time",
         {.kind = ReminderKind::recurring, .anchor = anchor(ReminderAnchorUnit::week)},
         std::nullopt},
        {"every 30 days",
         {.kind = ReminderKind::recurring, .intervalDays = 30, .lastDoneAt = jan1},
         local(2023, 1, 31, 10)},
        // 90 x 24 h; summer time began on 26 March, so the wall clock says 11:00.
        {"every 90 days across the change to summer time",
         {.kind = ReminderKind::recurring, .intervalDays = 90, .lastDoneAt = jan1},
         local(2023, 4, 1, 11)},
        {"never done", {.kind = ReminderKind::recurring, .intervalDays = 30}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.r.nextDueAt(), c.want) << c.what;
}

// The search starts on the day of `from` and ignores its time, so 18:00 on a Wednesday still finds
// that same Wednesday, at midnight. A day the month lacks moves back to its last day: the 31st
// becomes 30 April or 28 February. For the quarterly case, month 2 stands for February, May,
// August and November; the 15th has passed on 20 February, so the answer is 15 May.
TEST(ReminderAnchorTest, FirstOccurrence) {
    struct Case {
        const char* what;
        ReminderAnchor a;
        QDateTime from;
        QDateTime want;
    } cases[] = {
        {"Wednesday on a Wednesday", anchor(ReminderAnchorUnit::week, {3}), local(2024, 5, 15, 18),
         local(2024, 5, 15)},
        {"Tuesday from a Wednesday", anchor(ReminderAnchorUnit::week, {2}), local(2024, 5, 15, 18),
         local(2024, 5, 21)},
        {"nearest of several weekdays", anchor(ReminderAnchorUnit::week, {1, 5}),
         local(2024, 5, 15), local(2024, 5, 17)},
        {"Monday after the change to summer time", anchor(ReminderAnchorUnit::week, {1}),
         local(2024, 3, 31, 12), local(2024, 4, 1)},
        {"31st in April", anchor(ReminderAnchorUnit::month, {}, {}, 31), local(2024, 4, 15),
         local(2024, 4, 30)},
        {"31st in a leap February", anchor(ReminderAnchorUnit::month, {}, {}, 31),
         local(2024, 2, 1), local(2024, 2, 29)},
        {"31st in February", anchor(ReminderAnchorUnit::month, {}, {}, 31), local(2023, 2, 10),
         local(2023, 2, 28)},
        {"the day itself", anchor(ReminderAnchorUnit::month, {}, {}, 31), local(2024, 1, 31, 23),
         local(2024, 1, 31)},
        {"next month when passed", anchor(ReminderAnchorUnit::month, {}, {1, 15}),
         local(2024, 12, 20), local(2025, 1, 1)},
        {"quarterly from a later month", anchor(ReminderAnchorUnit::quarter, {}, {}, 15, 2),
         local(2024, 2, 20), local(2024, 5, 15)},
        {"half-yearly", anchor(ReminderAnchorUnit::halfYear, {}, {}, 1, 4), local(2024, 5, 2),
         local(2024, 10, 1)},
        {"yearly next year", anchor(ReminderAnchorUnit::year, {}, {}, 10, 3), local(2024, 3, 11),
         local(2025, 3, 10)},
        {"yearly 29 February", anchor(ReminderAnchorUnit::year, {}, {}, 29, 2), local(2024, 3, 1),
         local(2025, 2, 28)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.firstOn(c.from), c.want) << c.what;
}

TEST(ReminderAnchorTest, MonthsAndPickedLists) {
    // For quarters and half-years the month is a position inside the period and is clamped to its
    // length, not taken modulo: 5 becomes 3 in a quarter, giving 3, 6, 9, 12, and 8 becomes 6 in a
    // half-year. A missing month starts the quarters in January.
    EXPECT_EQ(anchor(ReminderAnchorUnit::quarter, {}, {}, 1, 5).months(),
              (QList<int>{3, 6, 9, 12}));
    EXPECT_EQ(anchor(ReminderAnchorUnit::quarter).months(), (QList<int>{1, 4, 7, 10}));
    EXPECT_EQ(anchor(ReminderAnchorUnit::halfYear, {}, {}, 1, 8).months(), (QList<int>{6, 12}));
    EXPECT_EQ(anchor(ReminderAnchorUnit::year, {}, {}, 1, 13).months(), QList<int>{12});
    EXPECT_EQ(anchor(ReminderAnchorUnit::month).months().size(), 12);
    EXPECT_TRUE(anchor(ReminderAnchorUnit::week).months().isEmpty());
    // Picked lists come back sorted, and a weekly rule without any pick falls back to Monday.
    EXPECT_EQ(anchor(ReminderAnchorUnit::week, {5, 2}).pickedWeekdays(), (QList<int>{2, 5}));
    EXPECT_EQ(anchor(ReminderAnchorUnit::week).pickedWeekdays(), QList<int>{1});
    EXPECT_EQ(anchor(ReminderAnchorUnit::month, {}, {20, 3}).pickedDays(), (QList<int>{3, 20}));
    EXPECT_EQ(anchor(ReminderAnchorUnit::year, {}, {20, 3}, 9).pickedDays(),
              QList<int>{9});  // days only for months
}

// The single day 1 and the list {1} are the same rule, and neither the zone offset nor the next
// time takes part in the comparison. The unit, the days and the month of a yearly rule do.
TEST(ReminderAnchorTest, SameRuleComparesWhatTheRuleMeans) {
    ReminderAnchor byDay = anchor(ReminderAnchorUnit::month, {}, {}, 1);
    ReminderAnchor byList = anchor(ReminderAnchorUnit::month, {}, {1});
    byList.tzOffsetMinutes = 480;
    byList.nextAt = local(2024, 2, 1);
    EXPECT_TRUE(byDay.sameRule(byList));
    EXPECT_FALSE(byDay.sameRule(std::nullopt));
    EXPECT_FALSE(byDay.sameRule(anchor(ReminderAnchorUnit::month, {}, {2})));
    EXPECT_FALSE(byDay.sameRule(anchor(ReminderAnchorUnit::quarter, {}, {}, 1)));
    EXPECT_FALSE(anchor(ReminderAnchorUnit::year, {}, {}, 1, 3)
                     .sameRule(anchor(ReminderAnchorUnit::year, {}, {}, 1)));
    // A copy with another next time must still count as the same rule as its source.
    const ReminderAnchor moved = byDay.withNextAt(local(2024, 3, 1));
    EXPECT_EQ(moved.nextAt, local(2024, 3, 1));
    EXPECT_TRUE(moved.sameRule(byDay));
}

}  // namespace
