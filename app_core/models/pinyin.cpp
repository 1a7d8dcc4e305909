#include "app_core/models/pinyin.h"

#include <QChar>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <functional>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace tessaro {

namespace {

bool isSearchIdeograph(char32_t cp) {
    return cp >= 0x4E00 && cp <= 0x9FFF;
}

// Han characters that are converted (the search range plus the extensions and compatibility
// ideographs, which the converter also knows).
bool isHan(char32_t cp) {
    return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x2FA1F);
}

// Tone marks removed, ü as v, lower case: what people type for pinyin.
QString toneless(const QString& syllable) {
    const QString decomposed = syllable.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.unicode() == 0x0308 && !out.isEmpty() && out.back().toLower() == u'u') {
            out.back() = u'v';
            continue;
        }
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c);
    }
    return out.toLower();
}

class Converter {
public:
    static Converter& instance() {
        static Converter c;
        return c;
    }

    // Whether the converter was made: clearing it must not make it (its making is costly, and
    // a vault without Han titles never needs it).
    static bool made() { return _made.load(std::memory_order_acquire); }

    bool available() const { return _translit != nullptr; }

    // The syllables of one run of Han characters. The converter reads some words as a whole
    // (重庆 is chong qing, not zhong qing), so a run is converted in one piece; the answer is
    // remembered under the run's exact text.
    QStringList syllables(const QString& run) {
        QMutexLocker lock(&_mutex);
        const auto it = _cache.constFind(run);
        if (it != _cache.constEnd())
            return it.value();
        icu::UnicodeString u(reinterpret_cast<const UChar*>(run.utf16()),
                             static_cast<int32_t>(run.size()));
        _translit->transliterate(u);
        const QString latin = QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
        QStringList parts = toneless(latin).split(u' ', Qt::SkipEmptyParts);
        if (_cache.size() >= kCacheLimit)
            _cache.clear();
        _cache.insert(run, parts);
        return parts;
    }

    // The whole search text of one title, remembered under its exact text as well: a search
    // asks for the same titles on every keystroke.
    QString searchText(const QString& text, const std::function<QString()>& compute) {
        {
            QMutexLocker lock(&_mutex);
            const auto it = _texts.constFind(text);
            if (it != _texts.constEnd())
                return it.value();
        }
        QString s = compute();
        QMutexLocker lock(&_mutex);
        if (_texts.size() >= kCacheLimit)
            _texts.clear();
        _texts.insert(text, s);
        return s;
    }

    void clear() {
        QMutexLocker lock(&_mutex);
        _cache.clear();
        _texts.clear();
    }

    qsizetype cachedTexts() {
        QMutexLocker lock(&_mutex);
        return _texts.size();
    }

private:
    static constexpr qsizetype kCacheLimit = 50000;

    Converter() {
        UErrorCode status = U_ZERO_ERROR;
        _translit.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            _translit.reset();
        _made.store(true, std::memory_order_release);
    }

    static inline std::atomic<bool> _made{false};

    QMutex _mutex;
    std::unique_ptr<icu::Transliterator> _translit;
    QHash<QString, QStringList> _cache;
    QHash<QString, QString> _texts;
};

struct Converted {
    QString full;
    QString initials;
};

Converted convert(const QString& text) {
    Converter& conv = Converter::instance();
    Converted out;
    out.full.reserve(text.size() * 4);
    out.initials.reserve(text.size());
    const QList<uint> cps = QStringView(text).toUcs4();
    qsizetype i = 0;
    while (i < cps.size()) {
        if (isHan(cps[i])) {
            QString run;
            while (i < cps.size() && isHan(cps[i])) {
                const char32_t cp = cps[i++];
                run.append(QString::fromUcs4(&cp, 1));
            }
            const QStringList parts = conv.syllables(run);
            if (!out.full.isEmpty() && !out.full.back().isSpace())
                out.full.append(u' ');
            out.full.append(parts.join(u' '));
            for (const QString& p : parts)
                out.initials.append(p.front());
            // Whatever follows a run is separated from its last syllable.
            if (i < cps.size() && !QChar::isSpace(cps[i]))
                out.full.append(u' ');
            continue;
        }
        const char32_t cp = cps[i++];
        const QString ch = QString::fromUcs4(&cp, 1);
        out.full.append(ch);
        out.initials.append(ch);
    }
    out.full = out.full.toLower();
    out.initials = out.initials.toLower();
    return out;
}

}  // namespace

bool containsCjkIdeograph(const QString& text) {
    for (QChar c : text) {
        if (isSearchIdeograph(c.unicode()))
            return true;
    }
    return false;
}

QString fullPinyin(const QString& text) {
    if (!Converter::instance().available())
        return {};
    return convert(text).full;
}

QString pinyinInitials(const QString& text) {
    if (!Converter::instance().available())
        return {};
    return convert(text).initials;
}

void clearPinyinCache() {
    if (Converter::made())
        Converter::instance().clear();
}

qsizetype pinyinCachedTexts() {
    return Converter::made() ? Converter::instance().cachedTexts() : 0;
}

QString pinyinSearchText(const QString& text) {
    if (!containsCjkIdeograph(text) || !Converter::instance().available())
        return {};
    return Converter::instance().searchText(text, [&text] {
        const Converted c = convert(text);
        return c.full + u' ' + c.initials;
    });
}

}  // namespace tessaro
