/*
 * Checks the day-number helpers against one another: dayNumber supplies the expected values, and
 * isoDate ties them to calendar text. The parser, card and offset checks all rest on that pair, so
 * a fault in dayNumber may show up in several tests at once.
 */
#include "vault_core/watchtower/expiry_date.h"

#include <gtest/gtest.h>

namespace {

using namespace core::watchtower;

TEST(ExpiryDate, TypedDates) {
    const int64_t march5 = dayNumber(2026, 3, 5);
    EXPECT_EQ(isoDate(march5), "2026-03-05");
    // An empty day means the text must be rejected. The accepted rows cover the three separators,
    // missing leading zeros, blanks around the parts and a plus sign.
    const struct {
        const char* text;
        std::optional<int64_t> day;
    } cases[] = {
        {"2026-03-05", march5},
        {"2026/3/5", march5},
        {"2026.03.05", march5},
        {" 2026 - 3 - +5 ", march5},
        {"2026-02-31", dayNumber(2026, 3, 3)},  // runs on into March
        {"2024-02-29", dayNumber(2024, 2, 29)},
        {"2026-03", std::nullopt},
        {"05-03-2026", std::nullopt},  // year 5
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-01-32", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"2026-0x-01", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2026-03-05-01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expiryDayFromText(c.text), c.day) << c.text;
}

TEST(ExpiryDate, CardsRunToTheEndOfTheirMonth) {
    // December takes the branch that goes to 1 January 2027 and back one day.
    EXPECT_EQ(expiryDayFromCard(12, 2026), dayNumber(2026, 12, 31));
    EXPECT_EQ(expiryDayFromCard(2, 2024), dayNumber(2024, 2, 29));
    EXPECT_EQ(expiryDayFromCard(2, 2026), dayNumber(2026, 2, 28));
    // Months 13 and 0 sit just outside the range on either side.
    EXPECT_EQ(expiryDayFromCard(13, 2026), std::nullopt);
    EXPECT_EQ(expiryDayFromCard(0, 2026), std::nullopt);
    EXPECT_EQ(expiryDayFromCard(std::nullopt, 2026), std::nullopt);
    EXPECT_EQ(expiryDayFromCard(5, std::nullopt), std::nullopt);
}

TEST(ExpiryDate, LocalDayFollowsTheOffset) {
    // 2026-06-15 17:00 UTC is already the 16th at UTC+8 and still the 15th at UTC-5.
    const int64_t instant = dayNumber(2026, 6, 15) * 86'400'000 + int64_t{17} * 3'600'000;
    EXPECT_EQ(localDay(instant, 0), dayNumber(2026, 6, 15));
    EXPECT_EQ(localDay(instant, 480), dayNumber(2026, 6, 16));
    EXPECT_EQ(localDay(instant, -300), dayNumber(2026, 6, 15));
    // Before the epoch days still count down, not towards zero.
    EXPECT_EQ(localDay(-1, 0), -1);
    EXPECT_EQ(isoDate(-1), "1969-12-31");
}

}  // namespace
