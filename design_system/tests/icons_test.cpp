/*
 * Checks the icon set, the category tints, the favicon tiles and the brand mark through their
 * resources, painted pixels, chosen values and path bounds. Painting is tested on an in-memory
 * image, and the remaining tests compare results directly without showing a window.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"

namespace {

TEST(Icons, EveryValueHasAVendoredGlyph) {
    ASSERT_EQ(kVeltoIconCount, 83);
    for (int i = 0; i < kVeltoIconCount; ++i) {
        // The renderer is valid only if the resource exists and parses as SVG, so a missing or
        // broken glyph is reported by name.
        QSvgRenderer renderer(veltoIconResource(VeltoIcons(i)));
        EXPECT_TRUE(renderer.isValid()) << qPrintable(veltoIconResource(VeltoIcons(i)));
    }
    EXPECT_EQ(veltoIconName(VeltoIcons::all), "VeltoIcons.all");
    EXPECT_EQ(veltoIconName(VeltoIcons::dragHandle), "VeltoIcons.dragHandle");
    // Fixed positions catch an entry inserted or removed earlier in the list, which would shift
    // the numbers after it.
    EXPECT_EQ(int(VeltoIcons::trash), 42);
    EXPECT_EQ(int(VeltoIcons::dots), 73);
    EXPECT_TRUE(veltoIconResource(VeltoIcons::all).endsWith("outlined/grid_view.svg"));
    EXPECT_TRUE(veltoIconResource(VeltoIcons::starFill).endsWith("filled/star.svg"));
}

TEST(Icons, PaintsTheGlyphInTheGivenColour) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&image);
        paintVeltoIcon(&p, VeltoIcons::check, {16, 16}, 24, QColor(255, 0, 0));
    }
    int red = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor px = image.pixelColor(x, y);
            // Antialiased edges are partly transparent, so only nearly opaque pixels are judged;
            // the count below keeps a blank image from passing.
            if (px.alpha() > 200) {
                EXPECT_GT(px.red(), 200);
                EXPECT_LT(px.green(), 40);
                ++red;
            }
        }
    EXPECT_GT(red, 20);
}

TEST(CategoryIcon, ResolvesTintsByTheme) {
    const auto& light = VeltoColorScheme::light();
    const auto& dark = VeltoColorScheme::dark();
    const CategoryTint foo = resolveCategoryTint("foo", light);
    const CategoryTint login = resolveCategoryTint("login", light);
    EXPECT_EQ(foo.icon, VeltoIcons::login);
    EXPECT_EQ(foo.foreground, login.foreground);
    // The first byte is the alpha: 0x1F is 31 of 255, about 0.12.
    EXPECT_EQ(login.background.rgba(), 0x1F007AFFu);
    for (const char* neutral : {"password", "custom_item"}) {
        for (const VeltoColorScheme* c : {&light, &dark}) {
            const CategoryTint t = resolveCategoryTint(neutral, *c);
            EXPECT_EQ(t.background, c->fill) << neutral;
            EXPECT_EQ(t.foreground, c->textSecondary) << neutral;
        }
    }
    const CategoryTint darkLogin = resolveCategoryTint("login", dark);
    // In the dark scheme the tint is mixed 45 percent towards white, and the background reuses
    // that colour at an alpha of 0.18.
    const QColor expected = veltoLerp(QColor::fromRgba(0xFF007AFF), Qt::white, 0.45);
    EXPECT_EQ(darkLogin.foreground, expected);
    EXPECT_EQ(darkLogin.background.rgb(), expected.rgb());
    EXPECT_NEAR(darkLogin.background.alphaF(), 0.18, 0.005);
    EXPECT_EQ(resolveCategoryTint("api_token", light).icon, VeltoIcons::qr);
}

TEST(BrandFavicon, LetterRules) {
    struct Case {
        std::optional<QString> host;
        QString title;
        QString letter;
    };
    const Case cases[] = {
        {QString("www.github.com"), "", "G"},
        {std::nullopt, "", "?"},
        {std::nullopt, "https://www.example.org", "E"},
        {QString("x.com"), "github", "G"},
        {std::nullopt, "http://", "?"},
        {std::nullopt, QString::fromUtf8("招商银行"), QString::fromUtf8("招")},
        {std::nullopt, QString::fromUtf8("🇨🇳 flag"), QString::fromUtf8("🇨🇳")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(brandFaviconLetter(c.host, c.title), c.letter) << qPrintable(c.title);
    }
}

TEST(BrandFavicon, ColoursDependOnTheHostOnly) {
    // An empty host still counts as a host and gives index 0; only an absent one, as in the last
    // case, lets the title in.
    EXPECT_EQ(brandFaviconPairIndex(QString(""), "anything"), 0);
    EXPECT_EQ(brandFaviconPairIndex(QString("GitHub.com"), "A"),
              brandFaviconPairIndex(QString("github.com"), "B"));
    // hash("ab") = 97 * 31 + 98 = 3105; 3105 mod 8 = 1
    EXPECT_EQ(brandFaviconPairIndex(std::nullopt, "AB"), 1);
    EXPECT_EQ(brandFaviconPair(1).first.rgba(), 0xFF9D174Du);
}

TEST(BrandFavicon, UndecodableOrEmptyBytesShowTheLetterTile) {
    EXPECT_FALSE(BrandFavicon(QString("a.com"), "A", QByteArray()).showsImage());
    EXPECT_FALSE(BrandFavicon(QString("a.com"), "A", QByteArray("not an image")).showsImage());
    // A real PNG is encoded in memory, so the positive case needs no file.
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    EXPECT_TRUE(BrandFavicon(QString("a.com"), "A", bytes).showsImage());
}

TEST(VeltoMark, PathOnTheThirtyTwoUnitGrid) {
    const QPainterPath path = veltoMarkPath(32);
    const QRectF bounds = path.boundingRect();
    // At a width of 32 one grid unit is one pixel. The margins are equal on opposite sides: 4 left
    // and right, 2.5 above and below.
    EXPECT_NEAR(bounds.left(), 4, 1e-6);
    EXPECT_NEAR(bounds.right(), 28, 1e-6);
    EXPECT_NEAR(bounds.top(), 2.5, 1e-6);
    EXPECT_NEAR(bounds.bottom(), 29.5, 1e-6);
    // The widget was never shown or laid out, so its size has to come from the constructor.
    EXPECT_EQ(VeltoMark().size(), QSize(56, 56));
}

}  // namespace
