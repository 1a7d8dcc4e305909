#include <gtest/gtest.h>

#include "design_system/controls/velto_label.h"
#include "design_system/tests/widget_test_support.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "design_system/utils/velto_text_utils.h"

namespace {

VeltoTextStyle body() {
    return VeltoText::rowTitle(VeltoColorScheme::light());
}

TEST(TextBlock, LineHeightIsAMultipleOfTheSize) {
    VeltoTextBlock block("one\ntwo\nthree", body());
    const auto m = block.layout(400);
    EXPECT_EQ(m.lineCount, 3);
    EXPECT_NEAR(m.height, 3 * 13 * 1.35, 1e-6);
    EXPECT_FALSE(m.truncated);
}

TEST(TextBlock, LineLimitCutsWithAnEllipsis) {
    VeltoTextBlock block("1\n2\n3\n4\n5\n6\n7\n8", body());
    block.setMaxLines(6);
    const auto m = block.layout(400);
    EXPECT_EQ(m.lineCount, 6);
    EXPECT_TRUE(m.truncated);
    VeltoTextBlock single("a long line that cannot fit in forty pixels", body());
    single.setWrap(false);
    const auto s = single.layout(40);
    EXPECT_EQ(s.lineCount, 1);
    EXPECT_TRUE(s.truncated);
    EXPECT_LE(s.lastLineWidth, 40);
}

TEST(BalancedText, LeavesTextWithoutAnOrphanAlone) {
    VeltoTextBlock one("Short", body());
    EXPECT_FALSE(veltoBalancedWidth(one, 300).has_value());
    // Last line already wide: two full words on each line.
    VeltoTextBlock even("aaaa bbbb cccc dddd", body());
    const qreal w = VeltoTextBlock("aaaa bbbb", body()).naturalWidth() + 2;
    ASSERT_EQ(even.layout(w).lineCount, 2);
    ASSERT_GE(even.layout(w).lastLineWidth, 0.34 * w);
    EXPECT_FALSE(veltoBalancedWidth(even, w).has_value());
    EXPECT_FALSE(veltoBalancedWidth(one, std::numeric_limits<qreal>::infinity()).has_value());
}

TEST(BalancedText, NarrowsAParagraphWithAShortLastLine) {
    VeltoTextBlock block("The recovery key opens this vault when you forget it ok", body());
    // A width at which only the last short word wraps.
    const qreal natural = block.naturalWidth();
    VeltoTextBlock withoutLast("The recovery key opens this vault when you forget it", body());
    const qreal width = withoutLast.naturalWidth() + 4;
    ASSERT_LT(width, natural);
    const auto full = block.layout(width);
    ASSERT_EQ(full.lineCount, 2);
    ASSERT_LT(full.lastLineWidth, 0.34 * width);
    const auto fitted = veltoBalancedWidth(block, width);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_LT(*fitted, width);
    const auto narrowed = block.layout(*fitted);
    EXPECT_EQ(narrowed.lineCount, 2);
    EXPECT_GE(narrowed.lastLineWidth, 0.34 * *fitted);
}

TEST(BalancedText, LabelCentresTheNarrowedBox) {
    TestWindow w;
    auto* label =
        w.add(new VeltoBalancedText("The recovery key opens this vault when you forget it ok",
                                    VeltoText::rowTitle, Qt::AlignHCenter));
    w.show();
    VeltoTextBlock withoutLast("The recovery key opens this vault when you forget it", body());
    label->setFixedWidth(int(withoutLast.naturalWidth()) + 4);
    TestWindow::settle();
    ASSERT_LT(label->layoutWidth(), label->width());
    EXPECT_NEAR(label->layoutOffset(), (label->width() - label->layoutWidth()) / 2, 1e-6);
    label->setAlignment(Qt::AlignLeft);
    label->setLayoutDirection(Qt::RightToLeft);
    EXPECT_NEAR(label->layoutOffset(), label->width() - label->layoutWidth(), 1e-6);
}

TEST(BalancedText, LineLimitTakesPartInTheMeasurement) {
    VeltoTextBlock block(QString("word ").repeated(60), body());
    block.setMaxLines(2);
    EXPECT_EQ(block.layout(200).lineCount, 2);
    EXPECT_TRUE(block.layout(200).truncated);
    // Two full lines, the last ending in an ellipsis: no orphan, no search.
    EXPECT_FALSE(veltoBalancedWidth(block, 200).has_value());
}

TEST(PasswordColours, ByFirstUnitOfEachCharacter) {
    const auto& c = VeltoColorScheme::light();
    const auto runs = coloredPasswordRuns(QString::fromUtf8("a1! é🇨🇳Z"), c);
    ASSERT_EQ(runs.size(), 7);  // the flag is one grapheme
    const QColor expected[] = {c.textPrimary, c.accent, c.danger,     c.danger,
                               c.danger,      c.danger, c.textPrimary};
    for (int i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].color, expected[i]) << i;
    EXPECT_EQ(runs[5].length, 4);  // two regional indicators, two units each
    EXPECT_EQ(coloredPasswordColor(QString(), c), c.textPrimary);
}

}  // namespace
