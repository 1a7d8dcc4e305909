#include "vault_ui/editor/generator_popover.h"

#include <algorithm>

namespace tessaro::ui {

QPoint generatorCardPosition(const QRect& button, const QSize& overlay) {
    const int w = kGeneratorCardWidth;
    const int h = kGeneratorCardHeight;
    const int m = kGeneratorCardMargin;
    int left = button.x() + button.width() - w;
    if (left < m)
        left = m;
    if (left + w > overlay.width() - m)
        left = overlay.width() - w - m;
    int top = button.y() + button.height() + m;
    if (top + h > overlay.height() - m) {
        top = button.y() - h - m;
        if (top < m)
            top = std::max(overlay.height() - h - m, m);
    }
    return {left, top};
}

}  // namespace tessaro::ui
