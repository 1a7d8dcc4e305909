#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Paints what a control shows outside its own box (focus rings, drop shadows) without making the
// control larger: a mouse-transparent sibling stacked just below the control, `bleed` larger on
// every side, that follows the control's geometry, visibility and parent.
class VeltoDecorationLayer : public QWidget {
    Q_OBJECT
public:
    // `paint` receives the control's box in the layer's coordinates.
    using PaintFn = std::function<void(QPainter*, const QRectF&)>;
    VeltoDecorationLayer(QWidget* owner, int bleed, PaintFn paint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    QPointer<QWidget> _owner;
    int _bleed;
    PaintFn _paint;
};
