#include "vault_core/items/reminder_schedule.h"

#include <gtest/gtest.h>

#include <chrono>

#include "vault_core/common/core_error.h"

namespace {

using namespace core::items::reminders;
using core::items::AnchorUnitDto;
using core::items::ReminderAnchorDto;
using core::items::ReminderDto;
using core::items::ReminderKindDto;

constexpr int32_t kUtc8 = 480;

// Midnight of a calendar day at a UTC offset, in ms.
int64_t localMidnight(int y, unsigned m, unsigned d, int32_t tz = kUtc8) {
    using namespace std::chrono;
    const auto n = sys_days{year{y} / month{m} / std::chrono::day{d}}.time_since_epoch().count();
    return n * kDayMs - int64_t{tz} * 60'000;
}

ReminderAnchorDto anchor(AnchorUnitDto unit, std::vector<uint8_t> weekdays = {},
                         std::vector<uint8_t> days = {}, std::optional<uint8_t> month = {},
                         std::optional<uint8_t> day = {}) {
    ReminderAnchorDto a;
    a.unit = unit;
    a.weekdays = std::move(weekdays);
    a.days = std::move(days);
    a.month = month;
    a.day = day;
    a.tzOffsetMinutes = kUtc8;
    return a;
}

ReminderDto recurring(ReminderAnchorDto a, uint32_t lead = 30) {
    ReminderDto r;
    r.kind = ReminderKindDto::recurring;
    r.leadDays = lead;
    r.anchor = std::move(a);
    return r;
}

TEST(ReminderSchedule, ShortestGapsAndLeadDays) {
    struct Case {
        const char* name;
        ReminderAnchorDto anchor;
        int gap;
        uint32_t lead;  // of 30 requested
    };
    const Case cases[] = {
        {"weekly Monday and Thursday", anchor(AnchorUnitDto::week, {1, 4}), 3, 1},
        {"weekly, no picked days", anchor(AnchorUnitDto::week), 7, 3},
        {"monthly, day 10 in `day`", anchor(AnchorUnitDto::month, {}, {}, {}, 10), 30, 15},
        {"monthly, days [10]", anchor(AnchorUnitDto::month, {}, {10}), 28, 14},
        {"monthly, days 5 and 31", anchor(AnchorUnitDto::month, {}, {5, 31}), 5, 2},
        {"quarterly", anchor(AnchorUnitDto::quarter), 91, 30},
        {"yearly", anchor(AnchorUnitDto::year), 365, 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minGapDays(c.anchor), c.gap) << c.name;
        EXPECT_EQ(effectiveLeadDays(recurring(c.anchor)), c.lead) << c.name;
    }
    ReminderDto every90;
    every90.kind = ReminderKindDto::recurring;
    every90.intervalDays = 90;
    every90.leadDays = 60;
    EXPECT_EQ(effectiveLeadDays(every90), 45u);
    ReminderDto expiry;
    expiry.leadDays = 60;
    EXPECT_EQ(effectiveLeadDays(expiry), 60u);
}

TEST(ReminderSchedule, FirstOccurrences) {
    // 2025-06-04 is a Wednesday.
    const int64_t wednesdayNoon = localMidnight(2025, 6, 4) + int64_t{12} * 3'600'000;
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::week, {3}), wednesdayNoon), localMidnight(2025, 6, 4));
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::week, {2}), wednesdayNoon), localMidnight(2025, 6, 10));
    // Absent weekday means Monday.
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::week), wednesdayNoon), localMidnight(2025, 6, 9));
    // Day 31 falls on the last day of shorter months.
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::month, {}, {}, {}, 31), localMidnight(2025, 4, 2)),
              localMidnight(2025, 4, 30));
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::month, {}, {}, {}, 31), localMidnight(2024, 2, 1)),
              localMidnight(2024, 2, 29));
    // A quarterly rule starting in month 5 runs from March (5 is held to 3).
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::quarter, {}, {}, 5, 1), localMidnight(2025, 1, 15)),
              localMidnight(2025, 3, 1));
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::year, {}, {}, 2, 29), localMidnight(2025, 3, 1)),
              localMidnight(2026, 2, 28));
    // The calendar day is the rule's: 23:30 UTC on 3 June is already 4 June at UTC+8.
    EXPECT_EQ(firstOn(anchor(AnchorUnitDto::week, {3}), localMidnight(2025, 6, 4, 0) - 1'800'000),
              localMidnight(2025, 6, 4));
}

