/*
 * Turns reminder rules, months, weekdays and dates into words for the user. reminderRuleLabel()
 * picks a sentence by the anchor's unit and fills it with the output of the smaller functions.
 * Those build some Chinese forms by hand and leave the rest to formatWithSkeleton(), often with a
 * made-up date in 2024 of which only the month or weekday shows. The overloads that take a widget
 * look up its language and forward to the ones that take a language object.
 */
#include "vault_ui/utils/reminder_labels.h"

#include <QStringList>

#include <algorithm>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/icu_dates.h"

namespace tessaro::ui {

namespace {

// Matches the exact name "zh" only; a longer name such as "zh_TW" takes the formatter path
// instead.
bool chineseCode(const AppLocalizations& l10n) {
    return l10n.localeName() == QLatin1String("zh");
}

QString separator(const AppLocalizations& l10n) {
    return chineseCode(l10n) ? QStringLiteral("、") : QStringLiteral(", ");
}

// Keeps the order of the values and puts the separator only between them: 1, 3, 5 with ", " gives
// "1, 3, 5", one value gives no separator, and an empty list gives an empty string.
QString joined(const QList<int>& values, const QString& sep, const std::function<QString(int)>& f) {
    QStringList parts;
    for (int v : values)
        parts << f(v);
    return parts.join(sep);
}

}  // namespace

QString monthName(const AppLocalizations& l10n, int month) {
    // Keeps the date below valid: 0 becomes January and 15 becomes December.
    const int m = std::clamp(month, 1, 12);
    if (chineseCode(l10n))
        return QString::number(m) + QStringLiteral("月");
    return formatWithSkeleton(QDate(2024, m, 1), QStringLiteral("MMMM"), l10n.localeName());
}

// Does not clamp as monthName() does, so the anchor's months must already be 1 to 12. The Chinese
// form is bare numbers, because reminderRuleLabel() adds the word for month once, after the list.
QString monthsList(const AppLocalizations& l10n, const ReminderAnchor& anchor) {
    if (chineseCode(l10n)) {
        return joined(anchor.months(), QStringLiteral("、"),
                      [](int m) { return QString::number(m); });
    }
    return joined(anchor.months(), QStringLiteral(", "), [&l10n](int m) {
        return formatWithSkeleton(QDate(2024, m, 1), QStringLiteral("MMM"), l10n.localeName());
    });
}

// The weekday serves as the day of that month: 3 gives 3 January 2024, a Wednesday. Clamping turns
// 0 into Monday and 9 into Sunday.
QString weekdayName(const AppLocalizations& l10n, int weekday) {
    // 1 January 2024 was a Monday.
    return formatWithSkeleton(QDate(2024, 1, std::clamp(weekday, 1, 7)), QStringLiteral("EEEE"),
                              l10n.localeName());
}

QString weekdayShort(const AppLocalizations& l10n, int weekday) {
    const int d = std::clamp(weekday, 1, 7);
    if (chineseCode(l10n))
        return QStringLiteral("一二三四五六日").mid(d - 1, 1);
    return formatWithSkeleton(QDate(2024, 1, d), QStringLiteral("E"), l10n.localeName());
}

// Formatted in two parts so that the weekday comes last in every language, whatever order the
// locale gives the date.
QString formatDateWithWeekday(const AppLocalizations& l10n, const QDate& date) {
    return formatWithSkeleton(date, QStringLiteral("yMMMd"), l10n.localeName()) + QLatin1Char(' ') +
           formatWithSkeleton(date, QStringLiteral("E"), l10n.localeName());
}

QString reminderRuleLabel(const AppLocalizations& l10n, const ReminderAnchor& anchor) {
    // This chooses the sentence, while the separator and the names go by chineseCode().
    const bool zh = l10n.isChinese();
    const QString sep = separator(l10n);
    // Used by the quarter, half-year and year rules; an unset day reads as 1.
    const QString d = QString::number(anchor.day.value_or(1));
    auto number = [](int v) { return QString::number(v); };
    switch (anchor.unit) {
        case ReminderAnchorUnit::week: {
            const QList<int> days = anchor.pickedWeekdays();
            // A single day gets its full name, "Every Monday"; several get short ones, "Every Mon,
            // Wed".
            if (days.size() == 1) {
                return (zh ? QStringLiteral("每") : QStringLiteral("Every ")) +
                       weekdayName(l10n, days.first());
            }
            return (zh ? QStringLiteral("每周") : QStringLiteral("Every ")) +
                   joined(days, sep, [&l10n](int w) { return weekdayShort(l10n, w); });
        }
        case ReminderAnchorUnit::month: {
            // Days 1 and 15 give "Monthly on days 1, 15"; a single day takes the singular wording.
            const QList<int> days = anchor.pickedDays();
            if (zh)
                return QStringLiteral("每月 ") + joined(days, sep, number) + QStringLiteral(" 号");
            return (days.size() == 1 ? QStringLiteral("Monthly on day ")
                                     : QStringLiteral("Monthly on days ")) +
                   joined(days, sep, number);
        }
        // Both units share one sentence and differ in the number. A quarterly rule for January,
        // April, July and October on day 5 gives "Every 3 months (Jan, Apr, Jul, Oct), day 5".
        case ReminderAnchorUnit::quarter:
        case ReminderAnchorUnit::halfYear: {
            const QString n = anchor.unit == ReminderAnchorUnit::quarter ? QStringLiteral("3")
                                                                         : QStringLiteral("6");
            if (zh) {
                return QStringLiteral("每 ") + n + QStringLiteral(" 个月(") +
                       monthsList(l10n, anchor) + QStringLiteral(" 月)") + d +
                       QStringLiteral(" 号");
            }
            return QStringLiteral("Every ") + n + QStringLiteral(" months (") +
                   monthsList(l10n, anchor) + QStringLiteral("), day ") + d;
        }
        case ReminderAnchorUnit::year: {
            // An unset month reads as January.
            const QString month = monthName(l10n, anchor.month.value_or(1));
            if (zh)
                return QStringLiteral("每年 ") + month + d + QStringLiteral(" 号");
            return QStringLiteral("Yearly on ") + month + QLatin1Char(' ') + d;
        }
    }
    // Reached only by a unit that matches no case above; the label is then empty.
    return {};
}

// The type of the first argument selects the overload, so this calls the version above and not
// itself. The language is looked up on each call; nothing is cached here.
QString reminderRuleLabel(const QWidget* ctx, const ReminderAnchor& anchor) {
    return reminderRuleLabel(AppLocalizations::of(ctx), anchor);
}
QString monthName(const QWidget* ctx, int month) {
    return monthName(AppLocalizations::of(ctx), month);
}
QString monthsList(const QWidget* ctx, const ReminderAnchor& anchor) {
    return monthsList(AppLocalizations::of(ctx), anchor);
}
QString weekdayName(const QWidget* ctx, int weekday) {
    return weekdayName(AppLocalizations::of(ctx), weekday);
}
QString weekdayShort(const QWidget* ctx, int weekday) {
    return weekdayShort(AppLocalizations::of(ctx), weekday);
}
QString formatDateWithWeekday(const QWidget* ctx, const QDate& date) {
    return formatDateWithWeekday(AppLocalizations::of(ctx), date);
}

}  // namespace tessaro::ui
