#include "vault_ui/utils/mobile_sheet.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"

namespace tessaro::ui {

namespace {

// Flutter-like modal barrier: black at 54 %.
const QColor kBarrier = QColor::fromRgba(0x8A000000);
constexpr int kSnapBackMs = 220;
// A pointer that has not moved for this long before it lifts has stopped.
constexpr qint64 kStoppedMs = 40;

int heightOf(const QWidget* w, int width) {
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

// The scroll area's viewport shows the panel through it.
class ClearScrollArea final : public QScrollArea {
public:
    ClearScrollArea() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(this);
        setWidgetResizable(true);
        QPalette clear = palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        setAutoFillBackground(false);
        viewport()->setPalette(clear);
        viewport()->setAutoFillBackground(false);
    }
};

}  // namespace

// ---- the panel

MobileSheet::MobileSheet(QWidget* content, const QString& title, QWidget* parent)
    : QWidget(parent), _content(content), _scroll(new ClearScrollArea) {
    setObjectName("mobileSheet");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, int(kHandleTop + kHandleHeight + kHandleBottom), 0, 0);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        auto* label = new VeltoLabel(title, [](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 15;
            s.weight = 600;
            s.letterSpacing = -0.25;
            s.height = 1.3;
            s.color = c.textPrimary;
            return s;
        });
        label->setObjectName("mobileSheetTitle");
        auto* box = new QWidget;
        auto* pad = new QVBoxLayout(box);
        pad->setContentsMargins(16, 8, 16, 12);
        pad->addWidget(label);
        _title = box;
        column->addWidget(box);
    }
    _content->setAutoFillBackground(false);
    _scroll->setWidget(_content);
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    setAccessibleName(title);
    // Content that grows or shrinks after the sheet opened (a history that loads) makes the
    // sheet ask for its new height, which its overlay then gives it.
    _content->installEventFilter(this);
}

bool MobileSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _content && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

int MobileSheet::naturalHeight(int width) const {
    int h = int(kHandleTop + kHandleHeight + kHandleBottom);
    if (_title)
        h += heightOf(_title, width);
    return h + heightOf(_content, width);
}

void MobileSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const qreal r = veltoTheme(this).bottomSheet.topRadius;
    // Rounded at the top only; the panel runs on past the window's bottom edge.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    p.fillPath(path, c.surfaceRaised);
    p.setPen(Qt::NoPen);
    p.setBrush(veltoWithAlpha(c.textTertiary, 0.45));
    p.drawRoundedRect(QRectF((width() - 36) / 2.0, kHandleTop, 36, kHandleHeight), 2.5, 2.5);
}

// ---- the overlay

MobileSheetOverlay::MobileSheetOverlay(QWidget* context, QWidget* content,
                                       MobileSheetOptions options)
    : VeltoOverlay(context, kBarrier), _options(std::move(options)) {
    _sheet = new MobileSheet(content, _options.title);
    setCard(_sheet);
    watchDrags(_sheet);
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            [this] { placeCard(); });
}

int MobileSheetOverlay::keyboardInset() const {
    if (_keyboardInsetSet >= 0)
        return std::min(_keyboardInsetSet, height());
    const QRectF keyboard = QGuiApplication::inputMethod()->keyboardRectangle();
    if (keyboard.isEmpty() || window() == nullptr)
        return 0;
    // The keyboard's rectangle is in the window's coordinates; what matters is how far it
    // reaches above this overlay's bottom edge.
    const int bottom = mapTo(window(), QPoint(0, height())).y();
    return std::clamp(bottom - int(std::floor(keyboard.top())), 0, height());
}

void MobileSheetOverlay::setKeyboardInset(int pixels) {
    _keyboardInsetSet = pixels;
    placeCard();
}

void MobileSheetOverlay::watchDrags(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>())
        w->installEventFilter(this);
}

void MobileSheetOverlay::placeCard() {
    if (_sheet == nullptr)
        return;
    // The panel rests on the keyboard when one is up, and its cap is a share of what is left.
    const int above = height() - keyboardInset();
    const int cap = int(above * _options.maxHeightFactor);
    const int h = std::min(_sheet->naturalHeight(width()), cap);
    _sheet->setGeometry(0, above - h + int(std::lround(_dragOffset)), width(), h);
}

