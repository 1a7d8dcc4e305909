/*
 * Lays out a dialog card by hand: a scrolling body above an optional row of actions, inset from a
 * painted rounded surface. Width is settled first and height follows from it through
 * heightForWidth. placeInside then splits the size actually given, keeping the actions at the
 * bottom and leaving the body the rest. Event filters on the body and the buttons repeat this work
 * when content changes without a resize.
 */
#include "design_system/controls/velto_dialog_frame.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>

#include <cmath>

#include "design_system/controls/velto_scroll_bar.h"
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
        b->installEventFilter(this);
    }
}

QList<QWidget*> VeltoButtonBar::shown() const {
    QList<QWidget*> out;
    // isHidden, unlike isVisible, does not depend on the bar itself being on screen, so a size can
    // be worked out before the dialog is shown.
    for (QWidget* b : _buttons)
        if (!b->isHidden())
            out.append(b);
    return out;
}

// A button shown or hidden later takes its place in the row, or leaves no gap.
bool VeltoButtonBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        updateGeometry();
        arrange();
    }
    return QWidget::eventFilter(watched, event);
}

// Widths 80, 100 and 60 give 240 + 2 * 8 = 256; an empty row gives 0, as the gap count is held at
// zero.
int VeltoButtonBar::rowWidth() const {
    const QList<QWidget*> buttons = shown();
    int w = 0;
    for (QWidget* b : buttons) {
        w += b->sizeHint().width();
    }
    return w + kSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

QSize VeltoButtonBar::sizeHint() const {
    int h = 0;
    for (QWidget* b : shown())
        h = std::max(h, b->sizeHint().height());
    return {rowWidth(), h};
}

int VeltoButtonBar::heightForWidth(int width) const {
    if (rowWidth() <= width) {
        return sizeHint().height();
    }
    const QList<QWidget*> buttons = shown();
    int h = 0;
    for (QWidget* b : buttons)
        h += b->sizeHint().height();
    return h + kSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

void VeltoButtonBar::resizeEvent(QResizeEvent*) {
    arrange();
}

void VeltoButtonBar::arrange() {
    // The same test as in heightForWidth: if the two disagreed, the height asked for would belong
    // to the other arrangement.
    _stacked = rowWidth() > width();
    const QList<QWidget*> buttons = shown();
    if (!_stacked) {
        int x = width() - rowWidth();
        for (QWidget* b : buttons) {
            const QSize s = b->sizeHint();
            b->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
            x += s.width() + kSpacing;
        }
        return;
    }
    int y = 0;
    for (QWidget* b : buttons) {
        const QSize s = b->sizeHint();
        // A button wider than the bar is cut to its width, which also keeps x from going negative.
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
    useVeltoScrollBar(_scroll);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    _scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turns it on
    // A body that grows or shrinks (an error line shown) makes the dialog follow it.
    body->installEventFilter(this);
    if (_actions != nullptr) {
        _actions->setParent(this);
    }
}

QSize VeltoDialogFrame::sizeHint() const {
    const qreal natural = _body->sizeHint().width() + 2 * kInset;
    const qreal actions = _actions != nullptr ? _actions->sizeHint().width() + 2 * kInset : 0;
    // std::clamp needs _minWidth <= _maxWidth. With 280 and 400 and narrower actions, a body hint
    // of 300 gives 348, while one of 500 gives 548 and is cut to 400; the height is then asked for
    // that final width.
    const int w = int(std::clamp(std::max(natural, actions), _minWidth, _maxWidth));
    return {w, heightForWidth(w)};
}

int VeltoDialogFrame::bodyHeight(int width) const {
    // A widget without height-for-width answers -1, and its plain hint is used instead.
    const int h = _body->heightForWidth(width);
    return h < 0 ? _body->sizeHint().height() : h;
}

int VeltoDialogFrame::heightForWidth(int width) const {
    const int inner = width - 2 * kInset;
    int h = 2 * kInset + bodyHeight(inner);
    if (_actions != nullptr) {
        // The actions widget must answer heightForWidth itself, as VeltoButtonBar does; the
        // fallback to the hint covers the body alone.
        h += kActionsGap + _actions->heightForWidth(inner);
    }
    return h;
}

bool VeltoDialogFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _body && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // No resize event comes if the frame keeps its size, so the parts are placed again here.
        placeInside();
    }
    return QWidget::eventFilter(watched, event);
}

void VeltoDialogFrame::resizeEvent(QResizeEvent*) {
    placeInside();
}

void VeltoDialogFrame::placeInside() {
    const int inner = width() - 2 * kInset;
    // At a height of 228 with a 36 high row, the body gets 228 - 48 - 60 = 120 and the row starts
    // at 168, 24 below it.
    const int actionsHeight = _actions != nullptr ? _actions->heightForWidth(inner) : 0;
    const int bodyHeight =
        height() - 2 * kInset - (_actions != nullptr ? kActionsGap + actionsHeight : 0);
    // No bar while the body fits at the full width: a bar shown for a moment during the first
    // layout would narrow the body, wrap its text and so keep itself needed.
    _scroll->setVerticalScrollBarPolicy(
        this->bodyHeight(inner) <= bodyHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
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
    // Half a pixel in, the 1 wide pen covers whole pixels and is not cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
