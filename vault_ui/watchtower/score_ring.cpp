/*
 * Paints a score as a ring with the figure in its middle, in a compact phone form and a larger
 * desktop form. The score and the form are the only state; colours, radius and sweep are worked
 * out from them on each call, so a repaint picks up the current theme colours. A new score only
 * has to be stored and a repaint requested, and painting then asks the geometry and colour methods
 * again.
 */
#include "vault_ui/watchtower/score_ring.h"

#include <QPainter>
#include <algorithm>

#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/watchtower/watchtower_texts.h"

namespace tessaro::ui {

ScoreRing::ScoreRing(int score, bool mobile, QWidget* parent)
    : QWidget(parent), _score(score), _mobile(mobile) {
    setObjectName(QStringLiteral("scoreRing"));
    const int side = mobile ? 80 : 132;
    setFixedSize(side, side);
    setAccessibleName(QString::number(score) + QStringLiteral(" / 100"));
}

void ScoreRing::setScore(int score) {
    // An unchanged score returns early, so it costs no repaint; a changed one must also renew the
    // accessible name, which is otherwise set only at construction.
    if (score == _score)
        return;
    _score = score;
    setAccessibleName(QString::number(score) + QStringLiteral(" / 100"));
    update();
}

QColor ScoreRing::ringColor() const {
    return scoreRingColor(velto(this), _score, _mobile);
}

QColor ScoreRing::trackColor() const {
    const VeltoColorScheme& c = velto(this);
    return _mobile ? c.fill : c.border;
}

// The stroke is centred on this radius: on the phone (80 - 6) / 2 = 37, so its outer edge lands on
// 40, the box's edge; on the desktop 66 - 10 = 56, with the outer edge at 61.
qreal ScoreRing::radius() const {
    // The phone's indicator keeps its stroke inside the box.
    return _mobile ? (width() - strokeWidth()) / 2.0 : width() / 2.0 - 10;
}

// Clamps at both ends: 75 gives 270 degrees, 120 a full 360, and zero or less gives 0.
qreal ScoreRing::sweepDegrees() const {
    if (_score <= 0)
        return 0;
    return std::min(_score, 100) / 100.0 * 360.0;
}

void ScoreRing::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal r = radius();
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPen track(trackColor(), strokeWidth());
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    if (const qreal sweep = sweepDegrees(); sweep > 0) {
        QPen arc(ringColor(), strokeWidth());
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
        p.drawArc(circle, 90 * 16, -qRound(sweep * 16));
    }

    VeltoTextStyle figure =
        VeltoText::cardTitle(c).withSize(_mobile ? 24 : 38).withWeight(_mobile ? 600 : 700);
    figure.tabularFigures = true;
    figure = figure.withColor(c.textPrimary).withHeight(std::nullopt);
    QFont f = figure.font();
    p.setFont(f);
    p.setPen(figure.color);
    const QString value = QString::number(_score);
    if (_mobile) {
        p.drawText(rect(), Qt::AlignCenter, value);
        return;
    }
    const VeltoTextStyle small = VeltoText::caption(c).withColor(c.textTertiary);
    const QFontMetricsF big(f);
    const QFontMetricsF little(small.font());
    // The two lines are centred as one block, with the lower one pulled up 4 pixels; the same 4 is
    // taken off again where "/ 100" is placed, so both must change together.
    const qreal total = big.height() + little.height() - 4;
    const qreal top = (height() - total) / 2;
    p.drawText(QRectF(0, top, width(), big.height()), Qt::AlignHCenter | Qt::AlignVCenter, value);
    p.setFont(small.font());
    p.setPen(small.color);
    p.drawText(QRectF(0, top + big.height() - 4, width(), little.height()),
               Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("/ 100"));
}

}  // namespace tessaro::ui
