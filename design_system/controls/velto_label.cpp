#include "design_system/controls/velto_label.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_utils.h"

VeltoLabel::VeltoLabel(QString text, StyleFn style, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)) {
    setAccessibleName(_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    changed();
}

void VeltoLabel::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    setAccessibleName(text);
    changed();
}

void VeltoLabel::setStyleFn(StyleFn style) {
    _style = std::move(style);
    changed();
}
void VeltoLabel::setMaxLines(std::optional<int> maxLines) {
    _maxLines = maxLines;
    changed();
}
void VeltoLabel::setWrap(bool wrap) {
    _wrap = wrap;
    changed();
}
void VeltoLabel::setElide(bool elide) {
    _elide = elide;
    changed();
}
void VeltoLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    changed();
}
void VeltoLabel::setRunsFn(RunsFn runs) {
    _runs = std::move(runs);
    update();
}
void VeltoLabel::setBalanced(bool balanced) {
    _balanced = balanced;
    update();
}

void VeltoLabel::changed() {
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(_wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

VeltoTextStyle VeltoLabel::currentStyle() const {
    if (_style) {
        return _style(velto(this));
    }
    VeltoTextStyle s = veltoTheme(this).text.bodyMedium;
    return s;
}

VeltoTextBlock VeltoLabel::block() const {
    VeltoTextBlock b(_text, currentStyle());
    b.setMaxLines(_maxLines);
    b.setWrap(_wrap);
    b.setElide(_elide);
    b.setAlignment(_alignment);
    if (_runs) {
        b.setRuns(_runs(_text, velto(this)));
    }
    return b;
}

qreal VeltoLabel::layoutWidth() const {
    const qreal full = width();
    if (!_balanced || !_wrap) {
        return full;
    }
    return veltoBalancedWidth(block(), full).value_or(full);
}

qreal VeltoLabel::layoutOffset() const {
    const qreal free = width() - layoutWidth();
    if (free <= 0) {
        return 0;
    }
    if (_alignment & Qt::AlignHCenter) {
        return free / 2;
    }
    if (layoutDirection() == Qt::RightToLeft || (_alignment & Qt::AlignRight)) {
        return free;
    }
    return 0;
}

bool VeltoLabel::isTruncated() const {
    return block().layout(layoutWidth()).truncated;
}

QSize VeltoLabel::sizeHint() const {
    const VeltoTextBlock b = block();
    const qreal natural = b.naturalWidth();
    const qreal w = _wrap ? std::min<qreal>(natural, 480) : natural;
    return {int(std::ceil(w)), int(std::ceil(b.layout(std::max<qreal>(w, 1)).height))};
}

QSize VeltoLabel::minimumSizeHint() const {
    const VeltoTextBlock b = block();
    if (!_wrap && !_elide) {
        return sizeHint();
    }
    // Wrapping labels report their real height through heightForWidth; the minimum is one line.
    return {std::min(40, sizeHint().width()), int(std::ceil(b.style().lineHeight()))};
}

bool VeltoLabel::hasHeightForWidth() const {
    return _wrap;
}

int VeltoLabel::heightForWidth(int width) const {
    return int(std::ceil(block().layout(std::max(width, 1)).height));
}

void VeltoLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const VeltoTextBlock b = block();
    const qreal w = layoutWidth();
    const qreal h = b.layout(w).height;
    // Single-line labels sit in the vertical middle of a taller box.
    const qreal y = _wrap ? 0 : std::max<qreal>(0, (height() - h) / 2);
    b.draw(&p, QPointF(layoutOffset(), y), w);
}

void VeltoLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

VeltoBalancedText::VeltoBalancedText(QString text, StyleFn style, Qt::Alignment alignment,
                                     std::optional<int> maxLines, QWidget* parent)
    : VeltoLabel(std::move(text), std::move(style), parent) {
    setAlignment(alignment);
    setMaxLines(maxLines);
    setBalanced(true);
}
