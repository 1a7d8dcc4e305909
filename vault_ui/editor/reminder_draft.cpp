/*
 * Holds a reminder while it is being edited, as raw texts plus a repeat rule, and turns it into
 * the record to save. apply() spreads a record over the fields, the choose, pick and sync methods
 * change them, and build() parses them back into a record that differsFromStored() can compare.
 * `stored` is only read here: it decides whether the last completion and the next date still hold
 * after an edit. The texts may be invalid at any moment, since they are checked only when a result
 * is asked for.
 */
#include "vault_ui/editor/reminder_draft.h"

#include <QTimeZone>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/reminder_labels.h"

namespace tessaro::ui {

ReminderAnchor defaultReminderAnchor(const QDate& date) {
    ReminderAnchor a;
    a.unit = ReminderAnchorUnit::month;
    a.day = date.day();
    return a;
}

// A rule wins over a day count. Without a rule, 90 days reads "Every 90 days", and a missing count
// reads as 0.
QString reminderFrequencyLabel(const AppLocalizations& l10n, const ReminderFrequency& frequency) {
    if (frequency.anchor)
        return reminderRuleLabel(l10n, *frequency.anchor);
    const QString n = QString::number(frequency.days.value_or(0));
    return l10n.pick("Every " + n + " days", "每 " + n + " 天");
}

QString isoDayText(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Accepts a plain date or a date with a time, cutting at the "T": "2025-03-07T10:00" gives 7 March
// 2025. Empty text and impossible dates such as "2025-02-30" give nullopt.
std::optional<QDate> parseIsoDay(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDate d =
        QDate::fromString(t.left(t.indexOf('T') < 0 ? t.size() : t.indexOf('T')), Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// The offset is the one in force at `now`, so it can change with daylight saving. UTC+5:30 gives
// 19800 / 60 = 330.
int localTzOffsetMinutes(const QDateTime& now) {
    return now.toLocalTime().offsetFromUtc() / 60;
}

void ReminderDraft::apply(const ItemReminder& r) {
    reminder = r;
    dueText = r.dueAt ? r.dueAt->toLocalTime().date().toString(Qt::ISODate) : QString();
    intervalText = r.intervalDays ? QString::number(*r.intervalDays) : QString();
    noteText = r.note.value_or(QString());
    if (r.kind == ReminderKind::recurring) {
        useAnchor = r.anchor.has_value();
        if (r.anchor) {
            anchor = *r.anchor;
            // The offset and next date belong to the saved record, not to the rule being edited;
            // build() fills them in again.
            anchor.tzOffsetMinutes = 0;
            anchor.nextAt.reset();
        }
    }
}

// Copies the item's expiry date into the reminder, creating an expiry reminder if there is none. A
// recurring reminder is left alone. `force` only overrides an earlier switch-off; it doesn't
// replace a due date the user chose.
void ReminderDraft::syncWithExpiry(std::optional<QDate> expiry, bool force) {
    if (!expiry)
        return;
    if (!reminder) {
        if (turnedOff && !force)
            return;
        ItemReminder r;
        r.kind = ReminderKind::expiry;
        r.leadDays = kExpiryLeadDays;
        reminder = r;
    } else {
        if (reminder->kind != ReminderKind::expiry)
            return;
        if (!dueFollowsExpiry && !dueText.trimmed().isEmpty())
            return;  // a date the user chose is kept
    }
    dueText = isoDayText(*expiry);
    dueFollowsExpiry = true;
}

void ReminderDraft::chooseKind(std::optional<ReminderKind> kind, const QDate& today) {
    // From here on the due text counts as the user's own, so syncWithExpiry() replaces it only if
    // it is blank.
    dueFollowsExpiry = false;
    if (!kind) {
        reminder.reset();
        turnedOff = true;
        return;
    }
    ItemReminder r;
    r.kind = *kind;
    r.leadDays = *kind == ReminderKind::expiry ? kExpiryLeadDays : kRecurringLeadDays;
    // The last completion carries over only when the stored reminder is of the same kind.
    if (stored && stored->kind == *kind)
        r.lastDoneAt = stored->lastDoneAt;
    reminder = r;
    // With a recurring reminder in store, the rule fields are kept as they are; otherwise the rule
    // starts as monthly on today's day, for example the 15th.
    if (*kind == ReminderKind::recurring && !(stored && stored->kind == ReminderKind::recurring)) {
        useAnchor = true;
        anchor = defaultReminderAnchor(today);
    }
}

void ReminderDraft::pickDue(const QDate& date) {
    dueFollowsExpiry = false;
    dueText = isoDayText(date);
}

// Only the chosen form is overwritten; the other keeps its earlier value.
void ReminderDraft::pickFrequency(const ReminderFrequency& frequency) {
    useAnchor = frequency.anchor.has_value();
    if (frequency.anchor)
        anchor = *frequency.anchor;
    else
        intervalText = QString::number(frequency.days.value_or(0));
}

std::optional<ReminderFrequency> ReminderDraft::recurringFrequency() const {
    if (useAnchor)
        return ReminderFrequency{std::nullopt, anchor};
    bool ok = false;
    const int days = intervalText.trimmed().toInt(&ok);
    if (ok && days >= 1)
        return ReminderFrequency{days, std::nullopt};
    return std::nullopt;
}

// Returns nullopt both when the reminder is off and when the input can't be used, so a caller that
// must tell these apart has to look at `reminder`.
std::optional<ItemReminder> ReminderDraft::build(int tzOffsetMinutes) const {
    if (!reminder)
        return std::nullopt;
    const QString trimmedNote = noteText.trimmed();
    const std::optional<QString> note =
        trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote);
    ItemReminder out;
    out.kind = reminder->kind;
    out.leadDays = reminder->leadDays;
    out.note = note;
    if (reminder->kind == ReminderKind::expiry) {
        const std::optional<QDate> due = parseIsoDay(dueText);
        if (!due)
            return std::nullopt;
        out.dueAt = QDateTime(*due, QTime(0, 0));
        // The due date is local midnight. Moving it, say from 3 to 10 March, drops the last
        // completion, so the new date doesn't count as already done.
        if (stored && stored->dueAt && *stored->dueAt == *out.dueAt)
            out.lastDoneAt = reminder->lastDoneAt;
        return out;
    }
    out.lastDoneAt = reminder->lastDoneAt;
    if (useAnchor) {
        ReminderAnchor a = anchor;
        a.tzOffsetMinutes = tzOffsetMinutes;
        a.nextAt.reset();
        // The stored next date is kept only while the rule is the same; after a change from the
        // 5th to the 20th it would be out of date.
        if (stored && stored->anchor && a.sameRule(stored->anchor))
            a.nextAt = stored->anchor->nextAt;
        out.intervalDays = nominalDays(a.unit);
        out.anchor = a;
        return out;
    }
    bool ok = false;
    const int days = intervalText.trimmed().toInt(&ok);
    if (!ok || days < 1)
        return std::nullopt;
    out.intervalDays = days;
    return out;
}

// The last completion takes no part in the comparison, and rules are compared through sameRule()
// rather than field by field.
bool ReminderDraft::differsFromStored(const std::optional<ItemReminder>& r) const {
    const std::optional<ItemReminder>& o = stored;
    if (!r && !o)
        return false;
    if (!r || !o)
        return true;
    if (r->kind != o->kind || r->dueAt != o->dueAt || r->intervalDays != o->intervalDays ||
        r->leadDays != o->leadDays || r->note != o->note)
        return true;
    if (r->anchor.has_value() != o->anchor.has_value())
        return true;
    if (!r->anchor)
        return false;
    return !r->anchor->sameRule(o->anchor);
}

// Answers for the rule only, not for a plain day count. An unchanged rule shows the stored next
// date; a changed one is worked out from `now`.
QDateTime ReminderDraft::nextOccurrence(const QDateTime& now) const {
    if (stored && stored->anchor && anchor.sameRule(stored->anchor) && stored->anchor->nextAt)
        return stored->anchor->nextAt->toLocalTime();
    return anchor.firstOn(now);
}

}  // namespace tessaro::ui
