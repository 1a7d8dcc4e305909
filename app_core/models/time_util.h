#pragma once

// Calendar days are taken in the device's local time zone; times cross the core as epoch
// milliseconds.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <optional>

namespace tessaro {

inline QDate localDate(const QDateTime& t) {
    return t.toLocalTime().date();
}

inline QDateTime localMidnight(const QDate& d) {
    return QDateTime(d, QTime(0, 0));
}

inline QDateTime fromEpochMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

inline std::optional<QDateTime> fromEpochMs(const std::optional<qint64>& ms) {
    if (!ms)
        return std::nullopt;
    return fromEpochMs(*ms);
}

}  // namespace tessaro
