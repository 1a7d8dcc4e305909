#pragma once

// The two UI languages of a window.
//
//   AppLocalizations, AppLocalizationsEn, AppLocalizationsZh   the language objects; screens
//       write their texts in both languages where they use them and pick the Chinese one
//       exactly when the object is the Chinese one (isChinese(), or pick(en, zh));
//       the plural messages reminderNotifBody and syncSwitchStopsSharingMsg are methods
//   AppLocalizations::of(widget)      the object in force for a widget (fails outside a window
//                                     whose language was installed)
//   AppLocalizations::maybeOf(widget) the same, or null
//   installAppLocalizations(window, locale)
//                                     sets a window's language; the design system reads the
//                                     same setting (veltoLanguage / veltoText), so both agree
//   lookupAppLocalizations(locale)    a new object for "en" or "zh"; any other code fails
//   AppLocalizationsDelegate          isSupported / load / shouldReload, and
//                                     AppLocalizations::delegate, its one instance

#include <QLocale>
#include <QString>
#include <functional>

#include <memory>
#include <stdexcept>

#include "app_core/models/settings.h"

class QWidget;

namespace tessaro::ui {

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The locale text it was created with ("en" or "zh"); it also selects the plural rules.
    const QString& localeName() const { return _localeName; }
    bool isChinese() const;
    // `english` or `chinese`, by this object's language.
    QString pick(const QString& english, const QString& chinese) const {
        return isChinese() ? chinese : english;
    }
    // The same for texts written in the source as UTF-8 literals.
    QString pick(const char* english, const char* chinese) const {
        return QString::fromUtf8(isChinese() ? chinese : english);
    }

    // The body of a reminder notification for `count` due items.
    virtual QString reminderNotifBody(int count) const = 0;
    // The warning shown when this computer, which lets other devices sync from it over the
    // local network, switches to the sync target `target` while `count` devices are connected.
    virtual QString syncSwitchStopsSharingMsg(const QString& target, int count) const = 0;

    // The object in force for `widget`: the language installed on its window (or on an
    // ancestor). Throws std::logic_error when no ancestor has one.
    static const AppLocalizations& of(const QWidget* widget);
    static const AppLocalizations* maybeOf(const QWidget* widget);

    static const class AppLocalizationsDelegate delegate;

protected:
    explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}

private:
    QString _localeName;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}
    QString reminderNotifBody(int count) const override;
    QString syncSwitchStopsSharingMsg(const QString& target, int count) const override;
};

class AppLocalizationsZh final : public AppLocalizations {
public:
    AppLocalizationsZh() : AppLocalizations(QStringLiteral("zh")) {}
    QString reminderNotifBody(int count) const override;
    QString syncSwitchStopsSharingMsg(const QString& target, int count) const override;
};

// A locale whose language this application does not speak.
class UnsupportedLocale : public std::invalid_argument {
public:
    explicit UnsupportedLocale(const QString& code);
};

// By the locale's language code: "en" and "zh"; anything else throws UnsupportedLocale.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(AppLocale locale);

// The shared object of a language (what of() hands out).
const AppLocalizations& appLocalizationsFor(AppLocale locale);

class AppLocalizationsDelegate {
public:
    bool isSupported(const QLocale& locale) const;
    // Ready at once: the new language is in force in the same frame.
    std::unique_ptr<AppLocalizations> load(const QLocale& locale) const {
        return lookupAppLocalizations(locale);
    }
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

// Makes `locale` the language of `window` and everything in it: AppLocalizations::of and the
// design system's texts both follow it. Re-lays out the window when the language changes.
void installAppLocalizations(QWidget* window, AppLocale locale);

// For a widget that writes its texts when it is built: runs `retranslate` once after each
// change of the widget's language, when the change has reached every widget of the window
// (widgets made in the middle of it would be told of it again), and only when the language in
// force differs from the one it last wrote in. The call ends with the widget.
void retranslateOnLanguageChange(QWidget* widget, std::function<void()> retranslate);

}  // namespace tessaro::ui
