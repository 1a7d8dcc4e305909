/*
 * Turns a colour scheme into a complete theme, and a theme into a QPalette. light() and dark()
 * both go through build(), which fills colours and text styles from the scheme, while radii and
 * other metrics keep the struct's defaults. Because the two share this path, switching between
 * them changes colours but no size. The theme points to its scheme instead of copying it.
 */
#include "design_system/theme/velto_theme.h"

namespace {
// height is a multiple of size: 32 with 1.12 gives a 35.84 px line. spacing is always stored, so 0
// sets an explicit zero rather than leaving the letter spacing unset.
VeltoTextStyle slot(qreal size, int weight, qreal spacing, qreal height, const QColor& color) {
    VeltoTextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.height = height;
    s.color = color;
    return s;
}
}  // namespace

VeltoTheme VeltoTheme::light() {
    return build(VeltoBrightness::light);
}
VeltoTheme VeltoTheme::dark() {
    return build(VeltoBrightness::dark);
}

VeltoTheme VeltoTheme::build(VeltoBrightness brightness) {
    VeltoTheme t;
    t.brightness = brightness;
    // Keeps the address of the shared instance, since isDark() recognises the dark scheme by its
    // address.
    t.colors = brightness == VeltoBrightness::dark ? &VeltoColorScheme::dark()
                                                   : &VeltoColorScheme::light();
    const VeltoColorScheme& c = *t.colors;

    t.text.displayLarge = slot(32, 600, -1.0, 1.12, c.textPrimary);
    t.text.displayMedium = slot(26, 600, -0.7, 1.18, c.textPrimary);
    t.text.titleLarge = slot(17, 600, -0.3, 1.28, c.textPrimary);
    t.text.titleMedium = slot(13, 600, -0.1, 1.35, c.textPrimary);
    t.text.bodyLarge = slot(13, 400, -0.1, 1.5, c.textPrimary);
    t.text.bodyMedium = slot(13, 400, -0.1, 1.5, c.textPrimary);
    t.text.bodySmall = slot(12, 400, 0, 1.45, c.textSecondary);
    t.text.labelLarge = slot(13, 500, -0.1, 1.5, c.textPrimary);
    t.text.labelMedium = slot(11, 400, 0, 1.4, c.textSecondary);
    t.text.labelSmall = slot(11, 600, 0, 1.3, c.textTertiary);

    t.popupMenu.background = c.surface;
    t.popupMenu.border = c.hairline;
    t.popupMenu.shadow = QColor::fromRgbF(0, 0, 0, 0.12f);
    t.popupMenu.textStyle = slot(12, 400, 0, 1.45, c.textPrimary);

    t.divider.color = c.hairline;

    t.appBar.background = c.background;
    t.appBar.foreground = c.textPrimary;
    t.appBar.icon = c.textPrimary;
    t.appBar.titleStyle = slot(13, 600, -0.1, 1.35, c.textPrimary);

    t.card.color = c.surface;

    t.dialog.background = c.surface;
    t.dialog.border = c.border;
    t.dialog.titleStyle = slot(15, 600, -0.25, 1.3, c.textPrimary);
    t.dialog.contentStyle = slot(12.5, 400, -0.1, 1.5, c.textSecondary);

    t.bottomSheet.background = c.surface;
    t.icon.color = c.textSecondary;

    t.scaffoldBackground = c.background;
    t.splash = c.accentSoft;
    t.highlight = c.accentSoft;
    t.hover = c.hover;
    return t;
}

QPalette VeltoTheme::palette() const {
    const VeltoColorScheme& c = *colors;
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.textPrimary);
        // Transparent, so that a line edit shows the background painted behind it.
        p.setColor(group, QPalette::Base, Qt::transparent);
        p.setColor(group, QPalette::AlternateBase, c.surfaceMuted);
        p.setColor(group, QPalette::Text, c.textPrimary);
        p.setColor(group, QPalette::PlaceholderText, c.textTertiary);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, c.textPrimary);
        p.setColor(group, QPalette::Highlight, c.selection);
        // selection is translucent (alpha 0x1F, about 12%, in the light scheme), so the normal
        // text colour still reads on it.
        p.setColor(group, QPalette::HighlightedText, c.textPrimary);
        p.setColor(group, QPalette::ToolTipBase, c.ink);
        // White in both themes because ink is dark in both; textPrimary would be dark on dark in
        // the light theme.
        p.setColor(group, QPalette::ToolTipText, QColor(Qt::white));
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::Mid, c.border);
        p.setColor(group, QPalette::Dark, c.borderStrong);
        p.setColor(group, QPalette::Light, c.surface);
    }
    // Must follow the loop, which has just set the disabled Text to textPrimary.
    p.setColor(QPalette::Disabled, QPalette::Text, c.textTertiary);
    return p;
}
