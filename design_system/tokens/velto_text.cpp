/*
 * Turns text styles into QFont objects and line heights, and defines the ready-made styles for
 * titles, rows, captions and form fields. A style is a plain value; font() maps its size, weight,
 * spacing and mono flag to a font and keeps the result in a per-thread cache, and lineHeight()
 * measures that font only when the style has no height of its own. Colour and height play no part
 * in the font, so styles that differ only in these share one cache entry.
 */
#include "design_system/tokens/velto_text.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>

// Like the other with...() methods, returns a changed copy, so calls can be chained and the source
// style stays as it was.
VeltoTextStyle VeltoTextStyle::withColor(const QColor& c) const {
    VeltoTextStyle s = *this;
    s.color = c;
    return s;
}
VeltoTextStyle VeltoTextStyle::withSize(qreal v) const {
    VeltoTextStyle s = *this;
    s.size = v;
    return s;
}
VeltoTextStyle VeltoTextStyle::withWeight(int w) const {
    VeltoTextStyle s = *this;
    s.weight = w;
    return s;
}
// nullopt removes the setting, so makeFont() leaves the spacing alone; 0 sets it explicitly.
VeltoTextStyle VeltoTextStyle::withLetterSpacing(std::optional<qreal> spacing) const {
    VeltoTextStyle s = *this;
    s.letterSpacing = spacing;
    return s;
}
VeltoTextStyle VeltoTextStyle::withHeight(std::optional<qreal> h) const {
    VeltoTextStyle s = *this;
    s.height = h;
    return s;
}
VeltoTextStyle VeltoTextStyle::withMono(bool m) const {
    VeltoTextStyle s = *this;
    s.mono = m;
    return s;
}

// Picks the nearest named weight, with the limits halfway between the hundreds: 600 gives
// DemiBold, 450 still Normal and 451 Medium. Values beyond either end become Thin or Black.
QFont::Weight veltoFontWeight(int weight) {
    if (weight <= 150)
        return QFont::Thin;
    if (weight <= 250)
        return QFont::ExtraLight;
    if (weight <= 350)
        return QFont::Light;
    if (weight <= 450)
        return QFont::Normal;
    if (weight <= 550)
        return QFont::Medium;
    if (weight <= 650)
        return QFont::DemiBold;
    if (weight <= 750)
        return QFont::Bold;
    if (weight <= 850)
        return QFont::ExtraBold;
    return QFont::Black;
}

namespace {

// size must be above zero, as setPointSizeF() rejects other values. 12.5 px becomes 9.375 pt.
QFont makeFont(bool mono, qreal size, int weight, std::optional<qreal> letterSpacing) {
    QFont f;
    f.setFamilies(mono ? veltoMonoFamilies() : veltoSansFamilies());
    // Sizes such as 12.5 and 11.5 px matter, and QFont takes only whole pixel sizes, so the size
    // is set in points at the 96 dpi logical resolution Qt uses for widgets (1 px = 0.75 pt).
    f.setPointSizeF(size * 0.75);
    f.setWeight(veltoFontWeight(weight));
    if (letterSpacing) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    }
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

// The fonts made so far, by what they are made of. A new QFont resolves its family list again
// (substitutes, font database) the first time it is laid out or measured; a copy of a font
// already used shares that work, and every label, row and control asks for its font on each
// measure and paint.
struct FontKey {
    bool mono;
    qreal size;
    int weight;
    std::optional<qreal> letterSpacing;
    bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.mono, k.size, k.weight, k.letterSpacing.value_or(-1e9),
                      k.letterSpacing.has_value());
}

struct FontCache {
    QHash<FontKey, QFont> fonts;
    QFont applicationFont;  // the default the cached fonts were made from
};

}  // namespace

QFont VeltoTextStyle::font() const {
    // Without an application object there is no application font to check the cache against, so
    // the font is made afresh.
    if (qGuiApp == nullptr)
        return makeFont(mono, size, weight, letterSpacing);
    // One cache per thread needs no lock.
    thread_local FontCache cache;
    // A new application font changes what a default-made font inherits.
    const QFont appFont = QGuiApplication::font();
    // The limit bounds memory when sizes vary continuously, as in an animation. It is tested
    // before inserting: the 513th entry still goes in, and the next call empties the cache. Fonts
    // already handed out are copies and stay valid.
    if (!(appFont == cache.applicationFont) || cache.fonts.size() > 512) {
        cache.fonts.clear();
        cache.applicationFont = appFont;
    }
    const FontKey key{mono, size, weight, letterSpacing};
    auto it = cache.fonts.constFind(key);
    if (it == cache.fonts.constEnd())
        it = cache.fonts.insert(key, makeFont(mono, size, weight, letterSpacing));
    return *it;
}

