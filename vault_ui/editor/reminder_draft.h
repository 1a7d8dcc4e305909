#pragma once

// The reminder the item editor edits: Off, an expiry date, or a recurring rule (every N days,
// or a calendar rule). It follows the item's own expiry date while the user has not chosen
// another one, becomes the stored ItemReminder at save time, and tells whether it differs from
// what is stored (only then is it written).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "app_core/models/reminder.h"

namespace tessaro::ui {

class AppLocalizations;

// How often a recurring reminder repeats: a number of days, or a calendar rule.
struct ReminderFrequency {
    std::optional<int> days;
    std::optional<ReminderAnchor> anchor;
    bool operator==(const ReminderFrequency&) const = default;
};

// Monthly on the date's day of the month.
ReminderAnchor defaultReminderAnchor(const QDate& date);
QString reminderFrequencyLabel(const AppLocalizations& l10n, const ReminderFrequency& frequency);
// "Y-MM-DD": the year unpadded, month and day on two digits.
QString isoDayText(const QDate& date);
// An ISO-8601 date (or the date part of a date-time); none when it does not parse.
std::optional<QDate> parseIsoDay(const QString& text);

inline constexpr int kExpiryLeadDays = 30;
inline constexpr int kRecurringLeadDays = 7;

class ReminderDraft {
public:
    // The loaded item's reminder (none for a new item): the base of the change test.
    std::optional<ItemReminder> stored;

    std::optional<ItemReminder> reminder;  // none: Off
    QString dueText;
    QString intervalText;
    bool useAnchor = true;
    ReminderAnchor anchor = defaultReminderAnchor(QDate::currentDate());
    QString noteText;
    bool turnedOff = false;
    bool dueFollowsExpiry = false;

    // Fills the draft from a stored reminder.
    void apply(const ItemReminder& r);
    // Fills the due date from the item's expiry date (see the class comment).
    void syncWithExpiry(std::optional<QDate> expiry, bool force = false);
    // The segmented choice: none is Off.
    void chooseKind(std::optional<ReminderKind> kind, const QDate& today);
    void pickDue(const QDate& date);
    void pickFrequency(const ReminderFrequency& frequency);
    std::optional<ReminderFrequency> recurringFrequency() const;
    // The reminder to store, or none (Off, or nothing usable typed).
    std::optional<ItemReminder> build(int tzOffsetMinutes) const;
    // Whether `r` differs from the stored reminder (the last completion does not count).
    bool differsFromStored(const std::optional<ItemReminder>& r) const;
    // The next occurrence shown under "How often" for an anchored rule.
    QDateTime nextOccurrence(const QDateTime& now) const;
};

// The local time zone's offset now, in whole minutes.
int localTzOffsetMinutes(const QDateTime& now);

}  // namespace tessaro::ui
