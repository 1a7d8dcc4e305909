/*
 * Covers a window with a child widget, holds one card on it and delivers a single answer to an
 * awaiting coroutine. Dismissals and chosen answers both go through finish, which records the
 * answer with complete and then starts exitAnimation; that must end in done, which hides the
 * overlay, returns the focus and schedules deletion. The answer lives in a State shared with the
 * awaiter, so it can be read after the widget is gone.
 */
#include "design_system/controls/velto_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr const char* kOverlayMarker = "_veltoOverlay";
}

VeltoOverlay::VeltoOverlay(QWidget* context, QColor barrier)
    : QWidget(context != nullptr ? context->window() : nullptr), _barrier(barrier) {
    _window = parentWidget();
    setProperty(kOverlayMarker, true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Read before setFocus below moves the focus here, so that done can give it back.
    _previousFocus = QApplication::focusWidget();
    if (_window) {
        _window->installEventFilter(this);
        setGeometry(_window->rect());
    }
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
}

VeltoOverlay::~VeltoOverlay() {
    // Destroyed with its window: the awaiting coroutine still gets its (empty) answer.
    complete(std::nullopt);
}

void VeltoOverlay::setCard(QWidget* card) {
    _card = card;
    card->setParent(this);
    card->show();
    placeCard();
}

void VeltoOverlay::placeCard() {
    if (_card == nullptr) {
        return;
    }
    // In a 400x300 window the limit is 352x252, so a card asking for 500x100 becomes 352x100 and
    // lands at (24, 100). A card whose height depends on its width is measured again at the
    // narrowed width.
    const QSize limit = size() - QSize(48, 48);
    QSize s = _card->sizeHint().boundedTo(limit);
    if (_card->hasHeightForWidth()) {
        s.setHeight(std::min(_card->heightForWidth(s.width()), limit.height()));
    }
    _card->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void VeltoOverlay::finish(std::optional<QVariant> result) {
    if (_closing) {
        return;
    }
    // Set before complete, because a slot on finished() may call finish again.
    _closing = true;
    complete(std::move(result));
    // While the exit animation runs, clicks already pass through to the page below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    exitAnimation();
}

void VeltoOverlay::done() {
    hide();
    if (_previousFocus) {
        _previousFocus->setFocus(Qt::PopupFocusReason);
    }
    deleteLater();
}

void VeltoOverlay::complete(std::optional<QVariant> result) {
    if (_state->done) {
        return;
    }
    _state->done = true;
    _state->value = std::move(result);
    emit finished();
    // The exchange empties the slot so the coroutine is resumed only once. The call is queued on
    // qApp, not on this overlay, which may be deleted before it runs.
    if (auto waiter = std::exchange(_state->waiter, {})) {
        // Resume from the event loop, after the event that closed the overlay is handled.
        QMetaObject::invokeMethod(
            qApp, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<std::optional<QVariant>> VeltoOverlay::result() {
    // The overlay may be gone by the time the result arrives. The awaiter is a named local:
    // g++ 12 may destroy a temporary inside a co_await expression twice.
    Awaiter awaiter{_state};
    std::optional<QVariant> value = co_await awaiter;
    co_return value;
}

QList<VeltoOverlay*> VeltoOverlay::openOverlays(const QWidget* window) {
    QList<VeltoOverlay*> out;
    if (window == nullptr) {
        return out;
    }
    for (VeltoOverlay* o :
         window->findChildren<VeltoOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!o->isFinished()) {
            out.append(o);
        }
    }
    return out;
}

void VeltoOverlay::dismissAll(const QWidget* window) {
    const auto open = openOverlays(window);
    // raise() puts a widget last among its siblings, so walking backwards closes the topmost
    // overlay first.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        (*it)->dismiss();
    }
}

void VeltoOverlay::paintEvent(QPaintEvent*) {
    if (_barrier.alpha() == 0) {
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), _barrier);
}

void VeltoOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses the card ignores also arrive here, hence the geometry test.
    if (_card == nullptr || !_card->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
    event->accept();
}

void VeltoOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    event->accept();  // keys never reach the page behind a modal overlay
}

bool VeltoOverlay::event(QEvent* event) {
    // The card asked for another size (its content changed): place it again.
    if (event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::event(event);
}

bool VeltoOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        // Resized first, since placeCard measures the overlay's own size.
        setGeometry(_window->rect());
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

VeltoOverlayDepth& VeltoOverlayDepth::instance() {
    static VeltoOverlayDepth depth;
    return depth;
}

void VeltoOverlayDepth::setValue(int value) {
    if (value == _value) {
        return;
    }
    _value = value;
    emit changed(value);
}
