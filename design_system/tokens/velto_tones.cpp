/*
 * Turns tone and state enums into colours taken from the scheme passed in. The functions keep no
 * state and don't call one another, so after a theme change the caller simply asks again with the
 * new scheme. The switches have no default label, which lets a compiler that checks enum switches
 * warn when a new value is left out; the return after each switch covers integers cast to an enum
 * that match no enumerator.
 */
#include "design_system/tokens/velto_tones.h"

#include <QString>

QColor toastDotColor(const VeltoColorScheme& c, ToastTone tone) {
    switch (tone) {
        case ToastTone::success:
            return c.success;
        case ToastTone::danger:
            return c.danger;
        case ToastTone::info:
            return c.accent;
        case ToastTone::warning:
            return c.warning;
    }
    return c.success;
}

VeltoTonePair hintToneSeedPair(const VeltoColorScheme& c, HintToneSeed tone) {
    switch (tone) {
        case HintToneSeed::info:
            return {c.accentSoft, c.accent};
        case HintToneSeed::warning:
            return {c.warningSoft, c.warning};
        case HintToneSeed::danger:
            return {c.dangerSoft, c.danger};
        case HintToneSeed::success:
            return {c.successSoft, c.success};
    }
    // The fallback here is the warning pair, whereas badges and hints fall back to their neutral
    // look, because this enum has no neutral value.
    return {c.warningSoft, c.warning};
}

VeltoTonePair badgeTonePair(const VeltoColorScheme& c, VeltoBadgeTone tone) {
    switch (tone) {
        case VeltoBadgeTone::neutral:
            return {c.surfaceMuted, c.textSecondary};
        case VeltoBadgeTone::primary:
            return {c.accentSoft, c.accent};
        case VeltoBadgeTone::success:
            return {c.successSoft, c.success};
        case VeltoBadgeTone::warning:
            return {c.warningSoft, c.warning};
        case VeltoBadgeTone::danger:
            return {c.dangerSoft, c.danger};
    }
    return {c.surfaceMuted, c.textSecondary};
}

HintToneColors hintToneColors(const VeltoColorScheme& c, HintTone tone) {
    switch (tone) {
        case HintTone::neutral:
            // Neutral is the one tone with the outline flag set; the fallback below repeats the
            // same triple.
            return {c.surfaceMuted, c.textSecondary, true};
        case HintTone::info:
            return {c.accentSoft, c.accent, false};
        case HintTone::warning:
            return {c.warningSoft, c.warning, false};
        case HintTone::danger:
            return {c.dangerSoft, c.danger, false};
        case HintTone::success:
            return {c.successSoft, c.success, false};
    }
    return {c.surfaceMuted, c.textSecondary, true};
}

QColor statToneColor(const VeltoColorScheme& c, StatTone tone, const QString& value) {
    // This test comes before the tone, so a danger statistic of "0" is still textSecondary. It
    // compares the exact text: "00" or "0 %" takes the tone's colour.
    if (value == QLatin1String("0")) {
        return c.textSecondary;
    }
    switch (tone) {
        case StatTone::neutral:
            return c.textPrimary;
        case StatTone::primary:
            return c.accent;
        case StatTone::success:
            return c.success;
        case StatTone::warning:
            return c.warning;
        case StatTone::danger:
            return c.danger;
    }
    return c.textPrimary;
}

QColor syncStateColor(const VeltoColorScheme& c, VeltoSyncState state) {
    switch (state) {
        case VeltoSyncState::synced:
            return c.success;
        case VeltoSyncState::syncing:
            return c.accent;
        case VeltoSyncState::offline:
            return c.textSecondary;
        case VeltoSyncState::error:
            return c.danger;
        case VeltoSyncState::attention:
            return c.warning;
        case VeltoSyncState::localOnly:
            return c.textTertiary;
    }
    // An unknown state looks the same as offline.
    return c.textSecondary;
}
