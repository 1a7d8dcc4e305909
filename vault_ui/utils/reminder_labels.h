#pragma once

// The words of recurring reminders, in the language of a window (or of a language object).
//
//   reminderRuleLabel(ctx, anchor)      "Every Mon, Wed, Fri" / "每周一、三、五", "Yearly on March
//   5" monthName(ctx, month)               "March" / "3月" (month clamped to 1..12) monthsList(ctx,
//   anchor)             "Jan, Apr, Jul, Oct" / "1、4、7、10" weekdayName(ctx, weekday) "Monday" /
//   "星期一" (1 = Monday .. 7 = Sunday, clamped) weekdayShort(ctx, weekday)          "Mon" / "一"
//   formatDateWithWeekday(ctx, date)    "Mar 7, 2026 Sat" / "2026年3月7日 周六"

#include <QDate>
#include <QString>

#include "app_core/models/reminder.h"

class QWidget;

namespace tessaro::ui {

class AppLocalizations;

QString reminderRuleLabel(const AppLocalizations& l10n, const ReminderAnchor& anchor);
QString monthName(const AppLocalizations& l10n, int month);
QString monthsList(const AppLocalizations& l10n, const ReminderAnchor& anchor);
QString weekdayName(const AppLocalizations& l10n, int weekday);
QString weekdayShort(const AppLocalizations& l10n, int weekday);
QString formatDateWithWeekday(const AppLocalizations& l10n, const QDate& date);

QString reminderRuleLabel(const QWidget* ctx, const ReminderAnchor& anchor);
QString monthName(const QWidget* ctx, int month);
QString monthsList(const QWidget* ctx, const ReminderAnchor& anchor);
QString weekdayName(const QWidget* ctx, int weekday);
QString weekdayShort(const QWidget* ctx, int weekday);
QString formatDateWithWeekday(const QWidget* ctx, const QDate& date);

}  // namespace tessaro::ui
