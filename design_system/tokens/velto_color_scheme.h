#pragma once

#include <QColor>
#include <QtGlobal>

#include <array>

// The colour tokens of every screen. There are exactly two instances, light() and dark(); views
// reach the one in force through velto(widget) (theme/velto_environment.h) and pick a token by
// role. Values are 32-bit ARGB, alpha in the top byte.
struct VeltoColorScheme {
    QColor background;          // page background: scaffold, canvas, app bar
    QColor backgroundElevated;  // elevated page background
    QColor surface;             // cards, dialogs, popup menus, bottom sheets
    QColor surfaceRaised;       // raised surfaces (phone bottom sheet)
    QColor surfaceMuted;        // neutral fill of hints, badges, placeholders; pressed cards
    QColor hover;               // hover fill
    QColor fill;                // neutral control fill (input fill, tracks)
    QColor selection;           // selected rows and chips
    QColor border;              // control, card and dialog borders
    QColor hairline;            // dividers, bar edges, popup-menu border
    QColor borderStrong;        // empty checkboxes, switch tracks when off
    QColor separator;           // separators between list rows, the sidebar edge
    QColor glassHighlight;      // glass highlight
    QColor textPrimary;         // primary text and icons
    QColor textSecondary;       // secondary text; default icon colour
    QColor textTertiary;        // section titles, captions, placeholders
    QColor onAccent;            // content on accent fills
    QColor accent;              // brand accent: links, info tone
    QColor accentHover;         // hovered or pressed accent
    QColor accentSoft;          // soft fill of the info/primary tone
    QColor ink;                 // dark overlay fill (toast background)
    QColor danger;
    QColor warning;
    QColor success;
    QColor dangerSoft;
    QColor warningSoft;
    QColor successSoft;
    QColor sidebar;
    QColor sidebarText;
    QColor sidebarIcon;
    QColor sidebarSelected;
    QColor sidebarHover;
    QColor windowBackground;

    static constexpr int kTokenCount = 33;

    static const VeltoColorScheme& light();
    static const VeltoColorScheme& dark();

    bool isDark() const { return this == &dark(); }

    // The tokens in their fixed order, with their names ("background", ...).
    std::array<QColor, kTokenCount> tokens() const;
    static const std::array<const char*, kTokenCount>& tokenNames();

    bool operator==(const VeltoColorScheme& other) const { return tokens() == other.tokens(); }
};

// A colour with its alpha channel replaced (not multiplied) by `alpha` (0..1).
QColor veltoWithAlpha(const QColor& color, qreal alpha);
// A colour with its alpha multiplied by `factor`.
QColor veltoFade(const QColor& color, qreal factor);
// Linear interpolation between two colours, channel by channel (t in 0..1).
QColor veltoLerp(const QColor& from, const QColor& to, qreal t);

// A tone is always drawn as a soft fill and a strong foreground.
struct VeltoTonePair {
    QColor soft;
    QColor strong;
};
