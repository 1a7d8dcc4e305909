#pragma once

// The pinyin of Chinese text, so that a query typed in Latin letters finds a Chinese title: the
// full pinyin without tone marks ("zhao shang yin hang", one space between syllables, ü written
// v) and the initials ("zsyh"). Characters that are not Han pass through unchanged.
// Conversion is ICU's Han-Latin transliteration, one run of Han characters at a time (it
// reads some words as a whole); each run's answer, and each title's search text, is remembered
// under its exact text.

#include <QString>

namespace tessaro {

// U+4E00..U+9FFF, the range whose presence makes an item's title searchable by pinyin.
bool containsCjkIdeograph(const QString& text);

QString fullPinyin(const QString& text);
QString pinyinInitials(const QString& text);

// Forgets the remembered conversions (they hold fragments of item titles): on lock.
void clearPinyinCache();
// How many texts have their search text remembered.
qsizetype pinyinCachedTexts();

// What the item filter matches: full pinyin, one space, initials, all lower case. Empty when
// the text has no character of U+4E00..U+9FFF or the converter is not available.
QString pinyinSearchText(const QString& text);

}  // namespace tessaro
