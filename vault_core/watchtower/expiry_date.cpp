/*
 * Puts typed dates, card expiry months and instants on one scale, whole days since 1970-01-01, so
 * they can be compared as plain integers. Typed text is split, parsed and range-checked before
 * dayNumber sees it, and a card's month is checked too. Unusable input comes back as an empty
 * optional.
 */
#include "vault_core/watchtower/expiry_date.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "vault_core/watchtower/text_match.h"

namespace core::watchtower {
namespace {

constexpr int64_t kMillisPerDay = 86'400'000;

// Plain division rounds towards zero, which would put the last moment before 1970 on day 0. With a
// remainder and differing signs one is taken off: -1 over a day gives 0, then -1.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::optional<int> parseInt(std::string_view s) {
    s = trimBlank(s);
    // "-" separates the parts, so only a plus sign can stand before a number.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // Six digits at most keep the value within 999999, well inside an int.
    if (s.empty() || s.size() > 6)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Chrono sees only the first of the month, so the month must be 1 to 12 while the day may overrun.
int64_t dayNumber(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days first = std::chrono::year{year} /
                           std::chrono::month{static_cast<unsigned>(month)} / std::chrono::day{1};
    return first.time_since_epoch().count() + (day - 1);
}

std::string isoDate(int64_t day) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{day}}};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return out;
}

int64_t localDay(int64_t unixMillis, int32_t tzOffsetMinutes) {
    return floorDiv(unixMillis + int64_t{tzOffsetMinutes} * 60'000, kMillisPerDay);
}

std::optional<int64_t> expiryDayFromText(std::string_view text) {
    text = trimBlank(text);
    if (text.empty())
        return std::nullopt;
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end to close the last part; the size test comes first, so text[size]
    // is not read.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '/' || text[i] == '.') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3)
        return std::nullopt;
    const auto y = parseInt(parts[0]), m = parseInt(parts[1]), d = parseInt(parts[2]);
    if (!y || !m || !d)
        return std::nullopt;
    if (*y < 1900 || *y > 9999 || *m < 1 || *m > 12 || *d < 1 || *d > 31)
        return std::nullopt;
    return dayNumber(*y, *m, *d);
}

// Counting back from the next month handles leap years: 2/2024 gives 1 March less one, the 29th.
std::optional<int64_t> expiryDayFromCard(std::optional<uint8_t> month,
                                         std::optional<uint16_t> year) {
    if (!month || !year || *month < 1 || *month > 12)
        return std::nullopt;
    // The day before the first of the next month.
    return *month == 12 ? dayNumber(*year + 1, 1, 1) - 1 : dayNumber(*year, *month + 1, 1) - 1;
}

}  // namespace core::watchtower
