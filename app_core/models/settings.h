#pragma once

// The settings enums. Each is stored in the preferences by its value name.

#include <QString>
#include <chrono>
#include <optional>

#include <QDateTime>

namespace tessaro {

enum class AutoLockTimeout {
    immediate,
    oneMinute,
    fiveMinutes,
    fifteenMinutes,
    thirtyMinutes,
    oneHour,
    never
};
QString autoLockTimeoutName(AutoLockTimeout v);
std::optional<AutoLockTimeout> autoLockTimeoutFromName(const QString& name);
// The idle time before the vault locks: 0, 60, 300, 900, 1,800 or 3,600 s; absent for never.
std::optional<std::chrono::seconds> autoLockDuration(AutoLockTimeout v);

enum class MasterPasswordInterval { week, twoWeeks, month, never };
QString masterPasswordIntervalName(MasterPasswordInterval v);
std::optional<MasterPasswordInterval> masterPasswordIntervalFromName(const QString& name);
// 7, 14 or 30 days; absent for never.
std::optional<int> masterPasswordIntervalDays(MasterPasswordInterval v);
// Whether the master password must be typed again: `now` is not before `lastAt` plus the
// interval (days of 86,400 s). Never for `never`.
bool masterPasswordDue(MasterPasswordInterval interval, const QDateTime& lastAt,
                       const QDateTime& now);

// zh first: index 0 is Chinese, any other index English.
enum class AppLocale { zh, en };
QString appLocaleCode(AppLocale v);
// "en" is English, any other text Chinese.
AppLocale appLocaleFromCode(const QString& code);

enum class ThemeMode { system, light, dark };
QString themeModeName(ThemeMode v);
// "light" and "dark" by name, anything else system.
ThemeMode themeModeFromName(const QString& name);

enum class HotkeyChoice {
    autoChoice,  // "auto"
    cmdBackslash,
    cmdShiftBackslash,
    ctrlOptBackslash,
    ctrlOptCmdO,
    cmdShiftSpace,
    optShiftSpace,
    ctrlOptSpace,
    ctrlOptCmdBackslash,
};
// The code the preferences and the host receive ("cmd-backslash", ...).
QString hotkeyChoiceCode(HotkeyChoice v);
// Exact codes only; anything else, "auto" and an absent value included, is auto.
HotkeyChoice hotkeyChoiceFromCode(const std::optional<QString>& code);
// The short form settings pages show ("⌘\").
QString hotkeyChoiceGlyph(HotkeyChoice v);

enum class LockReason { idle, background, manual };

}  // namespace tessaro
