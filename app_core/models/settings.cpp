/*
 * Translates the settings enums to and from their stored texts, and to the durations or glyphs
 * that go with them. Most conversions to text index a table by the enum's numeric value, so each
 * table must keep the order of its enum. Reading back differs by setting: the timeout and interval
 * report an unknown name as absent and leave the choice to the caller, while locale, theme and
 * hotkey fall back to a fixed value.
 */
#include "app_core/models/settings.h"

#include <array>

namespace tessaro {

namespace {

// Turns the position of an exact, case-sensitive match into the enum value, which holds only while
// the enum counts up from 0 without gaps. "month" at index 2 of the interval names becomes the
// third interval.
template <class E, size_t N>
std::optional<E> byName(const std::array<const char*, N>& names, const QString& name) {
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Stored names: changing one makes values already saved under it unreadable. A new enum value
// needs its entry here too, because the lookup by index has no bounds check.
constexpr std::array<const char*, 7> kAutoLock = {
    "immediate", "oneMinute", "fiveMinutes", "fifteenMinutes", "thirtyMinutes", "oneHour", "never"};
constexpr std::array<const char*, 4> kInterval = {"week", "twoWeeks", "month", "never"};
// Used for writing only. Reading compares against its own literals, so a renamed theme must change
// in both places.
constexpr std::array<const char*, 3> kTheme = {"system", "light", "dark"};
constexpr std::array<const char*, 9> kHotkeyCodes = {"auto",
                                                     "cmd-backslash",
                                                     "cmd-shift-backslash",
                                                     "ctrl-opt-backslash",
                                                     "ctrl-opt-cmd-o",
                                                     "cmd-shift-space",
                                                     "opt-shift-space",
                                                     "ctrl-opt-space",
                                                     "ctrl-opt-cmd-bsl"};
// Parallel to the codes above: entry i of both tables describes the same choice, so they must be
// extended and reordered together.
const std::array<QString, 9> kHotkeyGlyphs = {QStringLiteral("自动(冲突时 fallback)"),
                                              QStringLiteral("⌘\\"),
                                              QStringLiteral("⌘⇧\\"),
                                              QStringLiteral("⌃⌥\\"),
                                              QStringLiteral("⌃⌥⌘O"),
                                              QStringLiteral("⌘⇧Space"),
                                              QStringLiteral("⌥⇧Space"),
                                              QStringLiteral("⌃⌥Space"),
                                              QStringLiteral("⌃⌥⌘\\")};

}  // namespace

QString autoLockTimeoutName(AutoLockTimeout v) {
    return QString::fromLatin1(kAutoLock[static_cast<size_t>(v)]);
}
std::optional<AutoLockTimeout> autoLockTimeoutFromName(const QString& name) {
    return byName<AutoLockTimeout>(kAutoLock, name);
}
std::optional<std::chrono::seconds> autoLockDuration(AutoLockTimeout v) {
    switch (v) {
        case AutoLockTimeout::immediate:
            // Zero seconds is a present value, unlike the absent one for never. Callers must test
            // for presence, not for zero, or immediate locking would be taken for none.
            return std::chrono::seconds(0);
        case AutoLockTimeout::oneMinute:
            return std::chrono::seconds(60);
        case AutoLockTimeout::fiveMinutes:
            return std::chrono::seconds(300);
        case AutoLockTimeout::fifteenMinutes:
            return std::chrono::seconds(900);
        case AutoLockTimeout::thirtyMinutes:
            return std::chrono::seconds(1800);
        case AutoLockTimeout::oneHour:
            return std::chrono::seconds(3600);
        case AutoLockTimeout::never:
            return std::nullopt;
    }
    return std::nullopt;
}

QString masterPasswordIntervalName(MasterPasswordInterval v) {
    return QString::fromLatin1(kInterval[static_cast<size_t>(v)]);
}
std::optional<MasterPasswordInterval> masterPasswordIntervalFromName(const QString& name) {
    return byName<MasterPasswordInterval>(kInterval, name);
}
std::optional<int> masterPasswordIntervalDays(MasterPasswordInterval v) {
    switch (v) {
        case MasterPasswordInterval::week:
            return 7;
        case MasterPasswordInterval::twoWeeks:
            return 14;
        case MasterPasswordInterval::month:
            return 30;
        case MasterPasswordInterval::never:
            return std::nullopt;
    }
    return std::nullopt;
}
bool masterPasswordDue(MasterPasswordInterval interval, const QDateTime& lastAt,
                       const QDateTime& now) {
    const auto days = masterPasswordIntervalDays(interval);
    if (!days)
        return false;
    // The exact end of the interval already counts as due. A week is 7 * 86,400 = 604,800 elapsed
    // seconds, so across a daylight saving change the local clock time of the deadline moves.
    return now >= lastAt.addSecs(qint64(*days) * 86400);
}

QString appLocaleCode(AppLocale v) {
    return v == AppLocale::en ? QStringLiteral("en") : QStringLiteral("zh");
}
AppLocale appLocaleFromCode(const QString& code) {
    // The comparison is case-sensitive: "EN" or "en_US" gives Chinese.
    return code == QStringLiteral("en") ? AppLocale::en : AppLocale::zh;
}

QString themeModeName(ThemeMode v) {
    return QString::fromLatin1(kTheme[static_cast<size_t>(v)]);
}
ThemeMode themeModeFromName(const QString& name) {
    if (name == QStringLiteral("light"))
        return ThemeMode::light;
    if (name == QStringLiteral("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

QString hotkeyChoiceCode(HotkeyChoice v) {
    return QString::fromLatin1(kHotkeyCodes[static_cast<size_t>(v)]);
}
HotkeyChoice hotkeyChoiceFromCode(const std::optional<QString>& code) {
    if (!code)
        return HotkeyChoice::autoChoice;
    // Starts at 1 because index 0 is auto, which the final return yields anyway, together with
    // unknown codes.
    for (size_t i = 1; i < kHotkeyCodes.size(); ++i) {
        if (*code == QLatin1String(kHotkeyCodes[i]))
            return static_cast<HotkeyChoice>(i);
    }
    return HotkeyChoice::autoChoice;
}
QString hotkeyChoiceGlyph(HotkeyChoice v) {
    // Display text only; it can't be read back by the code lookup, which knows the codes and not
    // the glyphs.
    return kHotkeyGlyphs[static_cast<size_t>(v)];
}

}  // namespace tessaro
