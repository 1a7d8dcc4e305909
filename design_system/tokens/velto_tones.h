#pragma once

#include "design_system/tokens/velto_color_scheme.h"

// The tone enums of toasts, confirmations, hints, badges and statistics, each mapped to tokens.
enum class ToastTone { success, danger, info, warning };
enum class HintToneSeed { info, warning, danger, success };
enum class HintTone { neutral, info, warning, danger, success };
enum class VeltoBadgeTone { neutral, primary, success, warning, danger };
enum class StatTone { neutral, primary, success, warning, danger };

// The states a sync badge shows, in the order of the application's sync state; the app maps its
// own sync state onto this one value for value.
enum class VeltoSyncState { synced, syncing, offline, error, attention, localOnly };

QColor toastDotColor(const VeltoColorScheme& c, ToastTone tone);
VeltoTonePair hintToneSeedPair(const VeltoColorScheme& c, HintToneSeed tone);
VeltoTonePair badgeTonePair(const VeltoColorScheme& c, VeltoBadgeTone tone);

struct HintToneColors {
    QColor fill;
    QColor icon;
    bool bordered = false;  // a 1-wide outline in `border`
};
HintToneColors hintToneColors(const VeltoColorScheme& c, HintTone tone);

// The value and icon colour of a statistic; the value "0" is always textSecondary.
QColor statToneColor(const VeltoColorScheme& c, StatTone tone, const QString& value);
QColor syncStateColor(const VeltoColorScheme& c, VeltoSyncState state);
