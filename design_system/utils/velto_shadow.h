#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

// A box shadow as the design uses them: colour, blur radius, offset and spread around a rounded
// rectangle. Blurred shadows are rendered once per geometry and colour and cached.
struct VeltoShadow {
    QColor color;
    qreal blur = 0;
    QPointF offset;
    qreal spread = 0;
};

void paintVeltoShadow(QPainter* painter, const QRectF& box, qreal radius,
                      const VeltoShadow& shadow);
// How far a shadow reaches beyond its box.
qreal veltoShadowExtent(const VeltoShadow& shadow);
