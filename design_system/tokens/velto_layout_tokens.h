#pragma once

#include <QList>
#include <QMarginsF>
#include <QRadialGradient>
#include <QRectF>

#include "design_system/tokens/velto_color_scheme.h"

enum class VeltoBrightness { light, dark };

namespace VeltoInsets {
// Insets of a section header in the phone layout: 20 left and right.
inline QMarginsF mobileSection(qreal top, qreal bottom = 0) {
    return {20, top, 20, bottom};
}
}  // namespace VeltoInsets

// One radial gradient of the welcome background, in alignment space: (-1, -1) is the top-left
// corner, (1, 1) the bottom-right; the radius is a fraction of the shorter side.
struct VeltoMeshGradient {
    QPointF center;
    qreal radius = 0;
    QColor color;  // at stop 0; transparent at stop 1

    // The gradient for a concrete rectangle.
    QRadialGradient toGradient(const QRectF& rect) const;
};

namespace VeltoGradients {
QList<VeltoMeshGradient> welcomeMesh(const VeltoColorScheme& colors, VeltoBrightness brightness);
}  // namespace VeltoGradients

// Radii and motion shared by the controls.
namespace VeltoRadii {
inline constexpr qreal menu = 8;
inline constexpr qreal hint = 10;
inline constexpr qreal card = 12;
inline constexpr qreal dialog = 16;
inline constexpr qreal sheet = 24;
inline constexpr qreal pill = 999;
}  // namespace VeltoRadii
