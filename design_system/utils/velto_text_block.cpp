/*
 * Lays out and paints a paragraph in line boxes of fixed height, with an optional line limit and
 * ellipsis. Measuring and painting both go through laidOut(), so what is drawn at a width has the
 * metrics reported for that width. Its results are kept in a small ring of recent widths, which
 * the setters empty. The const methods write to that ring and to the stored natural width, so one
 * block must not be used from several threads at once, even for reading.
 */
#include "design_system/utils/velto_text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <cmath>
#include <limits>

namespace {
// Stands in for an infinite width, which a text line can't be given.
constexpr qreal kUnbounded = 1e7;
}

VeltoTextBlock::VeltoTextBlock(QString text, VeltoTextStyle style)
    : _text(std::move(text)), _style(style) {}

// Every setter must end here: the cached layouts hold the text, font and formats they were built
// from, and would otherwise go on being shown. A natural width of -1 means not measured.
void VeltoTextBlock::dropLayouts() {
    _cache = {};
    _nextSlot = 0;
    _naturalWidth = -1;
}

void VeltoTextBlock::setText(const QString& text) {
    _text = text;
    dropLayouts();
}
void VeltoTextBlock::setStyle(const VeltoTextStyle& style) {
    _style = style;
    dropLayouts();
}
void VeltoTextBlock::setMaxLines(std::optional<int> maxLines) {
    _maxLines = maxLines;
    dropLayouts();
}
void VeltoTextBlock::setWrap(bool wrap) {
    _wrap = wrap;
    dropLayouts();
}
void VeltoTextBlock::setElide(bool elide) {
    _elide = elide;
    dropLayouts();
}
void VeltoTextBlock::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment & Qt::AlignHorizontal_Mask;
    dropLayouts();
}
void VeltoTextBlock::setRuns(QList<Run> runs) {
    _runs = std::move(runs);
    dropLayouts();
}

std::shared_ptr<QTextLayout> VeltoTextBlock::makeLayout(const QString& text, int runOffset,
                                                        qreal width, bool wrap) const {
    // Hard line breaks: QTextLayout breaks only at the Unicode line separator (same length, so
    // run offsets still hold); a one-line layout shows them as spaces.
    QString laidText = text;
    laidText.replace(QLatin1Char('\n'), wrap ? QChar(QChar::LineSeparator) : QChar(u' '));
    auto layout = std::make_shared<QTextLayout>(laidText, _style.font());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // The alignment is 0 when setAlignment() was given vertical flags only, as it masks those out.
    option.setAlignment(_alignment == 0 ? Qt::AlignLeft : _alignment);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const Run& run : _runs) {
        // Moves the run from positions in the whole text to positions in `text` and clips it. With
        // runOffset 10, a run at 8 of length 5 becomes 0 to 3; a run that ends before the offset
        // is skipped.
        const int start = std::max(run.start - runOffset, 0);
        const int end = std::min(run.start + run.length - runOffset, int(text.size()));
        if (end <= start) {
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        if (run.color.isValid()) {
            range.format.setForeground(run.color);
        }
        if (run.weight) {
            range.format.setFontWeight(veltoFontWeight(*run.weight));
        }
        if (run.background.isValid() && run.background.alpha() > 0) {
            range.format.setBackground(run.background);
        }
        formats.append(range);
    }
    layout->setFormats(formats);
    Q_UNUSED(width);
    return layout;
}

