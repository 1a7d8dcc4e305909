/*
 * Provides themed building blocks for pages: plain fills, cards, an empty state and pulsing
 * placeholders. The painting widgets read their colours from the scheme when they paint instead of
 * storing them, so a repaint is enough to pick up another theme. In the empty state one tween,
 * started by the first show, drives both opacity and position. A skeleton's pulse is started by
 * its show event and stopped by its hide event, and the line and tile placeholders are layouts of
 * such skeletons.
 */
#include "design_system/controls/containers.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"

// ---- VeltoSurface

VeltoSurface::VeltoSurface(ColorToken color, qreal radius, QWidget* parent)
    : QWidget(parent), _color(color), _radius(radius) {}

// _color is a pointer to a member of the scheme, not a colour: the default picks the surface field
// of whichever scheme applies now.
QColor VeltoSurface::currentColor() const {
    return velto(this).*_color;
}

void VeltoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentColor());
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

// ---- VeltoCard

VeltoCard::VeltoCard(QWidget* child, std::optional<QMargins> padding, bool compact, qreal radius,
                     std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent),
      _child(child),
      _padding(padding),
      _compact(compact),
      _radius(radius),
      _onTap(std::move(onTap)) {
    // Qt then paints no background of its own, so the corners outside the rounded fill show what
    // lies behind the card.
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(this->padding());
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
    if (isInteractive()) {
        veltoSetAccessibleRole(this, QAccessible::Button);
    }
    // Called here and not left to the base constructor, where neither this class's isInteractive()
    // nor _onTap would be in place yet.
    refreshInteractivity();
}

// An explicit padding wins over compact, even when its margins are zero.
QMargins VeltoCard::padding() const {
    if (_padding)
        return *_padding;
    const int inset = _compact ? 14 : 18;
    return {inset, inset, inset, inset};
}

QColor VeltoCard::currentBackground() const {
    const VeltoColorScheme& c = velto(this);
    // Pressed is tested before hovered, since a pressed card usually lies under the pointer too.
    // Without a callback the card stays at the plain surface colour.
    if (isInteractive() && isPressed())
        return c.surfaceMuted;
    if (isInteractive() && isHovered())
        return c.hover;
    return c.surface;
}

void VeltoCard::onTap() {
    if (_onTap) {
        // Runs a copy, because the callback may delete this card and with it _onTap while the
        // function is still executing.
        auto callback = _onTap;
        callback();
    }
}

void VeltoCard::setBordered(bool bordered) {
    if (_bordered == bordered)
        return;
    _bordered = bordered;
    update();
}

void VeltoCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(currentBackground());
    if (_bordered) {
        p.setPen(QPen(velto(this).border, 1));
        // The pen is centred on its path, so half a pixel of inset keeps the whole stroke inside:
        // on a card 100 px wide it covers 0 to 1 and 99 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
        return;
    }
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(rect(), _radius, _radius);
}

// ---- VeltoEmptyState

namespace {

class Disc : public QWidget {
public:
    explicit Disc(VeltoIcons icon) : _icon(icon) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        // The muted fill is the page background's own colour in the light set: a border
        // outlines the disc so that it shows on the page as well as on a card.
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surfaceMuted);
        // Runs from 0.5 to 55.5, so the 1 px outline ends exactly at the edges of the 56 px
        // widget.
        p.drawEllipse(QRectF(0.5, 0.5, 55, 55));
        paintVeltoIcon(&p, _icon, {28, 28}, 26, c.textSecondary);
    }

private:
    VeltoIcons _icon;
};

}  // namespace

