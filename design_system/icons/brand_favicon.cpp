/*
 * Draws a site's tile: the decoded image cropped to a rounded square or, when nothing decodes, a
 * gradient with one letter. Decoding happens when bytes are set, and each paint then looks only at
 * whether the stored image is null. The fallback tile prefers the host for its colours but the
 * title for its letter, so retitling a site that has a host keeps its colours.
 */
#include "design_system/icons/brand_favicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <array>
#include <cmath>

#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_utils.h"

// The sum wraps as unsigned 32-bit, so long keys are harmless. "ab" gives 97 * 31 + 98 = 3105, and
// 3105 % 8 = 1. An empty key gives 0.
int brandFaviconPairIndex(const std::optional<QString>& host, const QString& title) {
    const QString key = (host ? *host : title).toLower();
    quint32 hash = 0;
    for (QChar c : key) {
        hash = hash * 31u + c.unicode();
    }
    return int(hash % 8u);
}

std::pair<QColor, QColor> brandFaviconPair(int index) {
    static const std::array<std::pair<quint32, quint32>, 8> pairs = {{
        {0xFF005BB8, 0xFF0A84FF},
        {0xFF9D174D, 0xFFF472B6},
        {0xFF065F46, 0xFF10B981},
        {0xFF7C2D12, 0xFFF97316},
        {0xFF581C87, 0xFFA78BFA},
        {0xFF0E7490, 0xFF22D3EE},
        {0xFF854D0E, 0xFFFBBF24},
        {0xFF831843, 0xFFEC4899},
    }};
    // The modulo keeps an out-of-range index inside the table: 9 picks entry 1, and -1, converted
    // to unsigned, picks entry 7.
    const auto& p = pairs[std::size_t(index) % pairs.size()];
    return {QColor::fromRgba(p.first), QColor::fromRgba(p.second)};
}

QString brandFaviconLetter(const std::optional<QString>& host, const QString& title) {
    QString source = !title.isEmpty() ? title : host.value_or(QStringLiteral("?"));
    static const QRegularExpression prefix(QStringLiteral("^(https?://)?(www\\.)?"));
    source.remove(prefix);
    const QStringList graphemes = veltoGraphemes(source);
    if (graphemes.isEmpty()) {
        return QStringLiteral("?");
    }
    return graphemes.first().toUpper();
}

BrandFavicon::BrandFavicon(std::optional<QString> host, QString title, QByteArray bytes, qreal size,
                           qreal radius, QWidget* parent)
    : QWidget(parent),
      _host(std::move(host)),
      _title(std::move(title)),
      _size(size),
      _radius(radius) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBytes(bytes);
}

void BrandFavicon::setBytes(const QByteArray& bytes) {
    QImage decoded;
    if (!bytes.isEmpty()) {
        decoded = QImage::fromData(bytes);
    }
    _image = decoded;  // empty or undecodable bytes: the letter tile
    update();
}

QSize BrandFavicon::sizeHint() const {
    const int e = int(std::ceil(_size));
    return {e, e};
}

void BrandFavicon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, _size, _size);
    QPainterPath clip;
    clip.addRoundedRect(r, _radius, _radius);
    if (!_image.isNull()) {
        p.setClipPath(clip);
        // Expanding fills the tile and centres the overflow: a 64x32 image in a 36 tile becomes
        // 72x36 at x = -18, and the clip cuts 18 from each side.
        const QSizeF scaled =
            QSizeF(_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(r.center().x() - scaled.width() / 2,
                            r.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
        p.drawImage(target, _image);
        return;
    }
    // Hairline shadow one pixel above the tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0x1A000000));
    p.drawRoundedRect(r.translated(0, -1), _radius, _radius);
    const auto [from, to] = brandFaviconPair(brandFaviconPairIndex(_host, _title));
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.setBrush(g);
    p.drawPath(clip);

    VeltoTextStyle style;
    style.size = 0.42 * _size;
    style.weight = 600;
    style.letterSpacing = -0.5;
    style.color = Qt::white;
    p.setFont(style.font());
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, brandFaviconLetter(_host, _title));
}
