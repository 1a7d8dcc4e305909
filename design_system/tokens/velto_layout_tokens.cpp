/*
 * Describes soft background glows relative to a rectangle and converts them to Qt gradients at its
 * actual size.
 */
#include "design_system/tokens/velto_layout_tokens.h"

#include <algorithm>

// For a rectangle of 800 x 600 at the origin, centre (-0.6, -0.7) with radius 0.7 lands at (160,
// 90) with 420 px. Using the shorter side keeps the glow circular.
QRadialGradient VeltoMeshGradient::toGradient(const QRectF& rect) const {
    const QPointF c(rect.center().x() + center.x() * rect.width() / 2,
                    rect.center().y() + center.y() * rect.height() / 2);
    QRadialGradient g(c, radius * std::min(rect.width(), rect.height()));
    g.setColorAt(0.0, color);
    g.setColorAt(1.0, veltoWithAlpha(color, 0));
    return g;
}

QList<VeltoMeshGradient> VeltoGradients::welcomeMesh(const VeltoColorScheme& colors,
                                                     VeltoBrightness brightness) {
    if (brightness == VeltoBrightness::dark) {
        return {{{-0.7, -0.8}, 0.8, veltoWithAlpha(colors.accent, 0.10)},
                {{0.8, 0.6}, 0.9, veltoWithAlpha(QColor::fromRgba(0xFF7C3AED), 0.08)}};
    }
    return {{{-0.6, -0.7}, 0.7, veltoWithAlpha(colors.accent, 0.06)},
            {{0.7, 0.7}, 0.8, veltoWithAlpha(QColor::fromRgba(0xFFF59E0B), 0.04)}};
}
