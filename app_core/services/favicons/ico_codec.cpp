/*
 * Picks one frame out of a Windows icon file and returns it as PNG. extractIcoFrame walks the
 * directory after the 6-byte header, keeps the largest entry whose bytes lie inside the data, and
 * hands back either the PNG frame untouched or a BMP file built around the bitmap. icoToPng calls
 * it and sends whatever is not already PNG through Qt's image readers.
 */
#include "app_core/services/favicons/ico_codec.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace tessaro {

namespace {

// Reads little-endian without a bounds check: callers make sure that at + 3 lies inside the data.
quint32 u32(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}
quint16 u16(const QByteArray& b, qsizetype at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool startsWithPng(const QByteArray& b) {
    return b.startsWith(QByteArrayLiteral("\x89PNG"));
}

std::optional<QByteArray> decodeToPng(const QByteArray& data, const char* format) {
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
    // Keeps Qt to the named format, so the content cannot select another decoder.
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    // Icons are small: refuse what claims to be huge before it is decoded.
    if (size.isValid() && (size.width() > 4096 || size.height() > 4096))
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

}  // namespace

bool isIco(const QByteArray& b) {
    return b.size() > 5 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0;
}

std::optional<IcoFrame> extractIcoFrame(const QByteArray& b) {
    if (!isIco(b))
        return std::nullopt;
    const quint16 count = u16(b, 4);
    const qsizetype length = b.size();
    std::optional<qsizetype> best;
    qint64 bestArea = -1;
    quint32 bestSize = 0, bestOffset = 0;
    // Entry i ends at 22 + 16 * i, so a count larger than the file can hold stops the loop early.
    for (qsizetype i = 0; i < count && length >= 22 + 16 * i; ++i) {
        const qsizetype e = 6 + 16 * i;
        const int width = quint8(b[e]) == 0 ? 256 : quint8(b[e]);
        const int height = quint8(b[e + 1]) == 0 ? 256 : quint8(b[e + 1]);
        const quint32 size = u32(b, e + 8);
        const quint32 offset = u32(b, e + 12);
        // Eight bytes leave room for the PNG check and the header size read below. The sum is
        // taken in 64 bits: offset 0xFFFFFFFF plus size 8 would wrap to 7 in 32.
        if (size < 8 || quint64(offset) + size > quint64(length))
            continue;
        const qint64 area = qint64(width) * height;
        if (area > bestArea) {
            bestArea = area;
            best = i;
            bestSize = size;
            bestOffset = offset;
        }
    }
    if (!best)
        return std::nullopt;
    const QByteArray frame = b.mid(bestOffset, bestSize);
    if (startsWithPng(frame))
        return IcoFrame{frame, true};
    const quint32 headerSize = u32(frame, 0);
    // At least 40 bytes puts the fields read at 8, 14 and 32 inside the frame.
    if (headerSize < 40 || headerSize > quint32(frame.size()))
        return std::nullopt;
    QByteArray dib = frame;
    const qint32 height = qint32(u32(dib, 8));
    // The stored height counts the colour rows and the mask rows: 32 for a 16-pixel icon, where a
    // BMP reader needs 16.
    put32(dib, 8, quint32(height / 2));
    const quint16 bits = u16(dib, 14);
    quint64 colours = u32(dib, 32);
    // Zero means a full palette: 8 bits give 256 entries of 4 bytes, so with a 40-byte header the
    // pixels start at 14 + 40 + 1024 = 1078.
    if (colours == 0 && bits <= 8)
        colours = 1ull << bits;
    QByteArray bmp(14, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, quint32(dib.size() + 14));
    put32(bmp, 10,
          quint32(std::min<quint64>(14 + quint64(headerSize) + 4 * colours, 0xFFFFFFFFull)));
    bmp += dib;
    return IcoFrame{bmp, false};
}

std::optional<QByteArray> icoToPng(const QByteArray& bytes) {
    if (!isIco(bytes))
        return std::nullopt;
    const auto frame = extractIcoFrame(bytes);
    if (frame && frame->isPng)
        return frame->bytes;
    if (frame)
        return decodeToPng(frame->bytes, "BMP");
    return decodeToPng(bytes, "ICO");
}

bool looksLikeImage(const QByteArray& b) {
    if (b.size() < 8)
        return false;
    const auto at = [&](int i) { return quint8(b[i]); };
    if (at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47)
        return true;
    if (at(0) == 0 && at(1) == 0 && (at(2) == 1 || at(2) == 2))
        return true;
    if (at(0) == 0x47 && at(1) == 0x49 && at(2) == 0x46)
        return true;
    if (at(0) == 0xFF && at(1) == 0xD8)
        return true;
    if (at(0) == 0x52 && at(1) == 0x49 && at(2) == 0x46 && at(3) == 0x46)
        return true;
    if (at(0) == 0x42 && at(1) == 0x4D)
        return true;
    // Text may begin with blanks or use capitals, so its start is normalised before comparing.
    const QByteArray head =
        QByteArray(b.constData(), std::min<qsizetype>(64, b.size())).trimmed().toLower();
    return head.startsWith("<svg") || head.startsWith("<?xml");
}

}  // namespace tessaro
