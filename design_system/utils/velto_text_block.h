#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <array>
#include <memory>
#include <optional>

#include "design_system/tokens/velto_text.h"

class QPainter;

// A paragraph of plain text laid out with the design system's rules: a line height that is a
// multiple of the font size, a line limit with an ellipsis, optional wrapping, alignment and
// coloured runs (highlights, per-character password colours). The text is never interpreted as
// markup.
class VeltoTextBlock {
public:
    struct Run {
        int start = 0;
        int length = 0;
        QColor color;
        std::optional<int> weight;
        QColor background;  // transparent: none
        bool operator==(const Run&) const = default;
    };

    VeltoTextBlock() = default;
    VeltoTextBlock(QString text, VeltoTextStyle style);

    void setText(const QString& text);
    void setStyle(const VeltoTextStyle& style);
    void setMaxLines(std::optional<int> maxLines);  // none: as many as needed
    void setWrap(bool wrap);                        // false: one line, cut at the width
    void setElide(bool elide);                      // ellipsis when cut (else clipped)
    void setAlignment(Qt::Alignment alignment);     // horizontal part only
    void setRuns(QList<Run> runs);

    const QString& text() const { return _text; }
    const VeltoTextStyle& style() const { return _style; }
    const QList<Run>& runs() const { return _runs; }

    struct Metrics {
        int lineCount = 0;        // lines shown (after the line limit)
        qreal lastLineWidth = 0;  // natural width of the last shown line
        qreal maxLineWidth = 0;   // natural width of the widest shown line
        qreal height = 0;
        bool truncated = false;  // text was cut by the line limit or the width
    };

    // Lays the text out at `width` (infinite: no wrapping limit) and returns the result.
    Metrics layout(qreal width) const;
    // The natural (unwrapped) width of the whole text on one line.
    qreal naturalWidth() const;
    // Draws the text laid out at `width` with its top-left at `topLeft`.
    void draw(QPainter* painter, const QPointF& topLeft, qreal width) const;

private:
    struct Line {
        std::shared_ptr<QTextLayout> layout;  // layout owning the line
        int index = 0;
        qreal y = 0;  // top of the line box
    };
    struct Laid {
        qreal width = -1;
        Metrics metrics;
        QList<Line> lines;
        QList<std::shared_ptr<QTextLayout>> layouts;
    };
    const Laid& laidOut(qreal width) const;
    void dropLayouts();
    std::shared_ptr<QTextLayout> makeLayout(const QString& text, int runOffset, qreal width,
                                            bool wrap) const;

    QString _text;
    VeltoTextStyle _style;
    std::optional<int> _maxLines;
    bool _wrap = true;
    bool _elide = true;
    Qt::Alignment _alignment = Qt::AlignLeft;
    QList<Run> _runs;
    // The last few widths laid out: a label is measured at its natural width, asked its height
    // at the width it is given and painted there, on every layout pass.
    mutable std::array<Laid, 4> _cache;
    mutable size_t _nextSlot = 0;
    mutable qreal _naturalWidth = -1;  // not measured yet
};
