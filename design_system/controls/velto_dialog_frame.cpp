#include "design_system/controls/velto_dialog_frame.h"

#include <QPainter>
#include <QScrollArea>

#include <cmath>

#include "design_system/theme/velto_environment.h"

namespace {
constexpr int kInset = 24;
constexpr int kActionsGap = 24;
constexpr int kSpacing = 8;
}  // namespace

VeltoButtonBar::VeltoButtonBar(QList<QWidget*> buttons, QWidget* parent)
    : QWidget(parent), _buttons(std::move(buttons)) {
    for (QWidget* b : _buttons) {
        b->setParent(this);
    }
}

int VeltoButtonBar::rowWidth() const {
    int w = 0;
    for (QWidget* b : _buttons) {
        w += b->sizeHint().width();
    }
    return w + kSpacing * std::max<int>(0, int(_buttons.size()) - 1);
}

QSize VeltoButtonBar::sizeHint() const {
    int h = 0;
    for (QWidget* b : _buttons)
        h = std::max(h, b->sizeHint().height());
    return {rowWidth(), h};
}

int VeltoButtonBar::heightForWidth(int width) const {
    if (rowWidth() <= width) {
        return sizeHint().height();
    }
    int h = 0;
    for (QWidget* b : _buttons)
        h += b->sizeHint().height();
    return h + kSpacing * std::max<int>(0, int(_buttons.size()) - 1);
}

void VeltoButtonBar::resizeEvent(QResizeEvent*) {
    _stacked = rowWidth() > width();
    if (!_stacked) {
        int x = width() - rowWidth();
        for (QWidget* b : _buttons) {
            const QSize s = b->sizeHint();
            b->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
            x += s.width() + kSpacing;
        }
        return;
    }
    int y = 0;
    for (QWidget* b : _buttons) {
        const QSize s = b->sizeHint();
        const int w = std::min(s.width(), width());
        b->setGeometry((width() - w) / 2, y, w, s.height());
        y += s.height() + kSpacing;
    }
}

VeltoDialogFrame::VeltoDialogFrame(QWidget* body, QWidget* actions, qreal minWidth, qreal maxWidth,
                                   QWidget* parent)
    : QWidget(parent), _body(body), _actions(actions), _minWidth(minWidth), _maxWidth(maxWidth) {
    setAttribute(Qt::WA_NoSystemBackground);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    _scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turns it on
    if (_actions != nullptr) {
        _actions->setParent(this);
    }
}

QSize VeltoDialogFrame::sizeHint() const {
    const qreal natural = _body->sizeHint().width() + 2 * kInset;
    const qreal actions = _actions != nullptr ? _actions->sizeHint().width() + 2 * kInset : 0;
    const int w = int(std::clamp(std::max(natural, actions), _minWidth, _maxWidth));
    return {w, heightForWidth(w)};
}

int VeltoDialogFrame::heightForWidth(int width) const {
    const int inner = width - 2 * kInset;
    int h = 2 * kInset + _body->heightForWidth(inner);
    if (_body->heightForWidth(inner) < 0) {
        h = 2 * kInset + _body->sizeHint().height();
    }
    if (_actions != nullptr) {
        h += kActionsGap + _actions->heightForWidth(inner);
    }
    return h;
}

void VeltoDialogFrame::resizeEvent(QResizeEvent*) {
    const int inner = width() - 2 * kInset;
    const int actionsHeight = _actions != nullptr ? _actions->heightForWidth(inner) : 0;
    const int bodyHeight =
        height() - 2 * kInset - (_actions != nullptr ? kActionsGap + actionsHeight : 0);
    _scroll->setGeometry(kInset, kInset, inner, std::max(0, bodyHeight));
    if (_actions != nullptr) {
        _actions->setGeometry(kInset, height() - kInset - actionsHeight, inner, actionsHeight);
    }
}

void VeltoDialogFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoTheme& theme = veltoTheme(this);
    p.setPen(QPen(theme.dialog.border, 1));
    p.setBrush(theme.dialog.background);
    const qreal r = theme.dialog.radius;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
