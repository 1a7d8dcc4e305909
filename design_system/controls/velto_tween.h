#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QWidget;

// One animated number of a control (a scale, an opacity, a knob position). Every step repaints
// the target widget; with motion off (VeltoMotion) or the widget hidden it jumps to the end.
class VeltoTween : public QObject {
    Q_OBJECT
public:
    VeltoTween(QWidget* target, qreal initial);

    qreal value() const { return _value; }
    qreal end() const { return _end; }
    void animateTo(qreal end, int ms, const QEasingCurve& curve = QEasingCurve::OutCubic);
    void jumpTo(qreal value);

signals:
    void valueChanged(qreal value);
    // An animation ran to its end (not emitted by jumpTo).
    void finished();

private:
    QPointer<QWidget> _target;
    QVariantAnimation _animation;
    qreal _value;
    qreal _end;
};
