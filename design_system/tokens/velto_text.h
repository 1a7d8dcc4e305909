#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

#include "design_system/tokens/velto_color_scheme.h"

// A text style in logical pixels. Unset letter spacing or line height means "inherited": no extra
// spacing and the font's natural line height.
struct VeltoTextStyle {
    qreal size = 13;
    int weight = 400;
    std::optional<qreal> letterSpacing;
    std::optional<qreal> height;  // line height as a multiple of `size`
    QColor color;
    bool mono = false;
    bool tabularFigures = false;

    VeltoTextStyle withColor(const QColor& c) const;
    VeltoTextStyle withSize(qreal s) const;
    VeltoTextStyle withWeight(int w) const;
    VeltoTextStyle withLetterSpacing(std::optional<qreal> spacing) const;
    VeltoTextStyle withHeight(std::optional<qreal> h) const;
    VeltoTextStyle withMono(bool m) const;

    QFont font() const;
    // Height of one line: size x height when a height is set, else the font's ascent + descent.
    qreal lineHeight() const;

    bool operator==(const VeltoTextStyle&) const = default;
};

// The proportional and monospaced family lists. Each ends with the families Debian provides
// (Inter, Noto Sans CJK, JetBrains Mono) so that Latin, CJK and code text always resolve.
const QStringList& veltoSansFamilies();
const QStringList& veltoMonoFamilies();

// A weight on the 100..900 scale as a QFont weight.
QFont::Weight veltoFontWeight(int weight);

// The seven text roles.
namespace VeltoText {
VeltoTextStyle largeTitle(const VeltoColorScheme& c);
VeltoTextStyle navTitle(const VeltoColorScheme& c);
VeltoTextStyle cardTitle(const VeltoColorScheme& c);
VeltoTextStyle rowTitle(const VeltoColorScheme& c);
VeltoTextStyle rowSubtitle(const VeltoColorScheme& c);
VeltoTextStyle section(const VeltoColorScheme& c);
VeltoTextStyle caption(const VeltoColorScheme& c);
}  // namespace VeltoText

// Typography shared by field cells, inputs and the secure field.
struct VeltoFieldMetrics {
    static constexpr qreal titleSize = 20;
    static constexpr qreal actionSize = 28;
    static VeltoTextStyle labelStyle(const VeltoColorScheme& c, bool focused = false);
    static VeltoTextStyle valueStyle(const VeltoColorScheme& c, bool mono = false);
    static VeltoTextStyle titleStyle(const VeltoColorScheme& c);
    static VeltoTextStyle sectionActionStyle(const VeltoColorScheme& c);
};

// Corner radius of input boxes (the same for every height) and their extra right inset.
inline qreal veltoFieldRadius(qreal /*height*/ = 0) {
    return 8;
}
inline constexpr qreal veltoFieldInsetExtra = 0;
