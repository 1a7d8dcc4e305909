#pragma once

// Dates and times written with ICU date skeletons ("yMMMd", "Hm", "MMMM", "E", ...) in a
// locale ("en", "zh"). The wall-clock fields of the given date and time are written as they
// are; callers convert to local time first where they need it.

#include <QDate>
#include <QDateTime>
#include <QString>

namespace tessaro::ui {

QString formatWithSkeleton(const QDateTime& wallClock, const QString& skeleton,
                           const QString& localeTag);
QString formatWithSkeleton(const QDate& date, const QString& skeleton, const QString& localeTag);

}  // namespace tessaro::ui
