/*
 * Checks how text is laid out, painted and coloured, from single blocks up to whole labels. The
 * block tests call layout with a width and read the returned metrics, and the balancing tests also
 * pass the block to a search for a narrower width. The label tests put widgets into a TestWindow,
 * let its events settle, then compare sizes, offsets or grabbed images. Where a test needs one
 * particular wrap, it derives the width from measured text instead of a constant, so the wrap does
 * not hang on the metrics of one font.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "design_system/controls/velto_label.h"
#include "design_system/tests/widget_test_support.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "design_system/utils/velto_text_utils.h"

namespace {

// Size 13 at a line height of 1.35, which the height check below spells out as numbers.
VeltoTextStyle body() {
    return VeltoText::rowTitle(VeltoColorScheme::light());
}

TEST(TextBlock, LineHeightIsAMultipleOfTheSize) {
    VeltoTextBlock block("one\ntwo\nthree", body());
    const auto m = block.layout(400);
    EXPECT_EQ(m.lineCount, 3);
    // Each line takes 13 * 1.35 = 17.55, so three take 52.65. The height is not rounded to whole
    // pixels; code that needs pixels has to round it.
    EXPECT_NEAR(m.height, 3 * 13 * 1.35, 1e-6);
    EXPECT_FALSE(m.truncated);
}

// The lowest inked row of `text` drawn in a box of its laid-out height (-1: nothing inked).
int lowestInk(const QString& text, const VeltoTextStyle& style) {
    VeltoTextBlock block(text, style);
    const auto m = block.layout(1000);
    // Rounding up keeps the last partial row: a height of 17.55 needs 18 rows, and 17 would cut
    // off the lowest ink.
    QImage image(1000, int(std::ceil(m.height)), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without the fill the scan could take leftovers
    // for ink.
    image.fill(Qt::white);
    QPainter p(&image);
    block.draw(&p, {0, 0}, 1000);
    p.end();
    // Going from the bottom row up makes the first dark pixel found the lowest one. The limit of
    // 160 leaves out the pale edges of antialiased glyphs.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return y;
    return -1;
}

// A title mixing Chinese and Latin keeps the descenders of its Latin letters inside the fixed
// line box: its baseline is the Latin text's own, not pushed down by the Chinese face's ascent.
TEST(TextBlock, MixedScriptsKeepTheBaselineAndTheDescenders) {
    for (const VeltoTextStyle& style : {VeltoText::largeTitle(VeltoColorScheme::light()), body(),
                                        VeltoText::rowSubtitle(VeltoColorScheme::light())}) {
        const int latin = lowestInk("(production) gjpqy", style);
        const int mixed = lowestInk("订单库 (production) gjpqy", style);
        const int height = int(std::ceil(VeltoTextBlock("x", style).layout(1000).height));
        // Were nothing inked, both rows would be -1 and the two checks below would pass without
        // proving anything.
        ASSERT_GE(latin, 0);
        EXPECT_LE(std::abs(mixed - latin), 1) << style.size;
        // The last row of the box is height - 1, so this asks for at least one row free of ink
        // below the descenders.
        EXPECT_LT(mixed, height - 1) << style.size;
    }
}

TEST(TextBlock, LineLimitCutsWithAnEllipsis) {
    // Eight lines by hard breaks, each far narrower than 400, so only the limit of 6 can cut this
    // text.
    VeltoTextBlock block("1\n2\n3\n4\n5\n6\n7\n8", body());
    block.setMaxLines(6);
    const auto m = block.layout(400);
    EXPECT_EQ(m.lineCount, 6);
    EXPECT_TRUE(m.truncated);
    VeltoTextBlock single("a long line that cannot fit in forty pixels", body());
    // Without wrapping the text stays on one line, so here it is the width that cuts it, with no
    // line limit set.
    single.setWrap(false);
    const auto s = single.layout(40);
    EXPECT_EQ(s.lineCount, 1);
    EXPECT_TRUE(s.truncated);
    // The reported width is that of the line after the cut, not the natural width of the whole
    // text.
    EXPECT_LE(s.lastLineWidth, 40);
}

TEST(BalancedText, LeavesTextWithoutAnOrphanAlone) {
    VeltoTextBlock one("Short", body());
    EXPECT_FALSE(veltoBalancedWidth(one, 300).has_value());
    // Last line already wide: two full words on each line.
    VeltoTextBlock even("aaaa bbbb cccc dddd", body());
    // The 2 extra pixels keep two words on a line despite rounding, yet are too few for a third
    // word.
    const qreal w = VeltoTextBlock("aaaa bbbb", body()).naturalWidth() + 2;
    ASSERT_EQ(even.layout(w).lineCount, 2);
    // The last line counts as long enough from 0.34 of the width on: at a width of 100 it needs
    // 34. The two asserts make sure that the missing result below comes from this rule and not
    // from an unexpected wrap.
    ASSERT_GE(even.layout(w).lastLineWidth, 0.34 * w);
    EXPECT_FALSE(veltoBalancedWidth(even, w).has_value());
    // Infinity means that there is no limit to narrow from, and the result has to be empty here
    // too.
    EXPECT_FALSE(veltoBalancedWidth(one, std::numeric_limits<qreal>::infinity()).has_value());
}

TEST(BalancedText, NarrowsAParagraphWithAShortLastLine) {
    VeltoTextBlock block("The recovery key opens this vault when you forget it ok", body());
    // A width at which only the last short word wraps.
    const qreal natural = block.naturalWidth();
    VeltoTextBlock withoutLast("The recovery key opens this vault when you forget it", body());
    // Wide enough for everything but the final "ok". The asserts that follow confirm that the word
    // really wraps alone, so with another font the test stops there instead of checking a
    // different case.
    const qreal width = withoutLast.naturalWidth() + 4;
    ASSERT_LT(width, natural);
    const auto full = block.layout(width);
    ASSERT_EQ(full.lineCount, 2);
    ASSERT_LT(full.lastLineWidth, 0.34 * width);
    const auto fitted = veltoBalancedWidth(block, width);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_LT(*fitted, width);
    // Laying the block out again at the result shows both halves of the bargain: the paragraph
    // gets no extra line, and its last line reaches 0.34 of the new, smaller width.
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
    // If the box were not narrowed, the offsets below would be 0 for any alignment and the checks
    // would show nothing.
    ASSERT_LT(label->layoutWidth(), label->width());
    // The free room is split evenly: a label 300 wide with a box of 200 starts it at 50.
    EXPECT_NEAR(label->layoutOffset(), (label->width() - label->layoutWidth()) / 2, 1e-6);
    label->setAlignment(Qt::AlignLeft);
    label->setLayoutDirection(Qt::RightToLeft);
    // Under a right-to-left layout direction Qt mirrors AlignLeft to the right edge, so all the
    // free room lies before the box: 100 for a label of 300 and a box of 200.
    EXPECT_NEAR(label->layoutOffset(), label->width() - label->layoutWidth(), 1e-6);
}

TEST(BalancedText, LineLimitTakesPartInTheMeasurement) {
    // Sixty words need far more than two lines at 200, so the limit sets the line count, and the
    // search has to measure with that limit in force.
    VeltoTextBlock block(QString("word ").repeated(60), body());
    block.setMaxLines(2);
    EXPECT_EQ(block.layout(200).lineCount, 2);
    EXPECT_TRUE(block.layout(200).truncated);
    // Two full lines, the last ending in an ellipsis: no orphan, no search.
    EXPECT_FALSE(veltoBalancedWidth(block, 200).has_value());
}

// A label keeps its laid-out text between measures and paints. After each change it must
// measure and paint exactly as a label made with the new settings does, and the change must
// show (else the comparison proves nothing).
struct LabelChange {
    // Names the case in failure output, but the test also compares it with "theme" to choose the
    // setup, so renaming that entry changes what is tested.
    const char* name;
    // Runs twice in each case, on the kept label and then on the fresh one in the same window, so
    // a change must bear being repeated.
    std::function<void(VeltoLabel*, TestWindow&)> apply;
};

QImage paintedImage(VeltoLabel* label) {
    // grab runs the widget's own painting into a pixmap, so the image does not depend on what the
    // screen shows.
    return label->grab().toImage();
}

TEST(Label, LaidOutTextFollowsEveryChange) {
    const QString text = QStringLiteral("Saved passwords stay on this device and sync when asked");
    // The run covers the first word: "Saved" ends at index 5, which gives start 0 and length 5.
    // The text needs a space, since indexOf returns -1 without one.
    const auto accent = [](const QString& t, const VeltoColorScheme& c) {
        return QList<VeltoTextBlock::Run>{{0, int(t.indexOf(u' ')), c.accent, 600, {}}};
    };
    const QList<LabelChange> changes = {
        {"text",
         [](VeltoLabel* l, TestWindow&) { l->setText(QStringLiteral("Other words here")); }},
        {"style", [](VeltoLabel* l, TestWindow&) { l->setStyleFn(&VeltoText::cardTitle); }},
        {"line limit", [](VeltoLabel* l, TestWindow&) { l->setMaxLines(1); }},
        {"wrap", [](VeltoLabel* l, TestWindow&) { l->setWrap(false); }},
        {"alignment", [](VeltoLabel* l, TestWindow&) { l->setAlignment(Qt::AlignRight); }},
        {"runs", [&](VeltoLabel* l, TestWindow&) { l->setRunsFn(accent); }},
        // The style and runs read the token set: a theme switch recolours both.
        {"theme", [](VeltoLabel*, TestWindow& w) { w.env->setTheme(VeltoTheme::dark()); }},
    };
    // Each change gets a window of its own, so that a theme switch cannot reach the cases after
    // it.
    for (const LabelChange& change : changes) {
        SCOPED_TRACE(change.name);
        TestWindow w;
        const auto make = [&] {
            auto* l = w.add(new VeltoLabel(text, [](const VeltoColorScheme& c) {
                return VeltoText::rowTitle(c).withColor(c.textSecondary);
            }));
            // Both labels share one layout, and a fixed size keeps them equal, without which their
            // images could not be compared.
            l->setFixedSize(150, 90);
            // Only the theme case starts with runs, so that its switch has to renew the run
            // colours as well as the style's colour.
            if (QLatin1String(change.name) == QLatin1String("theme"))
                l->setRunsFn(accent);
            return l;
        };
        VeltoLabel* kept = make();
        w.show();
        // Painting and measuring before the change gives the label a laid-out text to keep.
        // Without this a stale one could not show up later.
        const QImage before = paintedImage(kept);
        const int heightBefore = kept->heightForWidth(150);
        change.apply(kept, w);
        TestWindow::settle();
        // Changed before its first grab, this label has painted nothing with the old settings and
        // serves as the reference.
        VeltoLabel* fresh = make();
        change.apply(fresh, w);
        TestWindow::settle();
        EXPECT_EQ(kept->heightForWidth(150), fresh->heightForWidth(150));
        // A second width shows that a layout kept for 150 does not answer for 60.
        EXPECT_EQ(kept->heightForWidth(60), fresh->heightForWidth(60));
        EXPECT_EQ(kept->sizeHint(), fresh->sizeHint());
        EXPECT_EQ(kept->isTruncated(), fresh->isTruncated());
        const QImage after = paintedImage(kept);
        EXPECT_EQ(after, paintedImage(fresh));
        EXPECT_TRUE(after != before || kept->heightForWidth(150) != heightBefore);
    }
}

TEST(Label, CutTextFollowsTheEllipsisSetting) {
    TestWindow w;
    const QString text = QStringLiteral("A title far too long for the narrow box it sits in");
    const auto make = [&](bool elide) {
        auto* l = w.add(new VeltoLabel(text, &VeltoText::rowTitle));
        l->setWrap(false);
        l->setElide(elide);
        l->setFixedSize(120, 24);
        return l;
    };
    VeltoLabel* kept = make(true);
    w.show();
    // This grab comes before the switch, so setElide has to replace a cut that has already been
    // painted.
    const QImage elided = paintedImage(kept);
    kept->setElide(false);
    const QImage clipped = paintedImage(kept);
    EXPECT_NE(clipped, elided);
    EXPECT_EQ(clipped, paintedImage(make(false)));
}

// Margins set on a label pad its text: it asks for their room and paints inside them, as the
// same label without margins paints in the smaller box.
TEST(Label, ContentsMarginsPadTheText) {
    TestWindow w;
    const QString text = QStringLiteral("No attachments yet, and a line long enough to wrap twice");
    const auto make = [&] {
        return w.add(new VeltoLabel(text, [](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(c.textSecondary);
        }));
    };
    VeltoLabel* plain = make();
    VeltoLabel* padded = make();
    // Four different sides reveal a mix-up between them. Left and right add up to 26, top and
    // bottom to 18, the numbers used below.
    padded->setContentsMargins(16, 12, 10, 6);
    for (bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrapping" : "one line");
        plain->setWrap(wrap);
        padded->setWrap(wrap);
        EXPECT_EQ(padded->sizeHint(), plain->sizeHint() + QSize(26, 18));
        EXPECT_EQ(padded->minimumSizeHint().height(), plain->minimumSizeHint().height() + 18);
        // Of the 166 the side margins take 26, which leaves the text the same 140 as in the plain
        // label.
        EXPECT_EQ(padded->heightForWidth(166), plain->heightForWidth(140) + 18);
        plain->setFixedSize(140, 60);
        padded->setFixedSize(166, 78);
        w.show();
        TestWindow::settle();
        EXPECT_EQ(padded->layoutWidth(), 140);
        // The copy starts at the left and top margins, 16 and 12, and has the plain label's size,
        // so it holds just the padded label's text area.
        const QImage inside = padded->grab().toImage().copy(16, 12, 140, 60);
        EXPECT_EQ(inside, plain->grab().toImage());
        // setFixedSize sets minimum and maximum alike. Both are released so that the next pass
        // starts with unpinned labels.
        plain->setMinimumSize(0, 0);
        plain->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        padded->setMinimumSize(0, 0);
        padded->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

TEST(Label, BalancedWidthFollowsTheLabelsWidth) {
    TestWindow w;
    const QString text = QStringLiteral("The recovery key opens this vault when you forget it ok");
    auto* label = w.add(new VeltoBalancedText(text, VeltoText::rowTitle));
    w.show();
    VeltoTextBlock withoutLast("The recovery key opens this vault when you forget it", body());
    const int narrow = int(withoutLast.naturalWidth()) + 4;
    label->setFixedWidth(narrow);
    TestWindow::settle();
    ASSERT_LT(label->layoutWidth(), label->width());
    // Wide enough for one line: nothing left to balance.
    label->setFixedWidth(int(label->block().naturalWidth()) + 10);
    TestWindow::settle();
    EXPECT_EQ(label->layoutWidth(), label->width());
    // Returning to the first width must bring the narrowed box back, not the full width found in
    // between.
    label->setFixedWidth(narrow);
    TestWindow::settle();
    EXPECT_EQ(label->layoutWidth(), veltoBalancedWidth(label->block(), narrow).value());
    // New text that fits on one line at the same width.
    label->setText(QStringLiteral("Short"));
    // Read without settling first: the new text has to count at once, not after the next round of
    // events.
    EXPECT_EQ(label->layoutWidth(), label->width());
}

TEST(PasswordColours, ByFirstUnitOfEachCharacter) {
    const auto& c = VeltoColorScheme::light();
    const auto runs = coloredPasswordRuns(QString::fromUtf8("a1! é🇨🇳Z"), c);
    ASSERT_EQ(runs.size(), 7);  // the flag is one grapheme
    // In the order a, 1, !, space, é, flag, Z. The accented é is coloured like the symbols, unlike
    // the plain letters at both ends.
    const QColor expected[] = {c.textPrimary, c.accent, c.danger,     c.danger,
                               c.danger,      c.danger, c.textPrimary};
    for (int i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].color, expected[i]) << i;
    EXPECT_EQ(runs[5].length, 4);  // two regional indicators, two units each
    EXPECT_EQ(coloredPasswordColor(QString(), c), c.textPrimary);
}

}  // namespace