bool MobileSheetOverlay::atTop() const {
    const QScrollBar* bar = _sheet->scrollArea()->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void MobileSheetOverlay::scrollContentBy(qreal by) {
    // A finger moving down pulls the content down: the scroll position goes back.
    QScrollBar* bar = _sheet->scrollArea()->verticalScrollBar();
    bar->setValue(bar->value() - int(std::lround(by)));
}

void MobileSheetOverlay::dragBy(qreal by) {
    if (_snapBack)
        _snapBack->stop();
    const qreal next = _dragOffset + by;
    if (next > 0) {
        _dragOffset = next;
    } else {
        // An upward drag that closed the gap goes on as an ordinary scroll.
        _dragOffset = 0;
        if (next < 0)
            scrollContentBy(next);
    }
    placeCard();
}

void MobileSheetOverlay::release(qreal downwardSpeed) {
    if (_dragOffset <= 0)
        return;
    if (_dragOffset > kCloseDistance || downwardSpeed > kCloseSpeed) {
        dismiss();
        return;
    }
    if (!VeltoMotion::enabled()) {
        _dragOffset = 0;
        placeCard();
        return;
    }
    const qreal start = _dragOffset;
    auto* snap = new QVariantAnimation(this);
    snap->setDuration(kSnapBackMs);
    snap->setStartValue(0.0);
    snap->setEndValue(1.0);
    const QEasingCurve curve(QEasingCurve::OutCubic);
    connect(snap, &QVariantAnimation::valueChanged, this, [this, start, curve](const QVariant& t) {
        _dragOffset = start * (1 - curve.valueForProgress(t.toReal()));
        placeCard();
    });
    _snapBack = snap;
    snap->start(QAbstractAnimation::DeleteWhenStopped);
}

qint64 MobileSheetOverlay::sinceLastMove(const QMouseEvent* event) const {
    // The times the window system stamped on the events, when it did: a busy event loop that
    // hands over several moves at once does not make them look faster.
    if (event->timestamp() != 0 && _lastStamp != 0 && event->timestamp() >= _lastStamp)
        return qint64(event->timestamp() - _lastStamp);
    return _lastTime.elapsed();
}

bool MobileSheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inSheet = widget && _sheet && (widget == _sheet || _sheet->isAncestorOf(widget));
    if (!inSheet || isFinished() || _cancelling)
        return VeltoOverlay::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                watchDrags(child);
            break;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton)
                break;
            if (_snapBack)
                _snapBack->stop();
            // Controls that turn by a vertical drag (the date wheel) keep their drags.
            for (QWidget* w = widget; w && w != _sheet; w = w->parentWidget())
                if (w->property(kOwnsVerticalDrag).toBool())
                    return VeltoOverlay::eventFilter(watched, event);
            _pressAt = e->globalPosition();
            _lastAt = *_pressAt;
            _lastTime.start();
            _lastStamp = e->timestamp();
            _speed = 0;
            _dragging = false;
            break;  // the control under the pointer gets its press
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!_pressAt || !(e->buttons() & Qt::LeftButton))
                break;
            const QPointF at = e->globalPosition();
            if (!_dragging) {
                if (std::abs(at.y() - _pressAt->y()) < QApplication::startDragDistance())
                    return true;
                _dragging = true;
                // The pressed control lets go without a tap (a release outside it).
                QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-10000, -10000),
                                   QPointF(-10000, -10000), Qt::LeftButton, Qt::NoButton,
                                   Qt::NoModifier);
                _cancelling = true;
                QCoreApplication::sendEvent(widget, &cancel);
                _cancelling = false;
            }
            const qreal step = at.y() - _lastAt.y();
            const qreal ms = std::max<qint64>(1, sinceLastMove(e));
            _lastTime.restart();
            _lastStamp = e->timestamp();
            _speed = step * 1000.0 / ms;
            _lastAt = at;
            if (_dragOffset > 0 || (step > 0 && atTop()))
                dragBy(step);
            else
                scrollContentBy(step);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !_pressAt)
                break;
            const bool dragged = _dragging;
            _pressAt.reset();
            _dragging = false;
            if (!dragged)
                break;  // a tap
            // A finger that stopped before it lifted throws nothing: the speed of its last move
            // is not the speed it lifted at.
            if (sinceLastMove(e) > kStoppedMs)
                _speed = 0;
            release(_speed);
            return true;
        }
        default:
            break;
    }
    return VeltoOverlay::eventFilter(watched, event);
}

MobileSheetOverlay* openMobileSheet(QWidget* context, QWidget* content,
                                    MobileSheetOptions options) {
    return new MobileSheetOverlay(context, content, std::move(options));
}

}  // namespace tessaro::ui
