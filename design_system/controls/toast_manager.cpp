/*
 * Floats a short message pill over a window and removes it when its time is up. ToastManager
 * passes a request to the host of the context's top-level window; the host drops the current
 * toast, builds a new body, places it and starts a timer. Timer, action tap and newer toast all
 * end in dismiss(). The body measures itself in layoutFor(), which stores the message width that
 * painting uses, so layout has to come before the first paint.
 */
#include "design_system/controls/toast_manager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_decoration_layer.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

namespace {

constexpr qreal kMaxWidth = 400;
constexpr qreal kSideMargin = 24;
constexpr qreal kBottomMargin = 16;
// The property that marks a bar toasts keep above.
constexpr const char* kKeepAbove = "_veltoToastKeepAbove";
constexpr qreal kDot = 16;
constexpr qreal kGap = 10;
constexpr qreal kActionGap = 12;
constexpr qreal kRule = 1;
constexpr qreal kActionPadX = 12;
constexpr qreal kActionPadY = 4;

VeltoTextStyle messageStyle() {
    VeltoTextStyle s;
    s.size = 12.5;
    s.weight = 400;
    s.letterSpacing = -0.1;
    s.height = 1.35;
    s.color = Qt::white;
    return s;
}

// Measuring and painting both build their block here, so the wrapped lines that were measured are
// the lines drawn.
VeltoTextBlock messageBlock(const QString& text) {
    VeltoTextBlock b(text, messageStyle());
    b.setMaxLines(2);
    return b;
}

VeltoTextBlock actionBlock(const QString& label, const QColor& accent) {
    VeltoTextBlock b(label, messageStyle().withWeight(500).withColor(accent));
    b.setWrap(false);
    return b;
}

}  // namespace

void ToastManager::show(QWidget* context, const QString& message, ToastOptions options) {
    if (context == nullptr) {
        return;
    }
    // Going through window() lets widgets anywhere in one window share a single host, so their
    // toasts replace one another.
    ToastHost::of(context->window())->show(message, std::move(options));
}

ToastBody::ToastBody(QString message, ToastOptions options, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _options(std::move(options)) {
    // Later code dereferences actionLabel on the strength of this flag alone, so it must stay
    // false when the label is missing.
    _hasAction = _options.actionLabel.has_value() && static_cast<bool>(_options.onAction);
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_NoSystemBackground);
    veltoSetAccessibleRole(this, QAccessible::AlertMessage);
    setAccessibleName(_message);
    setObjectName(QStringLiteral("toast"));
    // Without tracking, Qt sends move events only while a button is held, and the hand cursor over
    // the action would not appear.
    if (_hasAction) {
        setMouseTracking(true);
    }
    // A widget's own painting is clipped to its rectangle, so shadows reaching past the pill go to
    // a separate layer. The dark theme uses stronger ones: alpha 0x80 (about 50%) against 0x1A
    // (about 10%) for the larger shadow.
    _shadow = new VeltoDecorationLayer(this, 40, [this](QPainter* p, const QRectF& box) {
        const bool dark = velto(this).isDark();
        const qreal r = box.height() / 2;
        if (dark) {
            paintVeltoShadow(p, box, r, {QColor::fromRgba(0x80000000), 24, {0, 8}, 0});
            paintVeltoShadow(p, box, r, {QColor::fromRgba(0x4D000000), 6, {0, 2}, 0});
        } else {
            paintVeltoShadow(p, box, r, {QColor::fromRgba(0x1A0F172A), 24, {0, 8}, 0});
            paintVeltoShadow(p, box, r, {QColor::fromRgba(0x0A0F172A), 6, {0, 2}, 0});
        }
    });
}

// Width of everything except the message. Without an action this is 14 + 16 + 10 + 16 = 56; with
// one it is 46 + 37 = 83 plus the label's natural width. The insets must match the positions used
// in paintEvent() and actionRect().
qreal ToastBody::fixedWidth() const {
    qreal w = 14 + kDot + kGap + (_hasAction ? 6 : 16);
    if (_hasAction) {
        w += kActionGap + kRule + 2 * kActionPadX +
             actionBlock(*_options.actionLabel, Qt::white).naturalWidth();
    }
    return w;
}

// Returns the natural width when the message fits, otherwise the widest wrapped line plus 1, so
// the pill hugs its text. With no action and a maximum of 400, 344 is available: a 300 wide
// message gives 300, and one wrapping to a widest line of 310 gives 311. The floor of 20 keeps the
// width positive in very narrow windows.
qreal ToastBody::messageWidthFor(qreal maxWidth) const {
    const qreal avail = std::max<qreal>(20, maxWidth - fixedWidth());
    const VeltoTextBlock b = messageBlock(_message);
    const qreal natural = b.naturalWidth();
    if (natural <= avail) {
        return natural;
    }
    return std::min(avail, b.layout(avail).maxLineWidth + 1);
}

// Stores _messageWidth as well as returning the size, so it must run again whenever the window
// width changes. A 360 wide window allows a pill of min(400, 312) = 312. Rounding up keeps
// fractional text sizes from being cut.
QSize ToastBody::layoutFor(int windowWidth) {
    const qreal maxWidth = std::min<qreal>(kMaxWidth, windowWidth - 2 * kSideMargin);
    _messageWidth = messageWidthFor(maxWidth);
    const qreal textHeight = messageBlock(_message).layout(_messageWidth).height;
    const qreal h = std::max(kDot, textHeight) + 20;
    return {int(std::ceil(fixedWidth() + _messageWidth)), int(std::ceil(h))};
}