TEST(ReminderSchedule, DueFactsOfEachKind) {
    ReminderDto expiry;
    expiry.dueAt = 1'800'000'000'000;
    expiry.leadDays = 20;
    auto facts = dueFacts(expiry, std::nullopt);
    EXPECT_EQ(facts.dueAt, expiry.dueAt);
    EXPECT_EQ(facts.leadDays, 20u);

    ReminderDto interval;
    interval.kind = ReminderKindDto::recurring;
    interval.intervalDays = 90;
    interval.leadDays = 7;
    // Never done: counted from when it was set.
    EXPECT_EQ(dueFacts(interval, 1'000).dueAt, 1'000 + 90 * kDayMs);
    interval.lastDoneAt = 5'000;
    EXPECT_EQ(dueFacts(interval, 1'000).dueAt, 5'000 + 90 * kDayMs);

    auto rule = recurring(anchor(AnchorUnitDto::month, {}, {}, {}, 1), 5);
    rule.anchor->nextAt = 42;
    EXPECT_EQ(dueFacts(rule, std::nullopt).dueAt, 42);
    EXPECT_EQ(dueFacts(std::nullopt, std::nullopt).dueAt, std::nullopt);
    ReminderDto noDate;
    EXPECT_FALSE(dueFacts(noDate, std::nullopt).leadDays);
}

TEST(ReminderSchedule, MarkingDoneMovesEachKindOn) {
    // A monthly rule on the 1st, due 1 July, marked done early on 20 June:
    // the next one is 1 August, not the July one again.
    auto rule = prepared(recurring(anchor(AnchorUnitDto::month, {}, {}, {}, 1), 5),
                         localMidnight(2025, 6, 20));
    EXPECT_EQ(rule.anchor->nextAt, localMidnight(2025, 7, 1));
    const auto done = markedDone(rule, localMidnight(2025, 6, 20) + 3'600'000);
    EXPECT_EQ(done.anchor->nextAt, localMidnight(2025, 8, 1));
    EXPECT_EQ(done.lastDoneAt, localMidnight(2025, 6, 20) + 3'600'000);
    // Marked done long after it was due: the next one after today.
    const auto late = markedDone(rule, localMidnight(2025, 9, 15));
    EXPECT_EQ(late.anchor->nextAt, localMidnight(2025, 10, 1));

    // An expiry marked done within its lead window has no due time any more.
    ReminderDto expiry;
    expiry.dueAt = localMidnight(2025, 7, 1);
    expiry.leadDays = 30;
    const auto handled = markedDone(expiry, localMidnight(2025, 6, 10));
    EXPECT_FALSE(dueFacts(handled, std::nullopt).dueAt);
    // A new expiry date (a renewed passport) is due again.
    auto renewed = handled;
    renewed.dueAt = localMidnight(2035, 7, 1);
    EXPECT_EQ(dueFacts(renewed, std::nullopt).dueAt, renewed.dueAt);
}

TEST(ReminderSchedule, PreparedRefusesAnIncompleteRecurringReminder) {
    ReminderDto r;
    r.kind = ReminderKindDto::recurring;
    EXPECT_THROW(prepared(r, 0), core::CoreError);
    r.intervalDays = 0;
    EXPECT_THROW(prepared(r, 0), core::CoreError);
    r.intervalDays = 7;
    EXPECT_NO_THROW(prepared(r, 0));
    r.leadDays = kMaxLeadDays + 1;
    EXPECT_THROW(prepared(r, 0), core::CoreError);
    // A rule that is kept unchanged keeps its next occurrence.
    auto kept = recurring(anchor(AnchorUnitDto::week, {1}));
    kept.anchor->nextAt = 123;
    EXPECT_EQ(prepared(kept, localMidnight(2025, 1, 1)).anchor->nextAt, 123);
}

}  // namespace
