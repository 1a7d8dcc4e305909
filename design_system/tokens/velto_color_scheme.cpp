/*
 * Holds the light and dark colour sets and the arithmetic for deriving colours from them. Each set
 * is built once, on first use, and then shared by reference; its address serves as its identity.
 * tokens() and tokenNames() expose the same fields as two parallel arrays, and equality of schemes
 * is decided through tokens(). The field order in the struct, the two initialiser lists and the
 * two arrays therefore have to change together. The helpers at the end return new colours and
 * leave their arguments untouched.
 */
#include "design_system/tokens/velto_color_scheme.h"

#include <algorithm>
#include <cmath>

namespace {

// fromRgba() keeps the top byte as alpha, whereas the QColor constructor taking a QRgb ignores it
// and gives an opaque colour. 0x1F767680 becomes red 118, green 118, blue 128 with alpha 31, about
// 12%.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

// The values are matched to the fields by position only, in declaration order: the eighth one,
// 0x1F007AFF, becomes selection. A field inserted in the middle shifts every later colour without
// a compile error, and a value missing at the end leaves an invalid QColor.
VeltoColorScheme makeLight() {
    return VeltoColorScheme{
        argb(0xFFF2F2F7), argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFFF2F2F7),
        argb(0xFFF5F5F7), argb(0x1F767680), argb(0x1F007AFF), argb(0xFFE5E5EA), argb(0xB3E5E5EA),
        argb(0xFFD1D1D6), argb(0xFFEBEBF0), argb(0x66FFFFFF), argb(0xFF1C1C1E), argb(0xFF6E6E73),
        argb(0xFFAEAEB2), argb(0xFFFFFFFF), argb(0xFF007AFF), argb(0xFF0062CC), argb(0x1F007AFF),
        argb(0xFF0F172A), argb(0xFFFF3B30), argb(0xFFFF9500), argb(0xFF34C759), argb(0x1AFF3B30),
        argb(0x1FFF9500), argb(0x1A34C759), argb(0xFFF2F2F7), argb(0xFF3A3A3C), argb(0xFF6E6E73),
        argb(0xFFFFFFFF), argb(0xFFE5E5EA), argb(0xFFF2F2F7),
    };
}

// Same positional order as makeLight(). The soft tones are more opaque here, for example
// dangerSoft with alpha 0x29 (16%) against 0x1A (10%), and surfaceRaised is lighter than surface,
// while in the light set the two are equal.
VeltoColorScheme makeDark() {
    return VeltoColorScheme{
        argb(0xFF000000), argb(0xFF1C1C1E), argb(0xFF1C1C1E), argb(0xFF2C2C2E), argb(0xFF2C2C2E),
        argb(0xFF242426), argb(0x3D767680), argb(0x3D0A84FF), argb(0xFF38383A), argb(0xB338383A),
        argb(0xFF48484A), argb(0xFF2C2C2E), argb(0x14FFFFFF), argb(0xFFF2F2F7), argb(0xFF98989F),
        argb(0xFF636366), argb(0xFFFFFFFF), argb(0xFF0A84FF), argb(0xFF409CFF), argb(0x380A84FF),
        argb(0xFF020617), argb(0xFFFF453A), argb(0xFFFF9F0A), argb(0xFF30D158), argb(0x29FF453A),
        argb(0x29FF9F0A), argb(0x2930D158), argb(0xFF161618), argb(0xFFD1D1D6), argb(0xFF8E8E93),
        argb(0xFF2C2C2E), argb(0xFF232325), argb(0xFF161618),
    };
}

}  // namespace

// A function-local static is ready even when another static initialiser asks for it, and its
// initialisation is thread-safe. Callers may keep the reference or its address for the life of the
// program's statics.
const VeltoColorScheme& VeltoColorScheme::light() {
    static const VeltoColorScheme scheme = makeLight();
    return scheme;
}

const VeltoColorScheme& VeltoColorScheme::dark() {
    static const VeltoColorScheme scheme = makeDark();
    return scheme;
}

// operator== compares these arrays, so a field left out here would also be ignored by equality.
std::array<QColor, VeltoColorScheme::kTokenCount> VeltoColorScheme::tokens() const {
    return {background,
            backgroundElevated,
            surface,
            surfaceRaised,
            surfaceMuted,
            hover,
            fill,
            selection,
            border,
            hairline,
            borderStrong,
            separator,
            glassHighlight,
            textPrimary,
            textSecondary,
            textTertiary,
            onAccent,
            accent,
            accentHover,
            accentSoft,
            ink,
            danger,
            warning,
            success,
            dangerSoft,
            warningSoft,
            successSoft,
            sidebar,
            sidebarText,
            sidebarIcon,
            sidebarSelected,
            sidebarHover,
            windowBackground};
}

// Index i names the colour at index i of tokens(); 13 is textPrimary in both. One name too few
// would leave a null pointer at the end, one too many does not compile.
const std::array<const char*, VeltoColorScheme::kTokenCount>& VeltoColorScheme::tokenNames() {
    static const std::array<const char*, kTokenCount> names = {"background",
                                                               "backgroundElevated",
                                                               "surface",
                                                               "surfaceRaised",
                                                               "surfaceMuted",
                                                               "hover",
                                                               "fill",
                                                               "selection",
                                                               "border",
                                                               "hairline",
                                                               "borderStrong",
                                                               "separator",
                                                               "glassHighlight",
                                                               "textPrimary",
                                                               "textSecondary",
                                                               "textTertiary",
                                                               "onAccent",
                                                               "accent",
                                                               "accentHover",
                                                               "accentSoft",
                                                               "ink",
                                                               "danger",
                                                               "warning",
                                                               "success",
                                                               "dangerSoft",
                                                               "warningSoft",
                                                               "successSoft",
                                                               "sidebar",
                                                               "sidebarText",
                                                               "sidebarIcon",
                                                               "sidebarSelected",
                                                               "sidebarHover",
                                                               "windowBackground"};
    return names;
}

// Clamping keeps the value within the range setAlphaF() accepts, so 1.3 gives an opaque colour and
// -0.2 a fully transparent one.
QColor veltoWithAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor veltoFade(const QColor& color, qreal factor) {
    return veltoWithAlpha(color, color.alphaF() * factor);
}

// Works on 8-bit channels and rounds to the nearest: red 28 to 242 at t = 0.25 is 81.5, stored as
// 82. Alpha is mixed independently of the colour, so to fade out without a colour shift, pass the
// same RGB with alpha 0 as the target.
QColor veltoLerp(const QColor& from, const QColor& to, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}
