#pragma once

// The list rows' entrance: a row seen for the first time starts invisible and 8 % of its height
// lower, and after 30 ms per entry index (entries 0 to 11; none from 12 on) it fades in and
// rises over 240 ms, ease-out cubic. An id fades in once for the life of the list pane. The
// painting delegate asks for each row's frame; while rows are entering, the viewport is
// repainted on a short timer.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace tessaro::ui {

class RowFadeIn : public QObject {
    Q_OBJECT
public:
    explicit RowFadeIn(QWidget* viewport);

    struct Frame {
        qreal opacity = 1;
        qreal shift = 0;  // share of the row's height to move it down
    };
    // The frame of row `id` at entry `index`, `nowMs` on a monotonic clock; the first call for
    // an id starts its entrance.
    Frame frame(const QString& id, int index, qint64 nowMs);
    // The same, on the process's monotonic clock; rows show at once while motion is off.
    Frame frame(const QString& id, int index);
    bool isEntering(qint64 nowMs) const { return nowMs < _lastEnd; }

    static constexpr int kDuration = 240;
    static constexpr int kStagger = 30;
    static constexpr int kStaggered = 12;

private:
    QPointer<QWidget> _viewport;
    QTimer* _tick;
    QHash<QString, qint64> _start;  // when each seen id starts to enter
    qint64 _lastEnd = 0;
};

}  // namespace tessaro::ui
