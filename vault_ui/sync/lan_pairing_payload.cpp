/*
 * Turns a pairing payload into compact JSON and back, and converts between text and QR images
 * through ZXing. Encoding does no checks, while decoding accepts nothing but a complete payload of
 * the expected type and version, so text from a clipboard or a picture can be tried directly.
 * Failures come back as empty values: no payload, a null image or an empty list.
 */
#include "vault_ui/sync/lan_pairing_payload.h"

#include <QPainter>

#include <nlohmann/json.hpp>

// Has to stand before the ZXing headers, which read it to make a result's text() a UTF-8
// std::string, as decodeQrCodes() expects.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

namespace tessaro::ui {

namespace {

constexpr const char* kType = "tessaro-lan";

// A missing member, one that is not a string and an empty string all count as absent, so the
// caller has a single case to refuse.
std::optional<QString> nonEmptyText(const nlohmann::json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

}  // namespace

QString LanPairingPayload::encode() const {
    // The ordered variant writes members in the order they are added; the default json type would
    // sort them by key.
    nlohmann::ordered_json j;
    j["t"] = kType;
    j["v"] = 1;
    j["h"] = host.toStdString();
    j["p"] = port;
    j["c"] = code.toStdString();
    j["k"] = fingerprint.toStdString();
    return QString::fromStdString(j.dump());
}

std::optional<LanPairingPayload> LanPairingPayload::tryDecode(const QString& text) {
    // The last argument turns parse exceptions off: malformed text gives a discarded value, tested
    // next.
    const nlohmann::json j = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto t = j.find("t");
    if (t == j.end() || !t->is_string() || t->get<std::string>() != kType)
        return std::nullopt;
    // The version and the port are integers as written: "1.0" or "1e0" is a decimal number.
    const auto v = j.find("v");
    if (v == j.end() || !v->is_number_integer() || v->get<int64_t>() != 1)
        return std::nullopt;
    const auto host = nonEmptyText(j, "h");
    if (!host)
        return std::nullopt;
    const auto p = j.find("p");
    if (p == j.end() || !p->is_number_integer())
        return std::nullopt;
    // A huge unsigned number is mapped to 0 before the signed conversion, which could otherwise
    // wrap. So 65535 passes, 70000 becomes 0 and is refused, and -1 stays -1 and is refused.
    const int64_t port =
        p->is_number_unsigned() && p->get<uint64_t>() > 65535 ? 0 : p->get<int64_t>();
    if (port <= 0 || port >= 65536)
        return std::nullopt;
    const auto code = nonEmptyText(j, "c");
    if (!code)
        return std::nullopt;
    const auto fingerprint = nonEmptyText(j, "k");
    if (!fingerprint)
        return std::nullopt;
    return LanPairingPayload{*host, static_cast<int>(port), *code, *fingerprint};
}

namespace {

// Asking for size 0 with no margin gives one cell per module, so the matrix width is the module
// count. Text that cannot be encoded gives an empty matrix of width 0.
ZXing::BitMatrix qrMatrix(const QString& text) {
    try {
        // Level L: the writer's scale 0..8 maps two steps to each of L, M, Q, H.
        return ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
            .setEncoding(ZXing::CharacterSet::UTF8)
            .setEccLevel(1)
            .setMargin(0)
            .encode(text.toStdString(), 0, 0);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

int qrCodeModules(const QString& text) {
    return qrMatrix(text).width();
}

QImage renderQrCode(const QString& text, int size) {
    const ZXing::BitMatrix matrix = qrMatrix(text);
    const int modules = matrix.width();
    if (modules <= 0 || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Whole pixels per module where they fit, so the code stays crisp; centred in the square.
    const qreal cell =
        size >= modules * 2 ? std::floor(qreal(size) / modules) : qreal(size) / modules;
    // With size 400 and 33 modules a cell is 12 pixels, the code 396, and the offset 2. With size
    // 50 the cell is about 1.52 and the offset 0.
    const qreal offset = (size - cell * modules) / 2;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (matrix.get(x, y))
                p.drawRect(QRectF(offset + x * cell, offset + y * cell, cell, cell));
    return image;
}

QStringList decodeQrCodes(const QImage& image) {
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setMaxNumberOfSymbols(8);
    // The view does not copy the pixels, so `gray` must outlive this call. The row stride is
    // passed because QImage pads rows to four bytes: a width of 101 takes 104.
    const auto results = ZXing::ReadBarcodes(
        ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                         static_cast<int>(gray.bytesPerLine())),
        hints);
    QStringList out;
    for (const auto& r : results)
        if (r.isValid())
            out << QString::fromStdString(r.text());
    return out;
}

}  // namespace tessaro::ui
