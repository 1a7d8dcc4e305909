/*
 * Keeps a sibling widget lined up behind its owner, so the owner can show paint outside its own
 * box. Geometry, visibility, parent and stacking events of the owner reach eventFilter, which
 * calls follow to line the layer up again; paintEvent then hands the stored paint function the
 * owner's box in layer coordinates.
 */
#include "design_system/controls/velto_decoration_layer.h"

#include <QEvent>
#include <QPainter>

VeltoDecorationLayer::VeltoDecorationLayer(QWidget* owner, int bleed, PaintFn paint)
    : QWidget(owner->parentWidget()), _owner(owner), _bleed(bleed), _paint(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    // The layer is the owner's sibling, not its child, so the owner's destruction would otherwise
    // leave it behind.
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void VeltoDecorationLayer::follow() {
    if (!_owner) {
        return;
    }
    QWidget* parent = _owner->parentWidget();
    if (parent == nullptr || _owner->isWindow()) {
        hide();
        return;
    }
    if (parentWidget() != parent) {
        // setParent hides a widget; setVisible below brings the layer back.
        setParent(parent);
    }
    setGeometry(_owner->geometry().adjusted(-_bleed, -_bleed, _bleed, _bleed));
    stackUnder(_owner);
    setVisible(_owner->isVisibleTo(parent));
    update();
}

bool VeltoDecorationLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _owner) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VeltoDecorationLayer::paintEvent(QPaintEvent*) {
    if (!_owner || !_paint) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    _paint(&p, QRectF(_bleed, _bleed, _owner->width(), _owner->height()));
}
