// The pairing payload a hosting computer shows and a joining device reads: its exact compact
// text, the strict reading, and the QR code drawn from it, read back by ZXing and by zbarimg
// (another decoder, as a phone's camera app would be) to the very same text.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "vault_ui/sync/lan_pairing_payload.h"

using tessaro::ui::decodeQrCodes;
using tessaro::ui::LanPairingPayload;
using tessaro::ui::renderQrCode;

namespace {

const LanPairingPayload kPayload{
    "192.168.1.20", 52011, "123456",
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};

TEST(LanPairingPayload, EncodesTheSixMembersInOrderWithoutSpaces) {
    EXPECT_EQ(kPayload.encode(),
              "{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"192.168.1.20\",\"p\":52011,\"c\":\"123456\","
              "\"k\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\"}");
    EXPECT_EQ(LanPairingPayload::tryDecode(kPayload.encode()), kPayload);
    // Standard escaping for texts that need it.
    const LanPairingPayload odd{"host\"1", 1, "12\\34", "k"};
    EXPECT_EQ(LanPairingPayload::tryDecode(odd.encode()), odd);
}

TEST(LanPairingPayload, ReadsOnlyWellFormedPayloads) {
    const QString ok =
        "{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"h\",\"p\":%1,\"c\":\"c\",\"k\":\"k\"}";
    struct Case {
        QString text;
        bool accepted;
    };
    const QList<Case> cases = {
        {ok.arg("1"), true},
        {ok.arg("65535"), true},
        {ok.arg("0"), false},
        {ok.arg("65536"), false},
        {ok.arg("-1"), false},
        {ok.arg("\"52011\""), false},
        {ok.arg("52011.0"), false},
        {ok.arg("5e4"), false},
        {ok.arg("18446744073709551615"), false},
        {"not json", false},
        {"[1,2]", false},
        {"{\"t\":\"other\",\"v\":1,\"h\":\"h\",\"p\":1,\"c\":\"c\",\"k\":\"k\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":2,\"h\":\"h\",\"p\":1,\"c\":\"c\",\"k\":\"k\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1.0,\"h\":\"h\",\"p\":1,\"c\":\"c\",\"k\":\"k\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"\",\"p\":1,\"c\":\"c\",\"k\":\"k\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"h\",\"p\":1,\"c\":\"\",\"k\":\"k\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"h\",\"p\":1,\"c\":\"c\",\"k\":\"\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"h\",\"p\":1,\"c\":\"c\"}", false},
        {"{\"t\":\"tessaro-lan\",\"v\":1,\"h\":\"h\",\"p\":1,\"c\":\"c\",\"k\":\"k\",\"x\":[true]}",
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanPairingPayload::tryDecode(c.text).has_value(), c.accepted)
            << c.text.toStdString();
}

TEST(LanPairingQr, DecodesBackToTheExactPayload) {
    const QImage code = renderQrCode(kPayload.encode(), 264);
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.pixelColor(0, 0), QColor(Qt::white).toRgb()) << "no margin drawn dark";
    // The image with the view's white margin around it, as it is shown.
    QImage shown(264 + 24, 264 + 24, QImage::Format_RGB32);
    shown.fill(Qt::white);
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            shown.setPixel(x + 12, y + 12, code.pixel(x, y));
    EXPECT_EQ(decodeQrCodes(shown), QStringList{kPayload.encode()});

    QTemporaryDir dir;
    const QString png = dir.filePath("pairing.png");
    ASSERT_TRUE(shown.save(png, "PNG"));
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (Debian zbar-tools) is needed";
    QProcess p;
    p.start(zbarimg, {"--quiet", "--raw", png});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), kPayload.encode());

    // Error correction L: the same number of modules as qrencode's code at level L.
    QProcess q;
    q.start("qrencode", {"-l", "L", "-m", "0", "-t", "ASCII", kPayload.encode()});
    ASSERT_TRUE(q.waitForFinished(10000));
    const QString ascii = QString::fromUtf8(q.readAllStandardOutput());
    EXPECT_EQ(tessaro::ui::qrCodeModules(kPayload.encode()), ascii.split('\n').first().size() / 2);
}

TEST(LanPairingQr, ImagesWithoutAPairingCodeGiveNoPayload) {
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(decodeQrCodes(blank).isEmpty());
    // Another kind of QR code decodes, but is no payload.
    const QStringList other = decodeQrCodes(
        renderQrCode("otpauth://totp/x?secret=JBSWY3DP", 300).copy(-12, -12, 324, 324));
    ASSERT_EQ(other.size(), 1);
    EXPECT_FALSE(LanPairingPayload::tryDecode(other.first()));
}

}  // namespace
