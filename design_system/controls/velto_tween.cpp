/*
 * Moves one number towards a target over time, repainting a widget and emitting valueChanged at
 * each step, or sets it at once through jumpTo.
 */
#include "design_system/controls/velto_tween.h"

#include <QWidget>

#include "design_system/theme/velto_environment.h"

VeltoTween::VeltoTween(QWidget* target, qreal initial)
    : QObject(target), _target(target), _value(initial), _end(initial) {
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _value = v.toReal();
        emit valueChanged(_value);
        if (_target) {
            _target->update();
        }
    });
    connect(&_animation, &QVariantAnimation::finished, this, &VeltoTween::finished);
}

void VeltoTween::animateTo(qreal end, int ms, const QEasingCurve& curve) {
    // Repeating the same target mid-run must not restart the clock.
    if (end == _end && _animation.state() == QAbstractAnimation::Running) {
        return;
    }
    _end = end;
    if (!VeltoMotion::enabled() || !_target || !_target->isVisible() || ms <= 0) {
        jumpTo(end);
        return;
    }
    _animation.stop();
    // Starts from the current value, so a run from 0 to 1 turned back at 0.4 continues from 0.4
    // without a jump.
    _animation.setStartValue(_value);
    _animation.setEndValue(end);
    _animation.setDuration(ms);
    _animation.setEasingCurve(curve);
    _animation.start();
}

void VeltoTween::jumpTo(qreal value) {
    _animation.stop();
    _value = value;
    _end = value;
    emit valueChanged(value);
    if (_target) {
        _target->update();
    }
}
