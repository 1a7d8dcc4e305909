/*
 * Writes a date or time in the pattern a locale prefers for an ICU skeleton. Both public overloads
 * end in one path: the date form becomes midnight UTC, a cached formatter is looked up by locale
 * and skeleton, and the result is copied back into a QString. The formatter cache is shared and
 * changed without a lock, so calls must not overlap between threads.
 */
#include "vault_ui/utils/icu_dates.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>
#include <utility>

namespace tessaro::ui {

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// One formatter per locale and skeleton, kept for the life of the process: lists format a date
// per row.
icu::SimpleDateFormat* formatterFor(const QString& skeleton, const QString& localeTag) {
    static std::map<std::pair<QString, QString>, std::unique_ptr<icu::SimpleDateFormat>> cache;
    // Indexing inserts an empty slot for a new key. Each failure below leaves it empty, so the
    // next call tries again, and the cache keeps ownership of what is returned.
    auto& slot = cache[{localeTag, skeleton}];
    if (slot)
        return slot.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeTag.toStdString().c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // The fields are written as given: the instant is built in UTC and formatted in UTC.
    format->setTimeZone(*icu::TimeZone::getGMT());
    slot = std::move(format);
    return slot.get();
}

}  // namespace

QString formatWithSkeleton(const QDateTime& wallClock, const QString& skeleton,
                           const QString& localeTag) {
    icu::SimpleDateFormat* format = formatterFor(skeleton, localeTag);
    if (format == nullptr)
        return wallClock.toString(Qt::ISODate);
    // Relabels the fields as UTC without shifting them: 09:30 on a UTC+8 clock becomes 09:30 UTC
    // and prints as 09:30, where its true instant would print as 01:30.
    const QDateTime fields(wallClock.date(), wallClock.time(), Qt::UTC);
    icu::UnicodeString out;
    format->format(static_cast<UDate>(fields.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString formatWithSkeleton(const QDate& date, const QString& skeleton, const QString& localeTag) {
    return formatWithSkeleton(QDateTime(date, QTime(0, 0), Qt::UTC), skeleton, localeTag);
}

}  // namespace tessaro::ui
