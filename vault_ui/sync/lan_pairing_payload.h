#pragma once

// The text a hosting computer shows as a QR code and a joining device reads back: host address,
// port, pairing code and host key fingerprint in one compact JSON object,
//   {"t":"tessaro-lan","v":1,"h":"192.168.1.20","p":52011,"c":"123456","k":"ab12..."}
// with the members in that order and no spaces. Reading is strict about the six members (a port
// is a JSON integer 1..65535, the texts are not empty) and ignores any others.

#include <QImage>
#include <QString>
#include <optional>

namespace tessaro::ui {

struct LanPairingPayload {
    QString host;
    int port = 0;
    QString code;
    QString fingerprint;

    QString encode() const;
    static std::optional<LanPairingPayload> tryDecode(const QString& text);
    bool operator==(const LanPairingPayload&) const = default;
};

// The QR code of `text` (error correction L, the smallest version that holds it): black modules
// on white, `size` pixels square with no margin of its own; null when it cannot be encoded.
QImage renderQrCode(const QString& text, int size);

// The modules on a side of that code (0 when it cannot be encoded).
int qrCodeModules(const QString& text);

// The texts of the QR codes found in an image, in the order the decoder found them.
QStringList decodeQrCodes(const QImage& image);

}  // namespace tessaro::ui
