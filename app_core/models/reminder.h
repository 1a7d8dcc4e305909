#pragma once

// An item's reminder: an expiry date, or a recurring rule (every N days, or anchored to the
// calendar: weekdays, days of the month, quarter, half year, year). The core stores it and
// computes the next occurrence after each completion; the arithmetic here is what the app does
// itself (the fast fields of the item, the editor's first occurrence).

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tessaro {

enum class ReminderKind { expiry, recurring };

enum class ReminderAnchorUnit { week, month, quarter, halfYear, year };

// week 7, month 30, quarter 91, halfYear 182, year 365.
int nominalDays(ReminderAnchorUnit unit);

struct ReminderAnchor {
    ReminderAnchorUnit unit = ReminderAnchorUnit::month;
    std::optional<int> weekday;       // 1 = Monday ... 7 = Sunday
    std::optional<int> month;         // 1..12: the month of a yearly rule, the first of a cycle
    std::optional<int> day;           // 1..31
    QList<int> weekdays;              // several picked weekdays (empty otherwise)
    QList<int> days;                  // several picked days of a monthly rule (empty otherwise)
    int tzOffsetMinutes = 0;          // minutes east of UTC when the rule was made
    std::optional<QDateTime> nextAt;  // the next occurrence as the core computed it

    // `weekdays` sorted, else [weekday], 1 when absent.
    QList<int> pickedWeekdays() const;
    // For a monthly rule with picked days those sorted, else [day], 1 when absent.
    QList<int> pickedDays() const;
    // The months in which the rule fires (empty for a weekly rule).
    QList<int> months() const;
    // The shortest number of days between two occurrences.
    int minGapDays() const;
    // Same unit, month and picked days; weekday, day, offset and nextAt are not compared.
    bool sameRule(const std::optional<ReminderAnchor>& other) const;
    ReminderAnchor withNextAt(std::optional<QDateTime> time) const;
    // The first occurrence on or after the local calendar day of `from`, at local midnight.
    QDateTime firstOn(const QDateTime& from) const;

    bool operator==(const ReminderAnchor&) const = default;
};

struct ItemReminder {
    ReminderKind kind = ReminderKind::expiry;
    std::optional<ReminderAnchor> anchor;
    std::optional<QDateTime> dueAt;   // the expiry date of an expiry reminder
    std::optional<int> intervalDays;  // for an anchored rule: its unit's nominal length
    int leadDays = 0;                 // how many days before the due time it counts as due
    std::optional<QDateTime> lastDoneAt;
    std::optional<QString> note;

    std::optional<QDateTime> nextDueAt() const;
    // A recurring rule never warns earlier than half its shortest gap.
    int effectiveLeadDays() const;

    bool operator==(const ItemReminder&) const = default;
};

}  // namespace tessaro
