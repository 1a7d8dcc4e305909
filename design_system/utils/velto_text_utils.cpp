/*
 * Helps text blocks avoid a short last line and colours passwords character by character. The
 * balancing only measures the block through layout() and leaves applying the width to the caller.
 * The password runs are built from grapheme clusters, so a character made of several code units
 * gets a single colour.
 */
#include "design_system/utils/velto_text_utils.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace {
bool isOrphan(qreal width, qreal lastLine) {
    // At width 300, a last line under 102 counts as an orphan.
    return lastLine < 0.34 * width;
}
}  // namespace

std::optional<qreal> veltoBalancedWidth(const VeltoTextBlock& block, qreal maxWidth) {
    if (!std::isfinite(maxWidth) || maxWidth <= 0) {
        return std::nullopt;
    }
    const auto full = block.layout(maxWidth);
    const int n = full.lineCount;
    if (n < 2 || !isOrphan(maxWidth, full.lastLineWidth)) {
        return std::nullopt;
    }
    // The search starts between an even share per line and the full width: for 300 and two lines,
    // 150 to 300, so 225 is tried first.
    qreal lo = maxWidth / n;
    qreal hi = maxWidth;
    std::optional<qreal> best;
    for (int i = 0; i < 14 && hi - lo > 1; ++i) {
        const qreal mid = (lo + hi) / 2;
        const auto m = block.layout(mid);
        // Extra lines mean too narrow, so the search moves wider; an orphan means too wide, so it
        // moves narrower. A width that passes is kept, and the search goes on for a wider one.
        if (m.lineCount > n) {
            lo = mid;
        } else if (isOrphan(mid, m.lastLineWidth)) {
            hi = mid;
        } else {
            best = mid;
            lo = mid;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // One pixel of margin, unless that reaches a width already seen to leave an orphan.
    const qreal fitted = *best + 1 < hi ? *best + 1 : *best;
    return std::clamp(fitted, 0.0, maxWidth);
}

QStringList veltoGraphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (finder.toNextBoundary() != -1) {
        const int end = finder.position();
        if (end > start) {
            out.append(text.mid(start, end - start));
        }
        start = end;
    }
    return out;
}

QColor coloredPasswordColor(const QString& character, const VeltoColorScheme& colors) {
    if (character.isEmpty()) {
        return colors.textPrimary;
    }
    const char16_t c = character.at(0).unicode();
    if (c >= u'0' && c <= u'9') {
        return colors.accent;
    }
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
        return colors.textPrimary;
    }
    return colors.danger;
}

QList<VeltoTextBlock::Run> coloredPasswordRuns(const QString& text,
                                               const VeltoColorScheme& colors) {
    QList<VeltoTextBlock::Run> runs;
    int pos = 0;
    for (const QString& g : veltoGraphemes(text)) {
        runs.append({pos, int(g.size()), coloredPasswordColor(g, colors), std::nullopt, {}});
        // Counts UTF-16 units, the unit of Run positions, so the runs join without gaps.
        pos += int(g.size());
    }
    return runs;
}
