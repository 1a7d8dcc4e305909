/*
 * Draws a vertical scroll bar as one rounded handle, computed from the bar's range, page step and
 * value, and installs it on scroll areas.
 */
#include "design_system/controls/velto_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QPainter>

#include "design_system/theme/velto_environment.h"

VeltoScrollBar::VeltoScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize VeltoScrollBar::sizeHint() const {
    return {8, QScrollBar::sizeHint().height()};
}

void VeltoScrollBar::paintEvent(QPaintEvent*) {
    if (maximum() <= minimum())
        return;
    // The handle spans the whole track in proportion to the visible share.
    const qreal total = qreal(maximum() - minimum() + pageStep());
    // With height 200, page step 200 and range 0 to 600, the length is 200 * 200 / 800 = 50, and
    // value 300 puts the top at 75.
    const qreal length = std::max<qreal>(24, height() * pageStep() / total);
    const qreal top = (height() - length) * (value() - minimum()) / (maximum() - minimum());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).borderStrong);
    p.drawRoundedRect(QRectF(2, top + 2, width() - 4, length - 4), 2, 2);
}

void useVeltoScrollBar(QAbstractScrollArea* area) {
    area->setVerticalScrollBar(new VeltoScrollBar(area));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}
