// The icon-file codec on icon files made here, and on broken and random data.
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "app_core/services/favicons/ico_codec.h"
#include "app_core/services/favicons/tests/ico_fixtures.h"

using namespace tessaro;
using namespace tessaro::test_support;

namespace {

TEST(IcoCodecTest, TheLargestPngFrameIsTakenUnchanged) {
    const QByteArray big = pngOf(32, 32, Qt::blue);
    // The larger frame comes second, so taking the first entry would fail here.
    const QByteArray ico = icoOf({{16, 16, pngOf(16, 16)}, {32, 32, big}});
    const auto frame = extractIcoFrame(ico);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isPng);
    EXPECT_EQ(frame->bytes, big);
    EXPECT_EQ(icoToPng(ico), big);
}

TEST(IcoCodecTest, ZeroSizeMeans256AndWinsOverSmallerFrames) {
    const QByteArray huge = pngOf(256, 256);
    // A directory entry has one byte per side, so 256 is stored as 0. Read literally it would lose
    // to 48; read as 256 its area is 65,536 against 2,304.
    EXPECT_EQ(extractIcoFrame(icoOf({{48, 48, pngOf(48, 48)}, {256, 256, huge}}))->bytes, huge);
    // Equal areas: the earlier entry stays.
    const QByteArray first = pngOf(16, 16, Qt::green);
    EXPECT_EQ(extractIcoFrame(icoOf({{16, 16, first}, {16, 16, pngOf(16, 16)}}))->bytes, first);
}

TEST(IcoCodecTest, ABitmapFrameBecomesADecodableBmpOfHalfTheStoredHeight) {
    const QByteArray ico = icoOf({{16, 16, dibFrameOf(16, 16)}});
    const auto frame = extractIcoFrame(ico);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isPng);
    EXPECT_TRUE(frame->bytes.startsWith("BM"));
    const auto png = icoToPng(ico);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    // The frame stores double height for its mask, 32 here; without the halving the image would
    // not come out square.
    EXPECT_EQ(image.size(), QSize(16, 16));
}

TEST(IcoCodecTest, AShortBitmapHeaderIsNoFrameAndTheWholeFileGoesToTheDecoder) {
    // A 12-byte header is below the 40 that extractIcoFrame asks for. Whether the decoder manages
    // the file is left open.
    const QByteArray ico = icoOf({{16, 16, dibFrameOf(16, 16, 12)}});
    EXPECT_FALSE(extractIcoFrame(ico));
    EXPECT_NO_FATAL_FAILURE(icoToPng(ico));
}

TEST(IcoCodecTest, ImageSniffing) {
    // The icon case passes its length, as its zero bytes would end a plain literal at once. The
    // last case has the PNG signature but falls short of the 8-byte minimum.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {pngOf(2, 2), true},
        {QByteArray("\0\0\1\0\1\0\0\0", 8), true},
        {"GIF89a..", true},
        {"\xFF\xD8\xFF\xE0....", true},
        {"RIFF....WEBP", true},
        {"BM......", true},
        {"  \n<SVG xmlns='x'>", true},
        {"<?xml version='1.0'?>", true},
        {"<!doctype html><html>", false},
        {"\x89PNG", false},
    };
    for (const auto& [bytes, image] : cases)
        EXPECT_EQ(looksLikeImage(bytes), image) << bytes.toStdString();
}

TEST(IcoCodecTest, BrokenAndRandomFilesNeverCrashTheDecoder) {
    const QByteArray good =
        icoOf({{16, 16, dibFrameOf(16, 16)}, {32, 32, pngOf(32, 32)}, {8, 8, dibFrameOf(8, 8)}});
    // Cuts the file at each length, so the directory, the bitmap header and the pixel data all end
    // early at some point.
    for (qsizetype n = 0; n <= good.size(); ++n) {
        (void)extractIcoFrame(good.left(n));
        (void)icoToPng(good.left(n));
    }
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = i % 2 ? good : QByteArray(int(random->bounded(2, 600)), '\0');
        for (int k = 0; k < 1 + int(random->bounded(24)); ++k)
            bytes[random->bounded(bytes.size())] = char(random->generate());
        // Without an icon signature isIco turns the bytes away at once; forcing one lets every
        // third round get further.
        if (i % 3 == 0)
            bytes.replace(0, 4, QByteArray("\0\0\1\0", 4));
        (void)extractIcoFrame(bytes);
        (void)icoToPng(bytes);
        (void)looksLikeImage(bytes);
    }
    // Entries that point past the end, or claim huge sizes, are not usable.
    QByteArray lying = icoOf({{16, 16, pngOf(16, 16)}});
    // Bytes 14 to 17 hold the entry's size, now at least 0x7F0000FF. With a single entry there is
    // no other frame to fall back on.
    lying[6 + 8] = char(0xFF), lying[6 + 11] = char(0x7F);
    EXPECT_FALSE(extractIcoFrame(lying));
    lying = icoOf({{16, 16, pngOf(16, 16)}});
    // Here the offset, bytes 18 to 21, points past the end while the size stays true.
    lying[6 + 12] = char(0xFF), lying[6 + 15] = char(0xFF);
    EXPECT_FALSE(extractIcoFrame(lying));
}

}  // namespace
