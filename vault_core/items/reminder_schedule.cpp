/*
 * Turns millisecond times into day numbers since 1970 under the rule's saved offset, does the
 * calendar work on those days and converts the result back. Results depend only on the arguments;
 * the current time is always passed in. prepared gives a rule its first nextAt and markedDone
 * advances it, both through firstOn. nextDueAt merely reads that field, and dueFacts pairs it with
 * the lead from effectiveLeadDays.
 */
#include "vault_core/items/reminder_schedule.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "vault_core/common/core_error.h"

namespace core::items::reminders {
namespace {

using core::items::AnchorUnitDto;
using core::items::ReminderAnchorDto;
using core::items::ReminderDto;
using core::items::ReminderKindDto;

// Rounds towards negative infinity where plain division rounds towards zero, so a time just before
// 1970 falls on day -1 and not on day 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

int64_t localDay(int64_t ms, int32_t tzOffsetMinutes) {
    return floorDiv(ms + int64_t{tzOffsetMinutes} * 60'000, kDayMs);
}

// Inverse of localDay for the start of a day: with an offset of 120 minutes, day 1 begins at
// 79,200,000 ms, which is 22:00 UTC on day 0.
int64_t midnightOf(int64_t day, int32_t tzOffsetMinutes) {
    return day * kDayMs - int64_t{tzOffsetMinutes} * 60'000;
}

// 1 = Monday .. 7 = Sunday; day 0 (1970-01-01) was a Thursday.
int isoWeekday(int64_t day) {
    // Adding 7 keeps the remainder positive for days before 1970: day -1 gives (-1 + 7 + 3) % 7 +
    // 1 = 3, a Wednesday.
    return static_cast<int>(((day % 7) + 7 + 3) % 7) + 1;
}

// The set drops values that become equal by clamping, so neighbours differ by at least 1 and gapOf
// never sees a zero step.
std::vector<int> clampedSorted(const std::vector<uint8_t>& values, int lo, int hi) {
    std::set<int> distinct;
    for (uint8_t v : values)
        distinct.insert(std::clamp<int>(v, lo, hi));
    return {distinct.begin(), distinct.end()};
}

// The shortest distance between neighbouring values, the wrap-around from
// `wrap` to the first value one period later included.
int gapOf(const std::vector<int>& distinct, int period, int wrap) {
    if (distinct.size() < 2)
        return period;
    // Weekdays {1, 3} with period 7 and wrap 3 start at 7 + 1 - 3 = 5; the step from 1 to 3 then
    // lowers the gap to 2.
    int gap = period + distinct.front() - wrap;
    for (size_t i = 1; i < distinct.size(); ++i)
        gap = std::min(gap, distinct[i] - distinct[i - 1]);
    return gap;
}

int daysInMonth(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(static_cast<unsigned>(year_month_day_last{
        std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(
                                     month)}}}.day()));
}

int64_t dayOf(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / static_cast<unsigned>(month) /
                    static_cast<unsigned>(day)}
        .time_since_epoch()
        .count();
}

}  // namespace

uint32_t nominalDays(AnchorUnitDto unit) {
    switch (unit) {
        case AnchorUnitDto::week:
            return 7;
        case AnchorUnitDto::month:
            return 30;
        case AnchorUnitDto::quarter:
            return 91;
        case AnchorUnitDto::halfYear:
            return 182;
        case AnchorUnitDto::year:
            break;
    }
    return 365;
}