VeltoEmptyState::VeltoEmptyState(VeltoIcons icon, QString title, std::optional<QString> message,
                                 VeltoButton* action, QWidget* parent)
    : QWidget(parent) {
    // The column is a plain child and this widget has no layout of its own: placeColumn() sets the
    // geometry by hand, which lets the entrance shift it without a layout moving it back.
    _column = new QWidget(this);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    column->addWidget(new Disc(icon), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    _title = new VeltoBalancedText(std::move(title), VeltoText::cardTitle, Qt::AlignHCenter);
    column->addWidget(_title);
    if (message) {
        column->addSpacing(4);
        column->addWidget(new VeltoBalancedText(
            *message,
            [](const VeltoColorScheme& c) {
                VeltoTextStyle s;
                s.size = 13;
                s.height = 1.5;
                s.color = c.textSecondary;
                return s;
            },
            Qt::AlignHCenter));
    }
    if (action != nullptr) {
        column->addSpacing(16);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    _fade = new QGraphicsOpacityEffect(_column);
    // The column takes ownership of the effect, so _fade is valid only as long as the column keeps
    // it.
    _column->setGraphicsEffect(_fade);
    _entrance = new VeltoTween(this, 0.0);
    connect(_entrance, &VeltoTween::valueChanged, this, [this](qreal v) {
        _fade->setOpacity(v);
        _fade->setEnabled(v < 1.0);  // no offscreen pass once fully shown
        placeColumn();
    });
    _fade->setOpacity(0.0);
}

void VeltoEmptyState::setTitle(const QString& title) {
    _title->setText(title);
}

qreal VeltoEmptyState::entranceProgress() const {
    return _entrance->value();
}

void VeltoEmptyState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The counter goes from 0 to 1 and stays there, so hiding and showing the widget again leaves
    // the entrance where it is.
    if (_entrances == 0) {
        ++_entrances;
        _entrance->animateTo(1.0, 320, QEasingCurve::OutCubic);
    }
}

void VeltoEmptyState::resizeEvent(QResizeEvent*) {
    placeColumn();
}

// Centres the column, at most 320 px wide, and adds the entrance offset. It runs on each resize
// and each tween step. In a widget 500 px wide the column is 320 px wide and starts at x = 90.
void VeltoEmptyState::placeColumn() {
    const int w = std::min(width(), 320);
    // Wrapped text gets taller as the column narrows, so the height is asked for this width where
    // the layout supports it.
    const int h = _column->layout()->hasHeightForWidth() ? _column->layout()->totalHeightForWidth(w)
                                                         : _column->sizeHint().height();
    const qreal t = _entrance->value();
    // With h = 200 the column starts 8 px low, is 4 px low at t = 0.5 and reaches its place at t =
    // 1.
    const int slide = int(std::lround(0.04 * h * (1.0 - t)));  // from 4 % of its height below
    _column->setGeometry((width() - w) / 2, (height() - h) / 2 + slide, w, h);
}

// ---- Skeletons

VeltoSkeleton::VeltoSkeleton(std::optional<qreal> width, qreal height, qreal radius,
                             QWidget* parent)
    : QWidget(parent), _width(width), _height(height), _radius(radius) {
    // Fractional sizes are rounded up, so 12.5 becomes 13 and the block is never cut short.
    setSizePolicy(_width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
    if (_width)
        setFixedWidth(int(std::ceil(*_width)));
    _pulse = new QVariantAnimation(this);
    // 0 -> 1 in 1,600 ms and back, endlessly.
    _pulse->setStartValue(0.0);
    // The value runs to 2 and currentColor() folds it back: 1.5 becomes 0.5, and 2 becomes 0, the
    // same as the start, so the loop has no jump.
    _pulse->setEndValue(2.0);
    _pulse->setDuration(3200);
    _pulse->setLoopCount(-1);
    connect(_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize VeltoSkeleton::sizeHint() const {
    return {int(std::ceil(_width.value_or(100))), int(std::ceil(_height))};
}

QColor VeltoSkeleton::currentColor() const {
    // A pulse that is not running counts as 0, which gives a steady surfaceMuted when motion is
    // disabled.
    const qreal v =
        _pulse->state() == QAbstractAnimation::Running ? _pulse->currentValue().toReal() : 0;
    const qreal t = v <= 1 ? v : 2 - v;
    const VeltoColorScheme& c = velto(this);
    return veltoLerp(c.surfaceMuted, c.border,
                     QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t));
}

void VeltoSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentColor());
    p.drawRoundedRect(rect(), _radius, _radius);
}

void VeltoSkeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (VeltoMotion::enabled())
        _pulse->start();
}

void VeltoSkeleton::hideEvent(QHideEvent* event) {
    // Stops the repaints while hidden; the next show starts the pulse from its beginning.
    _pulse->stop();
    QWidget::hideEvent(event);
}

std::optional<qreal> VeltoSkeletonLines::lineWidth(int index) {
    switch (index) {
        case 0:
        case 1:
            return std::nullopt;
        case 2:
            return 220;
        case 3:
            return 180;
        case 4:
            return 120;
        default:
            return 200;
    }
}

VeltoSkeletonLines::VeltoSkeletonLines(int lines, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < lines; ++i) {
        const auto width = lineWidth(i);
        // Full-width lines get no alignment, because an aligned item is held to its size hint,
        // here 100 px, instead of filling the row.
        column->addWidget(new VeltoSkeleton(width, 12, 6), 0,
                          width ? Qt::AlignLeft : Qt::Alignment());
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
// Gives 0 to 999, the microseconds within the current millisecond: enough to vary widths, but not
// a random source.
int microsecondComponent() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return int(std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000);
}
}  // namespace

VeltoSkeletonListTile::VeltoSkeletonListTile(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new VeltoSkeleton(32, 32, 8));
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    // Adds 0 to 59 px to 140: a component of 250 gives 250 % 60 = 10, so 150 px. The line below
    // ranges from 100 to 179 px. Both widths are fixed once the tile is built.
    column->addWidget(new VeltoSkeleton(140 + microsecondComponent() % 60, 13, 6));
    column->addWidget(new VeltoSkeleton(100 + microsecondComponent() % 80, 11, 6));
    row->addLayout(column);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
