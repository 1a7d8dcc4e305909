#include "vault_ui/l10n/app_localizations.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "design_system/theme/velto_environment.h"

namespace tessaro::ui {

namespace {

// The language a window's environment was given, searched from `widget` upwards. The
// application-wide default of the design system does not count: a widget outside every window
// whose language was installed has no localisation.
std::optional<VeltoLanguage> installedLanguage(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (VeltoEnvironment* env = VeltoEnvironment::ownedBy(w)) {
            if (env->language())
                return env->language();
        }
    }
    return std::nullopt;
}

QString languageCode(const QLocale& locale) {
    return QLocale::languageToCode(locale.language());
}

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate{};

bool AppLocalizations::isChinese() const {
    return dynamic_cast<const AppLocalizationsZh*>(this) != nullptr;
}

const AppLocalizations* AppLocalizations::maybeOf(const QWidget* widget) {
    const auto language = installedLanguage(widget);
    if (!language)
        return nullptr;
    return &appLocalizationsFor(*language == VeltoLanguage::chinese ? AppLocale::zh
                                                                    : AppLocale::en);
}

const AppLocalizations& AppLocalizations::of(const QWidget* widget) {
    if (const AppLocalizations* l = maybeOf(widget))
        return *l;
    throw std::logic_error(
        "AppLocalizations.of() called with a widget outside every window whose language was "
        "installed (installAppLocalizations)");
}

// ---- plural messages ----
//
// An explicit text for exactly 0 or 1 wins where a message has one; otherwise the plural
// category of the language decides (English: "one" for 1, "other" for the rest; Chinese:
// always "other").

QString AppLocalizationsEn::reminderNotifBody(int count) const {
    if (count == 1)
        return QStringLiteral("1 item needs your attention");
    return QString::number(count) + QStringLiteral(" items need your attention");
}

QString AppLocalizationsZh::reminderNotifBody(int count) const {
    return QStringLiteral("有 ") + QString::number(count) + QStringLiteral(" 项提醒到期了");
}

QString AppLocalizationsEn::syncSwitchStopsSharingMsg(const QString& target, int count) const {
    const QString tail =
        QStringLiteral(" It will then sync only with “") + target + QStringLiteral("”.");
    if (count == 0) {
        return QStringLiteral("This computer will stop letting other devices connect here.") + tail;
    }
    if (count == 1) {
        return QStringLiteral(
                   "This computer will stop letting other devices connect here; the 1 device "
                   "connected to it will be disconnected.") +
               tail;
    }
    return QStringLiteral("This computer will stop letting other devices connect here; the ") +
           QString::number(count) +
           QStringLiteral(" devices connected to it will be disconnected.") + tail;
}

QString AppLocalizationsZh::syncSwitchStopsSharingMsg(const QString& target, int count) const {
    const QString tail = QStringLiteral(";之后这台只和「") + target + QStringLiteral("」同步。");
    if (count == 0) {
        return QStringLiteral("这台电脑会停止「让手机或另一台电脑连过来」") + tail;
    }
    return QStringLiteral("这台电脑会停止「让手机或另一台电脑连过来」,已连到这台的 ") +
           QString::number(count) + QStringLiteral(" 台设备将断开") + tail;
}

// ---- lookup ----

UnsupportedLocale::UnsupportedLocale(const QString& code)
    : std::invalid_argument(("AppLocalizations.delegate failed to load unsupported locale \"" +
                             code +
                             "\". This is likely an issue with the localizations generation tool.")
                                .toStdString()) {}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    const QString code = languageCode(locale);
    if (code == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (code == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    throw UnsupportedLocale(code);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(AppLocale locale) {
    if (locale == AppLocale::zh)
        return std::make_unique<AppLocalizationsZh>();
    return std::make_unique<AppLocalizationsEn>();
}

const AppLocalizations& appLocalizationsFor(AppLocale locale) {
    static const AppLocalizationsEn en;
    static const AppLocalizationsZh zh;
    if (locale == AppLocale::zh)
        return zh;
    return en;
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const {
    const QString code = languageCode(locale);
    return code == QLatin1String("en") || code == QLatin1String("zh");
}

namespace {

// Watches one widget's language changes for retranslateOnLanguageChange.
class LanguageFollower final : public QObject {
public:
    LanguageFollower(QWidget* widget, std::function<void()> retranslate)
        : QObject(widget), _widget(widget), _retranslate(std::move(retranslate)) {
        _chinese = chineseNow();
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _widget && event->type() == QEvent::LanguageChange && !_pending) {
            _pending = true;
            QTimer::singleShot(0, this, [this] {
                _pending = false;
                const std::optional<bool> now = chineseNow();
                if (!now || now == _chinese)
                    return;
                _chinese = now;
                _retranslate();
            });
        }
        return false;
    }

private:
    std::optional<bool> chineseNow() const {
        const AppLocalizations* l10n = AppLocalizations::maybeOf(_widget);
        return l10n ? std::optional<bool>(l10n->isChinese()) : std::nullopt;
    }

    QWidget* _widget;
    std::function<void()> _retranslate;
    std::optional<bool> _chinese;
    bool _pending = false;
};

}  // namespace

void retranslateOnLanguageChange(QWidget* widget, std::function<void()> retranslate) {
    new LanguageFollower(widget, std::move(retranslate));
}

void installAppLocalizations(QWidget* window, AppLocale locale) {
    VeltoEnvironment::install(window)->setLanguage(
        locale == AppLocale::zh ? VeltoLanguage::chinese : VeltoLanguage::english);
}

}  // namespace tessaro::ui