std::vector<int> pickedWeekdays(const ReminderAnchorDto& a) {
    if (!a.weekdays.empty()) {
        std::vector<int> out(a.weekdays.begin(), a.weekdays.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    return {a.weekday.value_or(1)};
}

// The list counts only for monthly rules; other units use the single day. Sorted order matters, as
// firstOn takes the first day that fits.
std::vector<int> pickedDays(const ReminderAnchorDto& a) {
    if (a.unit == AnchorUnitDto::month && !a.days.empty()) {
        std::vector<int> out(a.days.begin(), a.days.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    return {a.day.value_or(1)};
}

std::vector<int> months(const ReminderAnchorDto& a) {
    const int start = a.month.value_or(1);
    switch (a.unit) {
        case AnchorUnitDto::week:
            return {};
        case AnchorUnitDto::month:
            return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        case AnchorUnitDto::quarter: {
            // The start month is a position within the quarter: 2 gives 2, 5, 8, 11, and anything
            // above 3 counts as 3.
            const int s = std::clamp(start, 1, 3);
            return {s, s + 3, s + 6, s + 9};
        }
        case AnchorUnitDto::halfYear: {
            const int s = std::clamp(start, 1, 6);
            return {s, s + 6};
        }
        case AnchorUnitDto::year:
            break;
    }
    return {std::clamp(start, 1, 12)};
}

int minGapDays(const ReminderAnchorDto& a) {
    if (a.unit == AnchorUnitDto::week && !a.weekdays.empty()) {
        const auto values = clampedSorted(a.weekdays, 1, 7);
        return gapOf(values, 7, values.back());
    }
    if (a.unit != AnchorUnitDto::month)
        return static_cast<int>(nominalDays(a.unit));
    if (a.days.empty())
        return 30;
    const auto values = clampedSorted(a.days, 1, 31);
    if (values.size() < 2)
        return 28;
    // Takes the month at its shortest, 28 days, and pulls the last day back to 28. Days {1, 15}
    // give 14; days {1, 31} give 28 + 1 - 28 = 1, as from 31 January to 1 February.
    const int gap = gapOf(values, 28, std::min(values.back(), 28));
    return gap <= 0 ? 1 : gap;
}

uint32_t effectiveLeadDays(const ReminderDto& r) {
    if (r.kind != ReminderKindDto::recurring)
        return r.leadDays;
    std::optional<int64_t> gap;
    if (r.anchor) {
        gap = minGapDays(*r.anchor);
    } else if (r.intervalDays) {
        gap = *r.intervalDays;
    }
    if (!gap)
        return r.leadDays;
    // Integer halving: a weekly gap of 7 caps the lead at 3 days, and a gap of 1 leaves no lead at
    // all.
    return static_cast<uint32_t>(std::min<int64_t>(r.leadDays, *gap / 2));
}

int64_t firstOn(const ReminderAnchorDto& a, int64_t fromMs) {
    const int32_t tz = a.tzOffsetMinutes;
    const int64_t base = localDay(fromMs, tz);
    if (a.unit == AnchorUnitDto::week) {
        const int today = isoWeekday(base);
        int best = 7;
        for (int w : pickedWeekdays(a)) {
            // Days until the weekday, 0 when it is today: from Friday (5) to Monday (1), -4 % 7 +
            // 7 = 3.
            const int delta = ((std::clamp(w, 1, 7) - today) % 7 + 7) % 7;
            best = std::min(best, delta);
        }
        return midnightOf(base + best, tz);
    }
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{base}}};
    int year = static_cast<int>(ymd.year());
    int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const auto fires = months(a);
    const auto dayList = pickedDays(a);
    // Walks month by month from the current one. A yearly rule whose day has just passed is met
    // again at step 12, well inside the limit.
    for (int step = 0; step < 25; ++step) {
        if (std::find(fires.begin(), fires.end(), month) != fires.end()) {
            for (int d : dayList) {
                // A day the month lacks moves to its last day, so day 31 fires on 30 April rather
                // than skipping the month.
                const int day = std::min(std::clamp(d, 1, 31), daysInMonth(year, month));
                const int64_t candidate = dayOf(year, month, day);
                if (candidate >= base)
                    return midnightOf(candidate, tz);
            }
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return midnightOf(base, tz);
}

std::optional<int64_t> nextDueAt(const ReminderDto& r, std::optional<int64_t> setAt) {
    if (r.kind == ReminderKindDto::expiry)
        return r.dueAt;
    if (r.anchor)
        return r.anchor->nextAt;
    // Before the first completion the interval counts from setAt; with neither time there is no
    // due date.
    const auto from = r.lastDoneAt ? r.lastDoneAt : setAt;
    if (!from || !r.intervalDays)
        return std::nullopt;
    return *from + int64_t{*r.intervalDays} * kDayMs;
}

DueFacts dueFacts(const std::optional<ReminderDto>& r, std::optional<int64_t> setAt) {
    if (!r)
        return {};
    const uint32_t lead = effectiveLeadDays(*r);
    auto due = nextDueAt(*r, setAt);
    // With expiry on day 100 and a lead of 30, completion on day 75 clears the due time but one on
    // day 60 does not. Moving dueAt far enough ahead makes the reminder due again although
    // lastDoneAt stays.
    if (due && r->kind == ReminderKindDto::expiry && r->lastDoneAt &&
        *r->lastDoneAt >= *due - int64_t{lead} * kDayMs) {
        due.reset();
    }
    if (!due)
        return {std::nullopt, std::nullopt};
    return {due, lead};
}

ReminderDto prepared(ReminderDto r, int64_t now) {
    if (r.leadDays > kMaxLeadDays) {
        throw CoreError::invalidInput("a reminder starts at most " + std::to_string(kMaxLeadDays) +
                                      " days ahead");
    }
    if (r.kind == ReminderKindDto::recurring) {
        if (r.anchor) {
            // A nextAt that is already set is kept, so storing a reminder again does not move its
            // rule back to an earlier occurrence.
            if (!r.anchor->nextAt)
                r.anchor->nextAt = firstOn(*r.anchor, now);
        } else if (!r.intervalDays || *r.intervalDays == 0) {
            throw CoreError::invalidInput(
                "a recurring reminder needs a calendar rule or an interval of at least one day");
        }
    }
    if (r.note && r.note->size() > 4000)
        throw CoreError::invalidInput("the reminder note is longer than 4000 bytes");
    return r;
}

ReminderDto markedDone(ReminderDto r, int64_t now) {
    r.lastDoneAt = now;
    if (r.kind == ReminderKindDto::recurring && r.anchor) {
        const int32_t tz = r.anchor->tzOffsetMinutes;
        int64_t fromDay = localDay(now, tz);
        // Done early, the pending occurrence must be skipped too: a Monday rule completed the
        // Friday before searches from Tuesday and lands a week after that Monday. Done late, today
        // is the later day, so missed occurrences are passed over.
        if (r.anchor->nextAt)
            fromDay = std::max(fromDay, localDay(*r.anchor->nextAt, tz));
        r.anchor->nextAt = firstOn(*r.anchor, midnightOf(fromDay + 1, tz));
    }
    return r;
}

}  // namespace core::items::reminders
