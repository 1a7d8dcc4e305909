#pragma once

#include <QPalette>
#include <QStringList>

#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/tokens/velto_layout_tokens.h"
#include "design_system/tokens/velto_text.h"

// The complete application theme of one brightness: its token set, the text slots and the
// metrics of menus, dividers, app bars, cards, dialogs, bottom sheets and icons. Both themes
// share every size, radius and font; only colours differ.
struct VeltoTheme {
    VeltoBrightness brightness = VeltoBrightness::light;
    const VeltoColorScheme* colors = &VeltoColorScheme::light();

    struct TextTheme {
        VeltoTextStyle displayLarge, displayMedium, titleLarge, titleMedium, bodyLarge, bodyMedium,
            bodySmall, labelLarge, labelMedium, labelSmall;
    } text;

    struct PopupMenu {
        QColor background, border, shadow;
        qreal radius = 8;
        qreal elevation = 8;
        VeltoTextStyle textStyle;
    } popupMenu;

    struct Divider {
        QColor color;
        qreal space = 1;
        qreal thickness = 0.5;
    } divider;

    struct AppBar {
        QColor background, foreground, icon;
        VeltoTextStyle titleStyle;
        bool centerTitle = false;
    } appBar;

    struct Card {
        QColor color;
        qreal radius = 12;
    } card;

    struct Dialog {
        QColor background, border;
        qreal radius = 16;
        VeltoTextStyle titleStyle, contentStyle;
        qreal minWidth = 280;
        qreal maxWidth = 480;
    } dialog;

    struct BottomSheet {
        QColor background;
        qreal topRadius = 24;
    } bottomSheet;

    struct Icon {
        qreal size = 16;
        QColor color;
    } icon;

    QColor scaffoldBackground, splash, highlight, hover;

    static VeltoTheme light();
    static VeltoTheme dark();

    // A palette for the few parts Qt draws itself (line edits, selections, tool tips).
    QPalette palette() const;

private:
    static VeltoTheme build(VeltoBrightness brightness);
};
