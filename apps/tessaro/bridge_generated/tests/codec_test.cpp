/*
 * Pins the byte layout that the bridge codec gives text, lists and byte arrays, then reads written
 * bytes back through the matching readers. Expected bytes are spelled out by hand where layout
 * matters, so a change made to writer and reader alike still shows up.
 */
#include "apps/tessaro/bridge_generated/codec.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BridgeCodec, QtTextIsWrittenAsUtf8ByteCount) {
    wire::Writer w;
    bridge::writeText(w, QString::fromUtf8("\xC3\xA9"));
    // "é" is one QChar but two UTF-8 bytes, so the little-endian 32-bit count is 2.
    EXPECT_EQ(w.toVector(), (Bytes{2, 0, 0, 0, 0xC3, 0xA9}));
}

TEST(BridgeCodec, UnpairedSurrogateBecomesReplacementCharacter) {
    QString s;
    s.append(QChar(u'a'));
    // A lone surrogate has no UTF-8 form and becomes U+FFFD (EF BF BD), giving a count of 1 + 3 =
    // 4.
    s.append(QChar(char16_t(0xD800)));
    wire::Writer w;
    bridge::writeText(w, s);
    EXPECT_EQ(w.toVector(), (Bytes{4, 0, 0, 0, 'a', 0xEF, 0xBF, 0xBD}));
}

TEST(BridgeCodec, ListsAndBytesRoundTrip) {
    wire::Writer w;
    bridge::writeList(w, QList<QString>{"一", "two"},
                      [&](const QString& s) { bridge::writeText(w, s); });
    // The explicit size keeps the leading zero byte, which would otherwise end the array at once.
    bridge::writeBytes(w, QByteArray("\x00\x01", 2));
    const auto bytes = w.toVector();
    wire::Reader r(bytes);
    EXPECT_EQ(bridge::readList(r, [&] { return bridge::readText(r); }),
              (QList<QString>{"一", "two"}));
    EXPECT_EQ(bridge::readBytes(r), QByteArray("\x00\x01", 2));
}

TEST(BridgeCodec, MalformedTextFailsTheDecoding) {
    // The count matches the two bytes present, so it is the content that fails: 0x28 cannot
    // continue the sequence that 0xC3 opens.
    const Bytes b{2, 0, 0, 0, 0xC3, 0x28};
    wire::Reader r(b);
    EXPECT_THROW(bridge::readText(r), wire::DecodeError);
}

}  // namespace
