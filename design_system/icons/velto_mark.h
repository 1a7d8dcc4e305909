#pragma once

#include <QPainterPath>
#include <QWidget>

// The vector brand mark: a shield with a key, stroked in the accent colour on a 32-unit grid.
QPainterPath veltoMarkPath(qreal width);
void paintVeltoMark(QPainter* painter, const QRectF& rect, const QColor& color);

class VeltoMark : public QWidget {
    Q_OBJECT
public:
    explicit VeltoMark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The product logo (below) painted into `rect`, for pictures drawn without a widget.
void paintTessaroLogo(QPainter* painter, const QRectF& rect);

// The product logo: the mark in white on the brand gradient, in a square with corners of
// 0.2246 x size, drawn as vectors so it is sharp at every size.
class TessaroLogo : public QWidget {
    Q_OBJECT
public:
    explicit TessaroLogo(qreal size = 64, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _size;
};
