#pragma once

// Model tests take calendar days in one zone with daylight-saving time: Europe/Berlin
// (summer time from 31 March 2024 02:00, back on 27 October 2024 03:00).

#include <QDateTime>
#include <cstdlib>
#include <ctime>

namespace tessaro::tests {

inline const bool kBerlinZone = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

inline QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

}  // namespace tessaro::tests

#include <QString>
#include <ostream>

// Readable text in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
