/*
 * Draws a line mark, a closed outline around a circle and a small cross, and a logo that sets it
 * in white on a blue gradient tile. The shape is computed from the width alone and starts at the
 * origin, so the painting code moves the painter to the target rectangle first.
 */
#include "design_system/icons/velto_mark.h"

#include <QPainter>

#include <cmath>

#include "design_system/theme/velto_environment.h"

QPainterPath veltoMarkPath(qreal width) {
    // Coordinates lie on a 32-unit grid. At width 56 a unit is 1.75, so the top point (16, 2.5)
    // lands at (28, 4.375).
    const qreal u = width / 32.0;
    auto pt = [u](qreal x, qreal y) { return QPointF(x * u, y * u); };
    QPainterPath path;
    path.moveTo(pt(16, 2.5));
    path.lineTo(pt(4, 6.5));
    path.lineTo(pt(4, 15.7));
    path.cubicTo(pt(4, 23.1), pt(9, 27.6), pt(16, 29.5));
    path.cubicTo(pt(23, 27.6), pt(28, 23.1), pt(28, 15.7));
    path.lineTo(pt(28, 6.5));
    path.closeSubpath();
    path.addEllipse(pt(16, 14), 3 * u, 3 * u);
    // The cross is two open lines, which show only when stroked; the first starts where the circle
    // ends, at 14 + 3 = 17.
    path.moveTo(pt(16, 17));
    path.lineTo(pt(16, 22));
    path.moveTo(pt(14.5, 19.5));
    path.lineTo(pt(17.5, 19.5));
    return path;
}

void paintVeltoMark(QPainter* painter, const QRectF& rect, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // Two grid units wide, so the stroke scales with the mark: 3.5 at width 56.
    QPen pen(color, 2 * rect.width() / 32.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(veltoMarkPath(rect.width()));
    painter->restore();
}

VeltoMark::VeltoMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(56, 56);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VeltoMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintVeltoMark(&p, QRectF(0, 0, 56, 56), velto(this).accent);
}

TessaroLogo::TessaroLogo(qreal size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TessaroLogo::sizeHint() const {
    const int e = int(std::ceil(_size));
    return {e, e};
}

void paintTessaroLogo(QPainter* p, const QRectF& r) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor::fromRgba(0xFF0A84FF));
    g.setColorAt(1, QColor::fromRgba(0xFF0055B8));
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    const qreal radius = 0.2246 * r.width();
    p->drawRoundedRect(r, radius, radius);
    // An inset of 18 % per side leaves the mark 64 % of the tile's width.
    const qreal inset = r.width() * 0.18;
    paintVeltoMark(p, r.adjusted(inset, inset, -inset, -inset), Qt::white);
    p->restore();
}

void TessaroLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTessaroLogo(&p, QRectF(0, 0, _size, _size));
}