const VeltoTextBlock::Laid& VeltoTextBlock::laidOut(qreal width) const {
    // NaN is caught here too; it would never equal a cached width and so would be laid out again
    // on each call.
    if (!std::isfinite(width) || width > kUnbounded) {
        width = kUnbounded;
    }
    width = std::max<qreal>(width, 1);
    for (const Laid& laid : _cache) {
        // Empty slots have width -1 and can't match, because the width is at least 1 by now.
        if (laid.width == width) {
            return laid;
        }
    }
    Laid laid;
    laid.width = width;
    const qreal lineHeight = _style.lineHeight();
    QFontMetricsF fm(_style.font());
    const qreal glyphHeight = fm.ascent() + fm.descent();
    // With a line height of 20 and a glyph height of 16 the shift is 2. It is negative when the
    // line height is the smaller one, and neighbouring lines then move closer than the font's own
    // spacing.
    const qreal shift = (lineHeight - glyphHeight) / 2;  // half the leading above each line
    // A line whose characters come partly from a fallback face (Chinese in a Latin face, or the
    // reverse) has that face's taller ascent; its baseline stays where the style's own face puts
    // it, so that the fixed line box keeps the descenders and every line of the block, whatever
    // its script, sits on the same baseline.
    const qreal ascent = fm.ascent();
    const auto baselineOffset = [ascent](const QTextLine& line) { return ascent - line.ascent(); };

    auto main = makeLayout(_text, 0, width, _wrap);
    laid.layouts.append(main);
    main->beginLayout();
    qreal y = 0;
    int shown = 0;
    bool more = false;
    // Without wrapping the limit is one line, whatever _maxLines says.
    const int limit = _wrap ? _maxLines.value_or(std::numeric_limits<int>::max()) : 1;
    while (true) {
        QTextLine line = main->createLine();
        if (!line.isValid()) {
            break;
        }
        // A line beyond the limit is created just to learn that text is left over; it is neither
        // placed nor recorded.
        if (shown == limit) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        // If the style's ascent is 12 and this line's is 14, the line is placed 2 higher, which
        // leaves the baseline at y + shift + 12. y itself stays the top of the line box.
        line.setPosition(QPointF(0, y + shift + baselineOffset(line)));
        laid.lines.append({main, line.lineNumber(), y});
        y += lineHeight;
        ++shown;
    }
    main->endLayout();

    if (!laid.lines.isEmpty()) {
        QTextLine last = main->lineAt(laid.lines.last().index);
        // Text up to half a pixel too wide still counts as fitting, so rounding alone doesn't
        // bring up an ellipsis.
        const bool overflowWidth = !_wrap && last.naturalTextWidth() > width + 0.5;
        if (more || overflowWidth) {
            laid.metrics.truncated = true;
            if (_elide) {
                // Redo the last line alone with an ellipsis.
                const int start = last.textStart();
                QString elided;
                if (more) {
                    // Cut by the line limit: the line's own text, then the ellipsis.
                    QString lineText = _text.mid(start, last.textLength());
                    // Drops the space or line break at which the line was wrapped, so that the
                    // ellipsis follows the last word directly.
                    while (!lineText.isEmpty() && lineText.back().isSpace())
                        lineText.chop(1);
                    // The ellipsis is appended first because the line by itself usually fits and
                    // elidedText() would return it unchanged. If the two together are too wide, it
                    // shortens the text to make room.
                    elided = fm.elidedText(lineText + QChar(0x2026), Qt::ElideRight, width);
                } else {
                    QString rest = _text.mid(start);
                    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                    elided = fm.elidedText(rest, Qt::ElideRight, width);
                }
                // Passing `start` as the run offset keeps the colours on the same characters as in
                // the full text.
                auto tail = makeLayout(elided, start, width, false);
                laid.layouts.append(tail);
                tail->beginLayout();
                QTextLine tl = tail->createLine();
                tl.setLineWidth(width);
                tl.setPosition(QPointF(0, laid.lines.last().y + shift + baselineOffset(tl)));
                tail->endLayout();
                laid.lines.last() = {tail, 0, laid.lines.last().y};
            }
        }
    }
    // Runs after the ellipsis step, so the widths describe the lines as shown. The last pass of
    // the loop leaves lastLineWidth.
    for (const Line& l : laid.lines) {
        const QTextLine line = l.layout->lineAt(l.index);
        const qreal w = std::min(line.naturalTextWidth(), width);
        laid.metrics.maxLineWidth = std::max(laid.metrics.maxLineWidth, w);
        laid.metrics.lastLineWidth = w;
    }
    laid.metrics.lineCount = int(laid.lines.size());
    // Empty text keeps the height of one line but reports no lines. Text that shows no line, as
    // with a limit of 0, has no height.
    laid.metrics.height = laid.lines.isEmpty() ? (_text.isEmpty() ? lineHeight : 0) : y;
    if (_text.isEmpty()) {
        laid.metrics.height = lineHeight;
        laid.metrics.lineCount = 0;
    }
    Laid& slot = _cache[_nextSlot];
    _nextSlot = (_nextSlot + 1) % _cache.size();
    slot = std::move(laid);
    // The reference points into the ring: it holds until a setter is called or the fourth new
    // width after this one overwrites the slot.
    return slot;
}

VeltoTextBlock::Metrics VeltoTextBlock::layout(qreal width) const {
    return laidOut(width).metrics;
}

qreal VeltoTextBlock::naturalWidth() const {
    if (_naturalWidth >= 0) {
        return _naturalWidth;
    }
    QTextLayout layout(QString(_text).replace(QLatin1Char('\n'), QLatin1Char(' ')), _style.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Same metrics as in makeLayout(); otherwise measuring and laying out could disagree about the
    // same text.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal w = 0;
    if (line.isValid()) {
        line.setLineWidth(kUnbounded);
        w = line.naturalTextWidth();
    }
    layout.endLayout();
    // Rounded up, so 82.3 becomes 83 and the text isn't cut at the width it asked for.
    _naturalWidth = std::ceil(w);
    return _naturalWidth;
}

void VeltoTextBlock::draw(QPainter* painter, const QPointF& topLeft, qreal width) const {
    const Laid& laid = laidOut(width);
    painter->save();
    // Colours the text outside the runs; a run with its own colour overrides it.
    painter->setPen(_style.color);
    painter->setFont(_style.font());
    for (const Line& l : laid.lines) {
        const QTextLine line = l.layout->lineAt(l.index);
        // The line's position already includes its y, so each line gets the same origin.
        line.draw(painter, topLeft);
    }
    painter->restore();
}
