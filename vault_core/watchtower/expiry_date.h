#pragma once

// Calendar days for the expiry checks: the dates users type into item bodies
// and card expiry months, as day numbers (days since 1970-01-01).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::watchtower {

// The day number of a proleptic Gregorian date; a day past the end of the
// month runs on into the next one (2026-02-31 is 2026-03-03).
int64_t dayNumber(int year, int month, int day);

// "YYYY-MM-DD" of a day number.
std::string isoDate(int64_t day);

// The calendar day of an instant (ms since the epoch) at a UTC offset.
int64_t localDay(int64_t unixMillis, int32_t tzOffsetMinutes);

// A typed date: three integers (year, month, day) separated by "-", "/" or
// ".", each part trimmed; year 1900-9999, month 1-12, day 1-31. Anything
// else, an empty text included, is no date.
std::optional<int64_t> expiryDayFromText(std::string_view text);

// A card is valid to the last day of its expiry month.
std::optional<int64_t> expiryDayFromCard(std::optional<uint8_t> month,
                                         std::optional<uint16_t> year);

}  // namespace core::watchtower
