#pragma once

// The captcha's own texts in its three locales ("zh-CN", "zh-TW", "en"), chosen from a language
// setting or the system's locale, and its two colour sets.

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace tessaro {

class QuorvelStrings {
public:
    // `lang`: a locale tag or "auto" (then `systemTag` decides).
    static QuorvelStrings resolve(const QString& lang, const QString& systemTag);
    // The locales of the table, in their order.
    static QStringList locales();

    // The key's text; the key itself when the table has no such key.
    QString operator[](const QString& key) const;
    const QString& locale() const { return _locale; }

private:
    QString _locale;
    QHash<QString, QString> _texts;
};

struct QuorvelTheme {
    QColor accent, accentTint, success, successTint, danger, dangerTint, trackFill, trackBorder,
        text, handle, panel;

    static QuorvelTheme light();
    static QuorvelTheme dark();
    bool isLight() const { return panel == light().panel; }
    bool operator==(const QuorvelTheme&) const = default;
};

}  // namespace tessaro
