#pragma once

// Windows icon files: pick the largest frame and turn it into something the image decoders
// read (a PNG frame as it is, a bitmap frame as a complete BMP file), and convert to PNG.
// Every offset is checked against the data: a hostile file yields none, never a crash.

#include <QByteArray>
#include <optional>

namespace tessaro {

struct IcoFrame {
    QByteArray bytes;
    bool isPng = false;
};

bool isIco(const QByteArray& bytes);
std::optional<IcoFrame> extractIcoFrame(const QByteArray& bytes);
// None unless `bytes` is an icon file that decodes.
std::optional<QByteArray> icoToPng(const QByteArray& bytes);
// The magic numbers of the image formats a site may serve as its icon (and SVG text).
bool looksLikeImage(const QByteArray& bytes);

}  // namespace tessaro