// Measures for a 448 wide window, the narrowest that allows the full 400. The cast is there
// because layoutFor() stores the message width.
QSize ToastBody::sizeHint() const {
    return const_cast<ToastBody*>(this)->layoutFor(int(kMaxWidth + 2 * kSideMargin));
}

// Worked out from the widget's current size, so it is meaningful once the geometry is set.
// Painting, hit testing and the cursor all use it, which keeps the visible and the clickable area
// the same.
QRectF ToastBody::actionRect() const {
    if (!_hasAction) {
        return {};
    }
    const VeltoTextBlock b = actionBlock(*_options.actionLabel, Qt::white);
    const qreal w = b.naturalWidth() + 2 * kActionPadX;
    const qreal h = b.layout(1e6).height + 2 * kActionPadY;
    return QRectF(width() - 6 - w, (height() - h) / 2, w, h);
}

void ToastBody::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const QRectF box = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(c.ink);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    const qreal cy = box.center().y();
    const QRectF dot(14, cy - kDot / 2, kDot, kDot);
    p.setBrush(toastDotColor(c, _options.tone));
    p.drawEllipse(dot);
    paintVeltoIcon(&p, _options.icon, dot.center(), 10, Qt::white);

    const VeltoTextBlock msg = messageBlock(_message);
    const qreal th = msg.layout(_messageWidth).height;
    msg.draw(&p, {14 + kDot + kGap, cy - th / 2}, _messageWidth);

    if (_hasAction) {
        const QRectF action = actionRect();
        const qreal ruleX = action.left() - kRule;
        p.fillRect(QRectF(ruleX, cy - 8, kRule, 16), veltoWithAlpha(Qt::white, 0.2));
        // Depends on the press alone, so the highlight stays while the pointer drags off and goes
        // at release.
        if (_actionPressed) {
            p.setBrush(veltoWithAlpha(c.accent, 0.2));
            p.drawRoundedRect(action, action.height() / 2, action.height() / 2);
        }
        const VeltoTextBlock label = actionBlock(*_options.actionLabel, c.accent);
        const qreal lh = label.layout(1e6).height;
        label.draw(&p, {action.left() + kActionPadX, cy - lh / 2},
                   action.width() - 2 * kActionPadX);
    }
}

void ToastBody::mousePressEvent(QMouseEvent* event) {
    if (_hasAction && actionRect().contains(event->position())) {
        _actionPressed = true;
        update();
    }
    // Accepted outside the action too, so a click on the pill does not travel on to the window
    // behind it.
    event->accept();
}

void ToastBody::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the flag is cleared: a tap counts only if both press and release fall inside the
    // action.
    const bool hit = _actionPressed && actionRect().contains(event->position());
    _actionPressed = false;
    update();
    event->accept();
    if (hit) {
        emit actionTapped();
    }
}

void ToastBody::mouseMoveEvent(QMouseEvent* event) {
    setCursor(_hasAction && actionRect().contains(event->position()) ? Qt::PointingHandCursor
                                                                     : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// The window owns the host as its QObject parent, so the host goes away with it.
ToastHost::ToastHost(QWidget* window) : QObject(window), _window(window) {
    window->installEventFilter(this);
}

ToastHost* ToastHost::of(QWidget* window) {
    // The search stops at direct children, so a host belonging to a nested window is not taken for
    // this one's.
    if (auto* host = window->findChild<ToastHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        return host;
    }
    return new ToastHost(window);
}

void ToastHost::dismiss() {
    _timer.reset();
    if (_current) {
        _current->hide();
        // Deletion is deferred because dismiss() can run from the body's own mouse handler, by way
        // of actionTapped.
        _current->deleteLater();
        _current = nullptr;
    }
}

void ToastHost::show(const QString& message, ToastOptions options) {
    dismiss();  // a new toast replaces whatever is showing, at once
    if (!_window) {
        return;
    }
    auto* body = new ToastBody(message, options, _window);
    _current = body;
    if (body->hasAction()) {
        auto onAction = options.onAction;
        // This order also lets the action show a toast of its own; dismissing afterwards would
        // remove that new one.
        connect(body, &ToastBody::actionTapped, this, [this, onAction] {
            dismiss();  // the toast goes first, then the action runs
            onAction();
        });
    }
    // Sets the geometry and message width before the pill becomes visible.
    place();
    body->show();
    body->raise();
    // Closes by itself after its duration, even when it carries an action.
    QPointer<ToastBody> guard(body);
    _timer = veltoClock(_window).singleShot(options.durationMs, body, [this, guard] {
        // Acts only if this toast is still the current one, so a late timer cannot close its
        // successor.
        if (guard && guard == _current) {
            dismiss();
        }
    });
}

void ToastManager::keepAbove(QWidget* bar) {
    bar->setProperty(kKeepAbove, true);
}

void ToastHost::place() {
    if (!_current || !_window) {
        return;
    }
    // The bottom edge the toast floats above: the window's, or the top of a bottom bar shown.
    int bottom = _window->height();
    // The highest visible bar wins. With a window height of 800, a bar starting at 740 and a pill
    // 37 high, y is 740 - 16 - 37 = 687.
    for (const QWidget* w : _window->findChildren<QWidget*>()) {
        if (w->property(kKeepAbove).toBool() && w->isVisible())
            bottom = std::min(bottom, w->mapTo(_window.data(), QPoint(0, 0)).y());
    }
    const QSize s = _current->layoutFor(_window->width());
    const int x = (_window->width() - s.width()) / 2;
    const int y = bottom - int(kBottomMargin) - s.height();
    _current->setGeometry(x, y, s.width(), s.height());
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the window still handles it itself.
    return QObject::eventFilter(watched, event);
}