// The height factor applies to the pixel size: 13 with 1.5 gives 19.5. Without it the font's own
// ascent and descent count, leaving out its leading.
qreal VeltoTextStyle::lineHeight() const {
    if (height) {
        return size * *height;
    }
    QFontMetricsF metrics(font());
    return metrics.ascent() + metrics.descent();
}

// Order is preference: Latin faces come first, so Chinese characters they lack are taken from the
// later families, and the generic name is the last resort.
const QStringList& veltoSansFamilies() {
    static const QStringList families = {
        "Inter",        "SF Pro Text",      "Helvetica Neue",  "PingFang SC", "Source Han Sans SC",
        "Noto Sans SC", "Noto Sans CJK SC", "Microsoft YaHei", "sans-serif"};
    return families;
}

const QStringList& veltoMonoFamilies() {
    static const QStringList families = {"SF Mono",  "JetBrains Mono",        "Menlo",
                                         "Consolas", "Noto Sans Mono CJK SC", "monospace"};
    return families;
}

namespace VeltoText {
namespace {
// Unlike the slots of VeltoTheme, a role may leave spacing unset by passing nullopt.
VeltoTextStyle role(qreal size, int weight, std::optional<qreal> spacing, qreal height,
                    const QColor& color) {
    VeltoTextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.height = height;
    s.color = color;
    return s;
}
}  // namespace

VeltoTextStyle largeTitle(const VeltoColorScheme& c) {
    return role(22, 600, -0.55, 1.22, c.textPrimary);
}
VeltoTextStyle navTitle(const VeltoColorScheme& c) {
    return role(13, 600, -0.1, 1.3, c.textPrimary);
}
VeltoTextStyle cardTitle(const VeltoColorScheme& c) {
    return role(15, 600, -0.2, 1.3, c.textPrimary);
}
VeltoTextStyle rowTitle(const VeltoColorScheme& c) {
    return role(13, 400, -0.1, 1.35, c.textPrimary);
}
VeltoTextStyle rowSubtitle(const VeltoColorScheme& c) {
    return role(12, 400, std::nullopt, 1.35, c.textSecondary);
}
VeltoTextStyle section(const VeltoColorScheme& c) {
    return role(11, 500, std::nullopt, 1.3, c.textTertiary);
}
VeltoTextStyle caption(const VeltoColorScheme& c) {
    return role(11, 400, std::nullopt, 1.4, c.textTertiary);
}
}  // namespace VeltoText

// Focus changes only the colour, so a label keeps its size and the field does not move when
// focused.
VeltoTextStyle VeltoFieldMetrics::labelStyle(const VeltoColorScheme& c, bool focused) {
    VeltoTextStyle s;
    s.size = 11.5;
    s.weight = 400;
    s.height = 1.3;
    s.color = focused ? c.accent : c.textSecondary;
    return s;
}

VeltoTextStyle VeltoFieldMetrics::valueStyle(const VeltoColorScheme& c, bool mono) {
    VeltoTextStyle s;
    s.size = 13.5;
    s.weight = 400;
    s.height = 1.4;
    s.color = c.textPrimary;
    s.mono = mono;
    // Fixed-width text is spread slightly, while proportional text is tightened, so the two
    // variants also differ in width.
    s.letterSpacing = mono ? 0.4 : -0.1;
    return s;
}

VeltoTextStyle VeltoFieldMetrics::titleStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = titleSize;
    s.weight = 600;
    s.letterSpacing = -0.3;
    s.height = 1.25;
    s.color = c.textPrimary;
    return s;
}

// Derived from section(), so an action beside a section header keeps the same size, weight and
// line height if those change.
VeltoTextStyle VeltoFieldMetrics::sectionActionStyle(const VeltoColorScheme& c) {
    return VeltoText::section(c).withColor(c.accent);
}
