#pragma once

// The calendar arithmetic of item reminders: next due times, lead days, the
// first occurrence of a calendar rule and what marking a reminder done does.
// The app does the same arithmetic for its optimistic values, so the rules
// here match its reminder model day for day.
//
// Calendar days of a rule are those of the time-zone offset saved with it;
// an occurrence is local midnight of its day.

#include <cstdint>
#include <optional>
#include <vector>

#include "vault_core/items/item_records.h"

namespace core::items::reminders {

inline constexpr int64_t kDayMs = 86'400'000;
// The longest lead time a reminder may ask for.
inline constexpr uint32_t kMaxLeadDays = 3650;

// week 7, month 30, quarter 91, halfYear 182, year 365.
uint32_t nominalDays(AnchorUnitDto unit);

std::vector<int> pickedWeekdays(const ReminderAnchorDto& a);
std::vector<int> pickedDays(const ReminderAnchorDto& a);
// The months (1-12) in which the rule fires; empty for a weekly rule.
std::vector<int> months(const ReminderAnchorDto& a);
// The shortest number of days between two occurrences.
int minGapDays(const ReminderAnchorDto& a);

// The lead days in force: for a recurring reminder never more than half its
// shortest gap.
uint32_t effectiveLeadDays(const ReminderDto& r);

// The first occurrence on or after the local calendar day of `fromMs`.
int64_t firstOn(const ReminderAnchorDto& a, int64_t fromMs);

// The next due time: an expiry's date, a rule's next occurrence, or the last
// completion (else `setAt`) plus the interval. Absent when none is known.
std::optional<int64_t> nextDueAt(const ReminderDto& r, std::optional<int64_t> setAt);

// The two list fields: due time and lead days. An expiry reminder marked done
// within its lead window (or later) is handled and has no due time.
struct DueFacts {
    std::optional<int64_t> dueAt;
    std::optional<uint32_t> leadDays;
};
DueFacts dueFacts(const std::optional<ReminderDto>& r, std::optional<int64_t> setAt);

// A reminder as it is stored when set at `now`: checked (invalidInput), and
// a rule without next occurrence given its first one from today.
ReminderDto prepared(ReminderDto r, int64_t now);

// The reminder after it was marked done at `now`: a rule moves on to its
// first occurrence after both today and its current occurrence; an interval
// counts again from now; an expiry is handled.
ReminderDto markedDone(ReminderDto r, int64_t now);

}  // namespace core::items::reminders
