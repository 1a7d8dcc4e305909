/*
 * Paints a rounded-rectangle shadow by blurring a white mask and tinting it with the shadow's
 * colour. The blurred masks sit in a static cache shared by all calls, while the tint is applied
 * anew each time. A shadow without blur skips the mask and is drawn directly as a filled shape.
 */
#include "design_system/utils/velto_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

// Three box-blur passes approximate a gaussian of the given sigma (on the alpha channel).
void blurAlpha(QImage& image, qreal sigma) {
    if (sigma <= 0.1) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    // For example, sigma 10 gives radius 9, so each output pixel averages a window of 2 * 9 + 1 =
    // 19 pixels.
    const int radius = std::max(1, int(std::lround(sigma * 0.9)));
    std::vector<int> alpha(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = qAlpha(line[x]);
    }
    std::vector<int> tmp(alpha.size());
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> int& {
                return horizontal ? alpha[std::size_t(o) * w + i] : alpha[std::size_t(i) * w + o];
            };
            auto out = [&](int i) -> int& {
                return horizontal ? tmp[std::size_t(o) * w + i] : tmp[std::size_t(i) * w + o];
            };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, inner - 1));
            for (int i = 0; i < inner; ++i) {
                out(i) = sum / (2 * radius + 1);
                // Slides the window by one pixel: one value enters, one leaves, so the cost per
                // pixel doesn't grow with the radius. The clamping must match that of the initial
                // sum, or the running sum would drift from the real window at the edges.
                sum += at(std::min(i + radius + 1, inner - 1)) - at(std::max(i - radius, 0));
            }
        }
        alpha.swap(tmp);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = alpha[std::size_t(y) * w + x];
            // All four channels carry the alpha because a premultiplied format needs colour values
            // no greater than alpha.
            line[x] = qRgba(a, a, a, a);  // premultiplied white mask
        }
    }
}

}  // namespace

qreal veltoShadowExtent(const VeltoShadow& shadow) {
    // Gives one distance for all four sides, so the larger offset counts: blur 12, spread 2 and
    // offset (0, 4) give 18.
    return shadow.blur + shadow.spread +
           std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
}

void paintVeltoShadow(QPainter* painter, const QRectF& box, qreal radius,
                      const VeltoShadow& shadow) {
    if (shadow.color.alpha() == 0) {
        return;
    }
    const QRectF shape = box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread)
                             .translated(shadow.offset);
    // The corner grows with the spread but stops at half the shorter side: radius 8 with spread 2
    // on a shape 12 high gives 6, not 10.
    const qreal r = std::min(radius + shadow.spread, std::min(shape.width(), shape.height()) / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (shadow.blur <= 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(shadow.color);
        painter->drawRoundedRect(shape, r, r);
        painter->restore();
        return;
    }
    const qreal sigma = shadow.blur * 0.57735 + 0.5;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Three sigmas of room on each side let the blur fade out inside the mask.
    const int pad = int(std::ceil(sigma * 3));
    const QSize pixels(int(std::ceil((shape.width() + 2 * pad) * dpr)),
                       int(std::ceil((shape.height() + 2 * pad) * dpr)));
    static QCache<QString, QImage> cache(128);
    // The colour is left out of the key since the mask is white, so shadows differing only in
    // colour share an entry.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(r, 0, 'f', 2)
                            .arg(sigma, 0, 'f', 2)
                            .arg(dpr, 0, 'f', 2);
    QImage mask;
    if (QImage* hit = cache.object(key)) {
        mask = *hit;
    } else {
        mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(pad, pad, shape.width(), shape.height()), r, r);
        }
        blurAlpha(mask, sigma * dpr);
        // The cache owns the heap copy. Each entry has the default cost of 1, so the limit is 128
        // masks whatever their size.
        cache.insert(key, new QImage(mask));
    }
    QImage colored = mask;
    {
        QPainter p(&colored);
        // SourceIn replaces the white with the shadow colour scaled by the mask's alpha. Painting
        // detaches this copy, so the cached mask stays white.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(colored.rect(), shadow.color);
    }
    // Set only after tinting, so that the fill above works in raw pixels and drawImage below in
    // logical ones.
    colored.setDevicePixelRatio(dpr);
    painter->drawImage(QPointF(shape.left() - pad, shape.top() - pad), colored);
    painter->restore();
}
