/*
 * Works out reminder dates and gaps from a calendar rule or a plain interval of days. The picked
 * weekdays, days and months feed both the search for a first occurrence and the comparison of two
 * rules. The shortest gap between occurrences in turn limits how early a reminder may warn.
 * Nothing here changes an existing rule: a new next time is set on a copy.
 */
#include "app_core/models/reminder.h"

#include <algorithm>

#include "app_core/models/time_util.h"

namespace tessaro {

namespace {

// The gap of sorted distinct values over a period, where the wrap-around gap is
// period + first - wrap.
int gapOf(QList<int> values, int period, int wrap) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() < 2)
        return period;
    // Starts from the gap across the period's end, then compares neighbours. Weekdays 1 and 5 give
    // 7 + 1 - 5 = 3 across the weekend and 5 - 1 = 4 within the week, so 3.
    int gap = period + values.first() - wrap;
    for (qsizetype i = 1; i < values.size(); ++i)
        gap = std::min(gap, values[i] - values[i - 1]);
    return gap;
}

QList<int> clamped(const QList<int>& values, int lo, int hi) {
    QList<int> out;
    out.reserve(values.size());
    for (int v : values)
        out.push_back(std::clamp(v, lo, hi));
    return out;
}

QList<int> sortedDistinct(QList<int> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

int nominalDays(ReminderAnchorUnit unit) {
    switch (unit) {
        case ReminderAnchorUnit::week:
            return 7;
        case ReminderAnchorUnit::month:
            return 30;
        case ReminderAnchorUnit::quarter:
            return 91;
        case ReminderAnchorUnit::halfYear:
            return 182;
        case ReminderAnchorUnit::year:
            return 365;
    }
    return 30;
}

QList<int> ReminderAnchor::pickedWeekdays() const {
    if (!weekdays.isEmpty()) {
        QList<int> w = weekdays;
        std::sort(w.begin(), w.end());
        return w;
    }
    return {weekday.value_or(1)};
}

QList<int> ReminderAnchor::pickedDays() const {
    if (unit == ReminderAnchorUnit::month && !days.isEmpty()) {
        QList<int> d = days;
        std::sort(d.begin(), d.end());
        return d;
    }
    return {day.value_or(1)};
}

QList<int> ReminderAnchor::months() const {
    const int m = month.value_or(1);
    switch (unit) {
        case ReminderAnchorUnit::week:
            return {};
        case ReminderAnchorUnit::month:
            return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        case ReminderAnchorUnit::quarter: {
            // Clamping the start keeps the last month within 12: month 2 gives 2, 5, 8, 11, and
            // month 5 counts as 3.
            const int s = std::clamp(m, 1, 3);
            return {s, s + 3, s + 6, s + 9};
        }
        case ReminderAnchorUnit::halfYear: {
            const int s = std::clamp(m, 1, 6);
            return {s, s + 6};
        }
        case ReminderAnchorUnit::year:
            return {std::clamp(m, 1, 12)};
    }
    return {};
}

int ReminderAnchor::minGapDays() const {
    if (unit == ReminderAnchorUnit::week && !weekdays.isEmpty()) {
        const QList<int> w = sortedDistinct(clamped(weekdays, 1, 7));
        return gapOf(w, 7, w.last());
    }
    if (unit != ReminderAnchorUnit::month)
        return nominalDays(unit);
    if (days.isEmpty())
        return nominalDays(unit);
    const QList<int> d = sortedDistinct(clamped(days, 1, 31));
    // One picked day can recur after 28 days, from a February date to the same date in March.
    if (d.size() < 2)
        return 28;
    // The month counts as 28 days, and the last day is capped to match, or the wrap-around gap
    // could drop to zero or below. Days 1 and 31 give 28 + 1 - 28 = 1, the true distance from the
    // 31st to the 1st.
    const int gap = gapOf(d, 28, std::min(d.last(), 28));
    return gap <= 0 ? 1 : gap;
}

bool ReminderAnchor::sameRule(const std::optional<ReminderAnchor>& other) const {
    // The picks are compared after sorting and with their fallbacks, so order is ignored and an
    // absent day equals 1. The month is compared as stored: absent and 1 differ.
    return other && other->unit == unit && other->month == month &&
           other->pickedWeekdays() == pickedWeekdays() && other->pickedDays() == pickedDays();
}

ReminderAnchor ReminderAnchor::withNextAt(std::optional<QDateTime> time) const {
    ReminderAnchor a = *this;
    a.nextAt = std::move(time);
    return a;
}

QDateTime ReminderAnchor::firstOn(const QDateTime& from) const {
    const QDate base = localDate(from);
    if (unit == ReminderAnchorUnit::week) {
        int best = 7;
        for (int w : pickedWeekdays()) {
            // The second modulo brings a negative difference into 0..6. From a Friday (5) to a
            // Monday (1), -4 becomes 3 days ahead; the same weekday gives 0, so today counts.
            const int delta = ((std::clamp(w, 1, 7) - base.dayOfWeek()) % 7 + 7) % 7;
            best = std::min(best, delta);
        }
        return localMidnight(base.addDays(best));
    }
    const QList<int> firing = months();
    const QList<int> picked = pickedDays();
    int year = base.year();
    int m = base.month();
    for (int i = 0; i < 25; ++i) {
        if (firing.contains(m)) {
            // The picks must be ascending, since the first candidate not before the base date is
            // returned. Days past the month's end fall on its last day: with 5 and 31 picked, 10
            // February 2023 leads to 28 February.
            for (int d : picked) {
                const int dayInMonth =
                    std::min(std::clamp(d, 1, 31), QDate(year, m, 1).daysInMonth());
                const QDate candidate(year, m, dayInMonth);
                if (candidate >= base)
                    return localMidnight(candidate);
            }
        }
        if (++m > 12) {
            m = 1;
            ++year;
        }
    }
    return localMidnight(base);
}

std::optional<QDateTime> ItemReminder::nextDueAt() const {
    if (kind == ReminderKind::expiry)
        return dueAt;
    // An anchored rule answers with its stored time even if that is absent; it doesn't fall back
    // to the interval.
    if (anchor)
        return anchor->nextAt;
    if (lastDoneAt && intervalDays)
        return lastDoneAt->addSecs(qint64(*intervalDays) * 24 * 3600);
    // The 64-bit product matters, as 32 bits would overflow beyond 24,855 days.
    return std::nullopt;
}

int ItemReminder::effectiveLeadDays() const {
    if (kind != ReminderKind::recurring)
        return leadDays;
    std::optional<int> gap;
    if (anchor) {
        gap = anchor->minGapDays();
    } else {
        gap = intervalDays;
    }
    if (!gap)
        return leadDays;
    // Integer division rounds down: a gap of 7 days allows at most 3 days of lead, and a gap of 1
    // allows none.
    return std::min(leadDays, *gap / 2);
}

}  // namespace tessaro
