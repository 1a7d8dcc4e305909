/*
 * Turns a start time kept per id into the opacity and shift a row is painted with. The first
 * request for an id fixes its start and sets the repaint timer going, which runs until the latest
 * entrance is over.
 */
#include "vault_ui/browse/row_fade_in.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "design_system/theme/velto_environment.h"

namespace tessaro::ui {

namespace {
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
}  // namespace

RowFadeIn::RowFadeIn(QWidget* viewport) : QObject(viewport), _viewport(viewport) {
    _tick = new QTimer(this);
    _tick->setInterval(16);
    connect(_tick, &QTimer::timeout, this, [this] {
        if (_viewport)
            _viewport->update();
        // The repaint is asked for before this check, so the last tick still paints the rows in
        // their final place.
        if (!isEntering(monotonicMs()))
            _tick->stop();
    });
}

RowFadeIn::Frame RowFadeIn::frame(const QString& id, int index, qint64 nowMs) {
    auto it = _start.find(id);
    if (it == _start.end()) {
        // Entry 3 starts 90 ms from now, entry 11 after 330 ms, entry 12 at once.
        const qint64 start = nowMs + (index < kStaggered ? qint64(kStagger) * index : 0);
        it = _start.insert(id, start);
        // An unstaggered row can end before a staggered one, hence the maximum.
        _lastEnd = std::max(_lastEnd, start + kDuration);
        if (_viewport && !_tick->isActive())
            _tick->start();
    }
    const qint64 t = nowMs - *it;
    if (t <= 0)
        return {0, 0.08};
    if (t >= kDuration)
        return {};
    static const QEasingCurve curve(QEasingCurve::OutCubic);
    const qreal eased = curve.valueForProgress(qreal(t) / kDuration);
    return {eased, 0.08 * (1 - eased)};
}

RowFadeIn::Frame RowFadeIn::frame(const QString& id, int index) {
    if (!VeltoMotion::enabled()) {
        _start.insert(id, 0);
        return {};
    }
    return frame(id, index, monotonicMs());
}

}  // namespace tessaro::ui
