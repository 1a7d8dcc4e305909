/*
 * Measures and paints plain text through a single cached VeltoTextBlock. The size hints,
 * heightForWidth() and painting all read it through cachedBlock(), which asks the style and runs
 * functions again on each call and rebuilds when their answers differ, so a new token set shows up
 * at the next measurement or paint. Setters that alter the layout go through changed(), which
 * drops the block and requests new geometry. Balanced text is laid out narrower than the contents
 * rect, and layoutOffset() then places it inside that rect.
 */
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

// Setting an equal text keeps the cached layouts and triggers no relayout.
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
    dropBlock();
    update();
}
void VeltoLabel::setBalanced(bool balanced) {
    _balanced = balanced;
    // The block itself does not depend on balancing, so only the remembered width is invalidated.
    _balancedFor = -1;
    update();
}

// The balanced width was measured on the old block and has to go with it. Real widths are never
// negative, so -1 matches none.
void VeltoLabel::dropBlock() {
    _block.reset();
    _balancedFor = -1;
}

void VeltoLabel::changed() {
    dropBlock();
    // Keeps the policy's height-for-width flag equal to what hasHeightForWidth() returns.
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

// The returned reference points into _block: dropBlock() or a later call that rebuilds invalidates
// what it referred to.
const VeltoTextBlock& VeltoLabel::cachedBlock() const {
    VeltoTextStyle style = currentStyle();
    QList<VeltoTextBlock::Run> runs;
    if (_runs) {
        runs = _runs(_text, velto(this));
    }
    if (_block && _block->style() == style && _block->runs() == runs) {
        return *_block;
    }
    VeltoTextBlock b(_text, style);
    b.setMaxLines(_maxLines);
    b.setWrap(_wrap);
    b.setElide(_elide);
    b.setAlignment(_alignment);
    b.setRuns(std::move(runs));
    _block = std::move(b);
    _balancedFor = -1;
    return *_block;
}

qreal VeltoLabel::layoutWidth() const {
    const qreal full = std::max(0, contentsRect().width());
    if (!_balanced || !_wrap) {
        return full;
    }
    // Fetched before the comparison because a rebuild resets _balancedFor, which forces the width
    // to be worked out again.
    const VeltoTextBlock& b = cachedBlock();
    if (_balancedFor != full) {
        _balancedWidth = veltoBalancedWidth(b, full).value_or(full);
        _balancedFor = full;
    }
    return _balancedWidth;
}

// With 300 px of contents and a balanced width of 240, 60 px are free: centred text shifts by 30,
// right-aligned or right-to-left text by 60, other text by 0. Centring is tested first, so it also
// wins in right-to-left layouts.
qreal VeltoLabel::layoutOffset() const {
    const qreal free = std::max(0, contentsRect().width()) - layoutWidth();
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
    const qreal w = layoutWidth();
    return cachedBlock().layout(w).truncated;
}

QSize VeltoLabel::sizeHint() const {
    const VeltoTextBlock& b = cachedBlock();
    const qreal natural = b.naturalWidth();
    // A natural width of 700 gives a wrapping label a 480 px hint with the height of the wrapped
    // lines; without wrapping the hint stays 700.
    const qreal w = _wrap ? std::min<qreal>(natural, 480) : natural;
    const QMargins m = contentsMargins();
    return {int(std::ceil(w)) + m.left() + m.right(),
            int(std::ceil(b.layout(std::max<qreal>(w, 1)).height)) + m.top() + m.bottom()};
}

QSize VeltoLabel::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // Text that can neither wrap nor elide has no way to shrink, so its full hint is the minimum.
    if (!_wrap && !_elide) {
        return hint;
    }
    // Wrapping labels report their real height through heightForWidth; the minimum is one line.
    const QMargins m = contentsMargins();
    return {std::min(40 + m.left() + m.right(), hint.width()),
            int(std::ceil(cachedBlock().style().lineHeight())) + m.top() + m.bottom()};
}

bool VeltoLabel::hasHeightForWidth() const {
    return _wrap;
}

int VeltoLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Stays at least 1 even when the margins use up the whole width.
    const int inner = std::max(width - m.left() - m.right(), 1);
    return int(std::ceil(cachedBlock().layout(inner).height)) + m.top() + m.bottom();
}

void VeltoLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal w = layoutWidth();
    const VeltoTextBlock& b = cachedBlock();
    const qreal h = b.layout(w).height;
    const QRect box = contentsRect();
    // Single-line labels sit in the vertical middle of a taller box.
    const qreal y = _wrap ? 0 : std::max<qreal>(0, (box.height() - h) / 2);
    b.draw(&p, QPointF(box.left() + layoutOffset(), box.top() + y), w);
}

void VeltoLabel::changeEvent(QEvent* event) {
    // Neither event has to change the style or runs that cachedBlock() compares, so the block is
    // dropped explicitly.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        dropBlock();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

// Balancing relies on wrapping, which is on by default; after setWrap(false) the text gets the
// full width again.
VeltoBalancedText::VeltoBalancedText(QString text, StyleFn style, Qt::Alignment alignment,
                                     std::optional<int> maxLines, QWidget* parent)
    : VeltoLabel(std::move(text), std::move(style), parent) {
    setAlignment(alignment);
    setMaxLines(maxLines);
    setBalanced(true);
}
