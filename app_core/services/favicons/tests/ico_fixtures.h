#pragma once

// Icon files made here: PNG frames, and bitmap frames laid out as icon files store them
// (the image and its mask, with the height doubled).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

namespace tessaro::test_support {

inline QByteArray pngOf(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// A 32-bit device-independent bitmap as an icon frame.
inline QByteArray dibFrameOf(int w, int h, int headerSize = 40) {
    QByteArray f(headerSize, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(0, quint32(headerSize));
    if (headerSize >= 40) {
        put32(4, quint32(w));
        put32(8, quint32(2 * h));
        f[12] = 1;
        f[14] = 32;
    }
    for (int i = 0; i < w * h; ++i)
        f += QByteArray("\x20\x40\xC0\xFF", 4);
    f += QByteArray(qsizetype{(w + 31) / 32} * 4 * h, '\0');  // the mask
    return f;
}

struct IcoEntry {
    int width;  // 256 is written as 0
    int height;
    QByteArray frame;
};

inline QByteArray icoOf(const QList<IcoEntry>& entries) {
    QByteArray ico("\0\0\1\0", 4);
    auto put16 = [](QByteArray& b, quint16 v) { b += char(v & 0xFF), b += char(v >> 8); };
    auto put32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
    };
    put16(ico, quint16(entries.size()));
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (const auto& e : entries) {
        ico += char(e.width == 256 ? 0 : e.width);
        ico += char(e.height == 256 ? 0 : e.height);
        ico += QByteArray(2, '\0');
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, quint32(e.frame.size()));
        put32(ico, offset);
        offset += quint32(e.frame.size());
    }
    for (const auto& e : entries)
        ico += e.frame;
    return ico;
}

}  // namespace tessaro::test_support
