#pragma once

// An item's reminder: a fixed expiry date or a recurring calendar rule.

#include "wire_codec/schema/side.h"

namespace wire::schema {

WIRE_ENUM(ReminderKindDto, expiry, recurring)
WIRE_ENUM(AnchorUnitDto, week, month, quarter, halfYear, year)

template <class S>
struct ReminderAnchorDto {
    AnchorUnitDto unit = AnchorUnitDto::week;
    std::optional<uint8_t> weekday;  // 1 = Monday .. 7 = Sunday
    std::optional<uint8_t> month;    // start month of the period
    std::optional<uint8_t> day;      // day of the month
    Bytes<S> weekdays;               // picked weekdays, one per byte
    Bytes<S> days;                   // picked days of the month, one per byte
    int32_t tzOffsetMinutes = 0;     // east of UTC positive, when the rule was saved
    std::optional<int64_t> nextAt;   // ms; absent for a new or changed rule
    WIRE_RECORD(ReminderAnchorDto, unit, weekday, month, day, weekdays, days, tzOffsetMinutes,
                nextAt)
};

template <class S>
struct ReminderDto {
    ReminderKindDto kind = ReminderKindDto::expiry;
    std::optional<int64_t> dueAt;  // ms, expiry reminders
    std::optional<uint32_t> intervalDays;
    uint32_t leadDays = 0;
    std::optional<int64_t> lastDoneAt;  // ms
    std::optional<Text<S>> note;
    std::optional<ReminderAnchorDto<S>> anchor;
    WIRE_RECORD(ReminderDto, kind, dueAt, intervalDays, leadDays, lastDoneAt, note, anchor)
};

}  // namespace wire::schema
