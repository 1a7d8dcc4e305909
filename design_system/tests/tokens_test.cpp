/*
 * Pins the design tokens to their values and checks how widgets find them. The first tests compare
 * colours, text roles, fonts, insets, gradients and tones with written-out numbers, so a
 * deliberate change of a token has to be made here too. The environment tests then install themes
 * on windows and subtrees and look values up from child widgets, including the fallbacks and the
 * events that a switch sends.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <vector>

#include "design_system/tests/widget_test_support.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/tokens/velto_layout_tokens.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/tokens/velto_tones.h"

namespace {

TEST(ColorScheme, HasThirtyThreeTokensInOrderWithTheirValues) {
    const auto& names = VeltoColorScheme::tokenNames();
    EXPECT_EQ(names.size(), 33u);
    EXPECT_STREQ(names.front(), "background");
    EXPECT_STREQ(names.back(), "windowBackground");
    struct Case {
        const char* name;
        quint32 light;
        quint32 dark;
    };
    // The translucent tokens and a few opaque ones, as ARGB.
    const Case cases[] = {
        {"background", 0xFFF2F2F7, 0xFF000000},
        {"fill", 0x1F767680, 0x3D767680},
        {"selection", 0x1F007AFF, 0x3D0A84FF},
        {"hairline", 0xB3E5E5EA, 0xB338383A},
        {"glassHighlight", 0x66FFFFFF, 0x14FFFFFF},
        {"accentSoft", 0x1F007AFF, 0x380A84FF},
        {"ink", 0xFF0F172A, 0xFF020617},
        {"dangerSoft", 0x1AFF3B30, 0x29FF453A},
        {"warningSoft", 0x1FFF9500, 0x29FF9F0A},
        {"successSoft", 0x1A34C759, 0x2930D158},
        {"sidebarHover", 0xFFE5E5EA, 0xFF232325},
        {"windowBackground", 0xFFF2F2F7, 0xFF161618},
        {"textTertiary", 0xFFAEAEB2, 0xFF636366},
        {"accentHover", 0xFF0062CC, 0xFF409CFF},
    };
    // The names and both lists of colours share one order, so an index found by name serves for
    // either scheme.
    const auto light = VeltoColorScheme::light().tokens();
    const auto dark = VeltoColorScheme::dark().tokens();
    for (const Case& c : cases) {
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const char* n) { return std::string(n) == c.name; });
        // Stops the test on an unknown name, since end() would give an index past the last colour.
        ASSERT_NE(it, names.end()) << c.name;
        const auto index = std::size_t(it - names.begin());
        // rgba() includes the alpha byte, so translucency is checked too: 0x1F is 31 of 255, about
        // 12 percent.
        EXPECT_EQ(light[index].rgba(), c.light) << c.name;
        EXPECT_EQ(dark[index].rgba(), c.dark) << c.name;
    }
    EXPECT_TRUE(VeltoColorScheme::dark().isDark());
    EXPECT_FALSE(VeltoColorScheme::light().isDark());
}

TEST(TextRoles, MatchTheirTable) {
    const auto& c = VeltoColorScheme::light();
    struct Case {
        VeltoTextStyle style;
        qreal size;
        int weight;
        // Without a value the role sets no spacing at all, which is not the same as a spacing of
        // 0.
        std::optional<qreal> spacing;
        qreal height;
        QColor color;
    };
    const Case cases[] = {
        {VeltoText::largeTitle(c), 22, 600, -0.55, 1.22, c.textPrimary},
        {VeltoText::navTitle(c), 13, 600, -0.1, 1.3, c.textPrimary},
        {VeltoText::cardTitle(c), 15, 600, -0.2, 1.3, c.textPrimary},
        {VeltoText::rowTitle(c), 13, 400, -0.1, 1.35, c.textPrimary},
        {VeltoText::rowSubtitle(c), 12, 400, std::nullopt, 1.35, c.textSecondary},
        {VeltoText::section(c), 11, 500, std::nullopt, 1.3, c.textTertiary},
        {VeltoText::caption(c), 11, 400, std::nullopt, 1.4, c.textTertiary},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.style.size, k.size);
        EXPECT_EQ(k.style.weight, k.weight);
        EXPECT_EQ(k.style.letterSpacing, k.spacing);
        EXPECT_EQ(k.style.height, k.height);
        EXPECT_EQ(k.style.color, k.color);
        // The height is a factor of the size: 22 * 1.22 gives a line of 26.84.
        EXPECT_NEAR(k.style.lineHeight(), k.size * k.height, 1e-9);
    }
    EXPECT_EQ(VeltoFieldMetrics::labelStyle(c, true).color, c.accent);
    EXPECT_EQ(VeltoFieldMetrics::valueStyle(c, true).letterSpacing, 0.4);
    EXPECT_TRUE(VeltoFieldMetrics::valueStyle(c, true).mono);
    EXPECT_EQ(veltoFieldRadius(38), veltoFieldRadius(44));
}

TEST(Fonts, FamilyListsEndWithInstalledFamilies) {
    EXPECT_EQ(veltoSansFamilies().first(), "Inter");
    EXPECT_TRUE(veltoSansFamilies().contains("Noto Sans CJK SC"));
    EXPECT_TRUE(veltoMonoFamilies().contains("JetBrains Mono"));
    const QFont sans = VeltoText::rowTitle(VeltoColorScheme::light()).font();
    EXPECT_EQ(sans.families(), veltoSansFamilies());
    // QFont holds only the request, while QFontInfo describes the font really found, whose size
    // may be slightly off.
    EXPECT_NEAR(QFontInfo(sans).pixelSize(), 13, 1);
}

// Fonts are kept by what they are made of: each of these differs from the first in one part,
// asked for after it, and must come out with that part.
TEST(Fonts, EachPartOfAStyleReachesItsFont) {
    VeltoTextStyle base;
    base.size = 13;
    base.weight = 400;
    // Spacing 0.0 is listed beside the base, which has none, because the two must not share a
    // font. The last style differs only in colour and line height, which a QFont does not carry,
    // so its font has to match the base's.
    std::vector<VeltoTextStyle> styles = {base,
                                          base.withSize(12.5),
                                          base.withWeight(600),
                                          base.withLetterSpacing(0.5),
                                          base.withLetterSpacing(0.0),
                                          base.withMono(true),
                                          base.withColor(Qt::red).withHeight(1.5)};
    // The second round asks for the same fonts again, after all the others have been made, and so
    // also checks the ones already kept.
    for (int round = 0; round < 2; ++round) {
        for (const VeltoTextStyle& style : styles) {
            const QFont f = style.font();
            // Sizes are in pixels and QFont takes points: at 96 pixels and 72 points to the inch,
            // 13 becomes 9.75.
            EXPECT_DOUBLE_EQ(f.pointSizeF(), style.size * 0.75);
            EXPECT_EQ(f.weight(), veltoFontWeight(style.weight));
            EXPECT_EQ(f.families(), style.mono ? veltoMonoFamilies() : veltoSansFamilies());
            EXPECT_DOUBLE_EQ(f.letterSpacing(), style.letterSpacing.value_or(0));
            // Qt's default type is PercentageSpacing, so a style without spacing leaves it alone,
            // while an explicit 0.0 switches to AbsoluteSpacing.
            EXPECT_EQ(f.letterSpacingType(),
                      style.letterSpacing ? QFont::AbsoluteSpacing : QFont::PercentageSpacing);
            EXPECT_EQ(f.hintingPreference(), QFont::PreferNoHinting);
        }
    }
}

TEST(LayoutTokens, MobileSectionInsets) {
    // QMarginsF takes left, top, right, bottom: the first argument is the top inset, and the
    // bottom is 0 unless a second is given.
    EXPECT_EQ(VeltoInsets::mobileSection(12), QMarginsF(20, 12, 20, 0));
    EXPECT_EQ(VeltoInsets::mobileSection(12, 8), QMarginsF(20, 12, 20, 8));
}

TEST(LayoutTokens, WelcomeMeshReplacesAlpha) {
    const auto& dark = VeltoColorScheme::dark();
    const auto mesh = VeltoGradients::welcomeMesh(dark, VeltoBrightness::dark);
    ASSERT_EQ(mesh.size(), 2);
    EXPECT_EQ(mesh[0].center, QPointF(-0.7, -0.8));
    EXPECT_NEAR(mesh[0].color.alphaF(), 0.10, 0.005);
    // QColor::rgb ignores alpha, so this compares the hue alone, apart from the opacity checked
    // above it.
    EXPECT_EQ(mesh[0].color.rgb(), dark.accent.rgb());
    EXPECT_EQ(mesh[1].color.rgb(), QColor::fromRgba(0xFF7C3AED).rgb());
    const auto light =
        VeltoGradients::welcomeMesh(VeltoColorScheme::light(), VeltoBrightness::light);
    EXPECT_EQ(light[1].center, QPointF(0.7, 0.7));
    EXPECT_NEAR(light[1].color.alphaF(), 0.04, 0.005);
    // Radius is a fraction of the shorter side; the centre lives in alignment space.
    const QRadialGradient g = light[0].toGradient(QRectF(0, 0, 200, 100));
    // The shorter side of 200 by 100 is 100, so a fraction of 0.7 gives a radius of 70.
    EXPECT_NEAR(g.radius(), 0.7 * 100, 1e-9);
    // In alignment space -1 is the left edge, 0 the middle and 1 the right edge. The centre at
    // -0.6 lies at 100 - 60 = 40.
    EXPECT_NEAR(g.center().x(), 100 - 0.6 * 100, 1e-9);
}

TEST(Tones, StatZeroIsSecondaryAndSyncColours) {
    const auto& c = VeltoColorScheme::light();
    EXPECT_EQ(statToneColor(c, StatTone::danger, "0"), c.textSecondary);
    // Only the exact text "0" loses its tone. The value is compared as text, so "00" keeps the
    // danger colour although it is zero as a number.
    EXPECT_EQ(statToneColor(c, StatTone::danger, "00"), c.danger);
    EXPECT_EQ(syncStateColor(c, VeltoSyncState::localOnly), c.textTertiary);
    EXPECT_EQ(toastDotColor(c, ToastTone::info), c.accent);
    EXPECT_TRUE(hintToneColors(c, HintTone::neutral).bordered);
    EXPECT_FALSE(hintToneColors(c, HintTone::info).bordered);
}

TEST(Environment, FallsBackToLightAndEnglishWithoutAnInstalledTheme) {
    QWidget bare;
    // Comparing addresses shows that the lookup returns the shared light scheme itself, not an
    // equal copy.
    EXPECT_EQ(&velto(&bare), &VeltoColorScheme::light());
    EXPECT_EQ(veltoLanguage(&bare), VeltoLanguage::english);
    QWidget window;
    VeltoEnvironment::install(&window);  // installed, but carrying no theme
    QWidget child(&window);
    EXPECT_EQ(&velto(&child), &VeltoColorScheme::light());
}

TEST(Environment, DarkSubtreeInLightWindowAndLanguagePerWindow) {
    TestWindow light(VeltoTheme::light(), VeltoLanguage::chinese);
    auto* scanner = light.add(new QWidget);
    auto* inside = new QWidget(scanner);
    // This inner environment sets colours and nothing else, so language and clock have to be
    // looked up further out, in the window's.
    VeltoEnvironment::install(scanner)->setColors(VeltoColorScheme::dark());
    EXPECT_EQ(&velto(inside), &VeltoColorScheme::dark());
    EXPECT_EQ(&velto(light.window.get()), &VeltoColorScheme::light());
    // Values the subtree does not set come from the window.
    EXPECT_EQ(veltoLanguage(inside), VeltoLanguage::chinese);
    EXPECT_EQ(veltoText(inside, "Cancel", "取消"), QString("取消"));
    EXPECT_EQ(&veltoClock(inside), &light.clock);
    TestWindow english;
    EXPECT_EQ(veltoText(english.window.get(), "Cancel", "取消"), QString("Cancel"));
}

TEST(Environment, SwitchingThemeRepaintsAndRelayoutsOnLanguage) {
    TestWindow w;
    auto* child = w.add(new QWidget);
    w.show();
    QSignalSpy changed(w.env, &VeltoEnvironment::changed);
    w.env->setTheme(VeltoTheme::dark());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(&velto(child), &VeltoColorScheme::dark());
    // The switch also reaches the Qt palette, so code that draws with palette colours follows the
    // theme.
    EXPECT_EQ(child->palette().color(QPalette::Window), VeltoColorScheme::dark().background);

    // Counts the language events that reach a plain child widget, and passes each on so that
    // QWidget still handles it.
    struct Counter : QWidget {
        int languageChanges = 0;
        void changeEvent(QEvent* e) override {
            if (e->type() == QEvent::LanguageChange)
                ++languageChanges;
            QWidget::changeEvent(e);
        }
    };
    auto* counter = w.add(new Counter);
    w.env->setLanguage(VeltoLanguage::chinese);
    // At least one is enough: the test does not fix how often a widget hears of a single switch.
    EXPECT_GE(counter->languageChanges, 1);
    // Taken after the first switch, so that the check below sees only what the repeated call adds.
    const int before = counter->languageChanges;
    w.env->setLanguage(VeltoLanguage::chinese);  // no change, no event
    EXPECT_EQ(counter->languageChanges, before);
}

}  // namespace
