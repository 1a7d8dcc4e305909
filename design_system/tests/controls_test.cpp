/*
 * Builds real widgets, sends them synthetic mouse, key and hover events, and reads back their
 * state, geometry, colours and accessibility data. Tests of behaviour put the widget in a
 * TestWindow and show it before acting, while tests of plain values or constructor results often
 * need no window. Callbacks handed to the controls count or record what was reported, so a change
 * on screen can be told apart from a report to the caller. Expected colours mostly come from the
 * colour scheme rather than from literals, and the hover delay runs on the window's clock, which
 * the test advances by hand.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <cstdlib>

#include "design_system/controls/containers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/tests/widget_test_support.h"
#include "design_system/utils/velto_text_block.h"

namespace {

// Qt creates the interface on demand and keeps it in its own cache, so callers use the pointer
// directly and must not delete it.
QAccessibleInterface* a11y(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// ---- buttons

TEST(Button, WithoutAnActionItIsDimmedInertAndUnfocusable) {
    TestWindow w;
    auto* b = w.add(new VeltoButton("Save"));
    w.show();
    EXPECT_FALSE(b->isInteractive());
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.45);
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    // Hover and press are really delivered, so the two checks below prove that the button ignores
    // them, not merely that it starts out idle.
    sendEnter(b);
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_FALSE(b->isHovered());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(a11y(b)->role(), QAccessible::Button);
    EXPECT_TRUE(a11y(b)->state().disabled);
    EXPECT_EQ(a11y(b)->text(QAccessible::Name), "Save");
}

TEST(Button, LoadingKeepsItsWidthAndIgnoresTaps) {
    TestWindow w;
    int presses = 0;
    VeltoButtonOptions o;
    o.leadingIcon = VeltoIcons::plus;
    auto* b = w.add(new VeltoButton(
        "Create item", [&] { ++presses; }, o));
    w.show();
    // The hint is taken before loading starts, with a leading icon in place, so a loading state
    // that changed the width of the content would show up as a different hint and make the
    // surrounding row jump.
    const QSize before = b->sizeHint();
    b->setLoading(true);
    EXPECT_EQ(b->sizeHint(), before);
    EXPECT_FALSE(b->isInteractive());
    EXPECT_DOUBLE_EQ(b->currentOpacity(), 0.45);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
}

// A button a row lets shorten (a size policy of its own) keeps that policy through changes of
// its state, so the row can still narrow it.
TEST(Button, ACallersSizePolicySurvivesChangesOfState) {
    TestWindow w;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* b = new VeltoButton("Concealed text", nullptr, {.trailingIcon = VeltoIcons::chevronDown});
    // The policy is set before the state changes below, because each of those setters is a point
    // where the button could put its own Fixed policy back.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    b->setOnPressed([] {});
    b->setLoading(true);
    b->setLoading(false);
    b->setDisabled(false);
    line->addWidget(b);
    EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    w.add(row);
    w.show();
    // Half the hint is too narrow for the button's natural width. With a Fixed policy it would
    // stay at twice the row's width and fail the check below.
    row->setFixedWidth(b->sizeHint().width() / 2);
    // Qt carries layout changes through posted events, so the width is read only after the window
    // has settled.
    TestWindow::settle();
    EXPECT_LE(b->width(), row->width());
    // Without a policy of its own a button keeps its width.
    EXPECT_EQ(VeltoButton("Save").sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(Button, SizesAndVisuals) {
    EXPECT_EQ(veltoButtonMetrics(VeltoButtonSize::sm).height, 28);
    EXPECT_EQ(veltoButtonMetrics(VeltoButtonSize::md).height, 34);
    EXPECT_EQ(veltoButtonMetrics(VeltoButtonSize::lg).height, 42);
    const auto& c = VeltoColorScheme::light();
    const auto destructivePrimary = veltoButtonVisual(c, VeltoButtonVariant::primary, true);
    // A destructive primary button gives up the gradient for a flat fill in the danger colour, and
    // hovering only lowers the alpha of the fill to 0.88.
    EXPECT_FALSE(destructivePrimary.gradient);
    EXPECT_EQ(destructivePrimary.background, c.danger);
    EXPECT_NEAR(destructivePrimary.hoverBackground.alphaF(), 0.88, 0.005);
    const auto soft = veltoButtonVisual(c, VeltoButtonVariant::soft, true);
    EXPECT_EQ(soft.background, c.dangerSoft);
    EXPECT_EQ(soft.foreground, c.danger);
    // Hovering multiplies the alpha of the soft fill by 1.7 but stops at 0.3: an alpha of 0.12
    // would become 0.204, while 0.2 would reach 0.34 and be held at 0.3. The tolerance covers
    // alpha kept in 8 bits, where one step is about 0.004.
    EXPECT_NEAR(soft.hoverBackground.alphaF(), std::min(c.dangerSoft.alphaF() * 1.7, 0.3), 0.005);
    // Shows the cap at work: 0x80 is an alpha of about 0.502, times 2.3 gives about 1.15, and the
    // result is held at 0.4.
    EXPECT_NEAR(veltoDeepenSoft(QColor::fromRgba(0x80FFFFFF), 2.3, 0.4).alphaF(), 0.4, 0.005);
    EXPECT_EQ(veltoButtonVisual(c, VeltoButtonVariant::secondary, false).border, c.border);
}

TEST(Button, PressShrinksAndDropsTheShadowReleaseOutsideCancels) {
    TestWindow w;
    int presses = 0;
    auto* b = w.add(new VeltoButton("Save", [&] { ++presses; }));
    w.layout->addStretch(1);
    w.show();
    EXPECT_TRUE(b->showsDropShadow());
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_TRUE(b->isPressed());
    EXPECT_FALSE(b->showsDropShadow());
    EXPECT_DOUBLE_EQ(b->currentScale(), 0.97);
    // The point lies outside the button, so this release ends the press and restores scale and
    // shadow without calling the callback. That is how a user backs out of a press.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(b->isPressed());
    EXPECT_TRUE(b->showsDropShadow());
    EXPECT_DOUBLE_EQ(b->currentScale(), 1.0);
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    VeltoButtonOptions danger;
    danger.destructive = true;
    // Options can be replaced on a live button. The destructive look has no drop shadow even at
    // rest, so it must vanish here without a press.
    b->setOptions(danger);
    EXPECT_FALSE(b->showsDropShadow());
}

TEST(Button, KeyboardFocusShowsTheRingAndActivates) {
    TestWindow w;
    int presses = 0;
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    auto* b = w.add(new VeltoButton(
        "Save", [&] { ++presses; }, ghost));
    w.show();
    EXPECT_EQ(b->focusPolicy(), Qt::TabFocus);
    // The button takes focus by Tab only, so the test passes the Tab reason to stand for keyboard
    // navigation, which is when the ring is expected.
    b->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(b->showsFocusRing());
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_TRUE(b->showsFocusRing());  // kept while pressed
    QTest::mouseRelease(b, Qt::LeftButton);
    QTest::keyClick(b, Qt::Key_Space);
    // One activation comes from the mouse press and release, which both land inside the button,
    // and the second from the Space key.
    EXPECT_EQ(presses, 2);
}

TEST(IconButton, ActiveWinsOverDestructiveAndTooltipNames) {
    TestWindow w;
    auto* b = w.add(new VeltoIconButton(
        VeltoIcons::star, [] {}, "Favourite <b>x</b>", 28));
    // Both flags are set on purpose: the success colours checked below show that the active state
    // takes precedence whatever the destructive flag says.
    b->setActive(true);
    b->setDestructive(true);
    w.show();
    EXPECT_EQ(b->currentIconColor(), velto(b).success);
    EXPECT_EQ(b->currentBackground(), velto(b).successSoft);
    // The accessible name keeps the caller's text unchanged, while the tooltip has to differ: Qt
    // renders tooltip text that looks like markup as rich text, so a raw tag would be interpreted
    // instead of shown.
    EXPECT_EQ(b->accessibleName(), "Favourite <b>x</b>");
    EXPECT_FALSE(b->toolTip().contains("<b>"));  // shown as plain text
    EXPECT_EQ(b->size(), QSize(28, 28));
    auto* inert = w.add(new VeltoIconButton(VeltoIcons::copy));
    EXPECT_EQ(inert->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(a11y(inert)->state().disabled);
}

TEST(TapTarget, AnnouncedEnabledWhenItDoesNotHandleTaps) {
    TestWindow w;
    int taps = 0;
    auto* handled = w.add(new VeltoTapTarget(new VeltoLabel("Row"), "Open row", [&] { ++taps; }));
    // The last argument says whether the target handles taps itself. With false, a missing
    // callback is no reason to announce the content as disabled; with true, as in the next target,
    // the same missing callback makes it disabled.
    auto* passive = w.add(new VeltoTapTarget(new VeltoLabel("Row"), "Row", {}, false));
    auto* inert = w.add(new VeltoTapTarget(new VeltoLabel("Row"), "Row", {}, true));
    w.show();
    QTest::mouseClick(handled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(a11y(passive)->state().disabled);
    EXPECT_TRUE(a11y(inert)->state().disabled);
    EXPECT_EQ(a11y(handled)->text(QAccessible::Name), "Open row");
}

TEST(TextLink, DimmedWithoutAnAction) {
    TestWindow w;
    auto* link = w.add(new VeltoTextLink("Forgot?"));
    w.show();
    // The link is dimmed through the alpha of its text colour, so the style itself carries the
    // 0.4.
    EXPECT_NEAR(link->currentStyle().color.alphaF(), 0.4, 0.01);
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    int taps = 0;
    // Giving the link an action later must bring back the full accent colour and make it respond,
    // without building a new link.
    link->setOnTap([&] { ++taps; });
    EXPECT_EQ(link->currentStyle().color, velto(link).accent);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(TextLink, NarrowerThanItsTextItWrapsBetweenWordsInsteadOfCutting) {
    TestWindow w(VeltoTheme::light(), VeltoLanguage::english, {200, 300});
    const QString text = "Forgot your master password? Reset it with your recovery key";
    auto* link = new VeltoTextLink(text, [] {});
    link->setAlignment(Qt::AlignHCenter);
    w.layout->addWidget(link, 0, Qt::AlignHCenter);
    w.layout->addStretch(1);
    const QSize natural = link->sizeHint();  // one line, before it is laid out
    w.show();
    // Guards the premise: if the text fitted into the 200 pixels of the window, the link would
    // have no need to wrap and the checks below would prove nothing.
    ASSERT_GT(natural.width(), 200);
    EXPECT_LE(link->width(), 200);
    // Two lines at least, with one pixel allowed for rounding of the line height.
    EXPECT_GE(link->height(), 2 * natural.height() - 1);
    // Given its full natural width again, the text needs just one line, so the height follows the
    // width offered and not the last layout.
    EXPECT_EQ(link->heightForWidth(natural.width()), natural.height());
    // Never narrower than its longest word.
    EXPECT_LT(link->minimumSizeHint().width(), natural.width());
    // "password?" is the longest word of the text, so its width is the floor below which wrapping
    // between words can no longer help. One pixel is allowed for rounding.
    EXPECT_GE(link->minimumSizeHint().width(),
              VeltoTextBlock("password?", link->currentStyle()).naturalWidth() - 1);
}

// ---- status elements

TEST(Badge, CloseChipAndInsets) {
    TestWindow w;
    int removed = 0;
    auto* plain = w.add(new VeltoBadge("work"));
    auto* removable = w.add(
        new VeltoBadge("work", VeltoBadgeTone::neutral, std::nullopt, false, [&] { ++removed; }));
    w.layout->addStretch(1);
    w.show();
    // The close chip brings its own room, so a removable badge needs only 2 pixels at the right
    // where a plain one keeps 8.
    EXPECT_EQ(plain->rightInset(), 8);
    EXPECT_EQ(removable->rightInset(), 2);
    EXPECT_GE(removable->height(), 20);
    const QRectF chip = removable->closeChipRect();
    EXPECT_EQ(chip.size(), QSizeF(14, 14));
    QTest::mouseMove(removable, chip.center().toPoint());
    EXPECT_TRUE(removable->isChipHovered());
    // A click 4 pixels from the left edge hits the badge but not the chip. It must not remove
    // anything, since only the chip is the close control.
    QTest::mouseClick(removable, Qt::LeftButton, {}, QPoint(4, removable->height() / 2));
    EXPECT_EQ(removed, 0);
    QTest::mouseClick(removable, Qt::LeftButton, {}, chip.center().toPoint());
    EXPECT_EQ(removed, 1);
}

TEST(HintCard, CompactLineAndEmptyParts) {
    EXPECT_EQ(HintCard(VeltoIcons::info, HintTone::info, QString("Title"), "", true).compactText(),
              "Title");
    // The separator appears only when both title and body have text; with one of them empty or
    // absent, the line is the other part alone, with no stray dot.
    EXPECT_EQ(
        HintCard(VeltoIcons::info, HintTone::info, QString("Title"), "Body", true).compactText(),
        QString::fromUtf8("Title · Body"));
    EXPECT_EQ(HintCard(VeltoIcons::info, HintTone::info, std::nullopt, "Body", true).compactText(),
              "Body");
    // An absent title and an empty body create no labels at all, so they cannot take up space or
    // spacing beside the icon.
    HintCard iconOnly(VeltoIcons::info, HintTone::neutral, std::nullopt, "");
    EXPECT_FALSE(iconOnly.hasTitleLabel());
    EXPECT_FALSE(iconOnly.hasBodyLabel());
}

TEST(StatCard, ZeroIsSecondaryAndOnlyTappableCardsReact) {
    TestWindow w;
    int taps = 0;
    auto* zero = w.add(new StatCard("Breached", "0", VeltoIcons::breach, StatTone::danger));
    auto* tappable = w.add(new StatCard("Reused", "3", VeltoIcons::duplicate, StatTone::primary,
                                        std::nullopt, QColor(), [&] { ++taps; }));
    w.show();
    // A value of "0" is shown in the secondary text colour even though the card has the danger
    // tone, so a count of nothing does not raise alarm.
    EXPECT_EQ(zero->valueColor(), velto(zero).textSecondary);
    sendEnter(zero);
    // With no callback the card keeps its resting fill under the pointer, so it does not look
    // clickable. The second card passes through the hover and pressed fills instead.
    EXPECT_EQ(zero->currentBackground(), velto(zero).surface);
    EXPECT_EQ(zero->cursor().shape(), Qt::ArrowCursor);
    sendEnter(tappable);
    EXPECT_EQ(tappable->currentBackground(), velto(tappable).hover);
    QTest::mousePress(tappable, Qt::LeftButton);
    EXPECT_EQ(tappable->currentBackground(), velto(tappable).surfaceMuted);
    QTest::mouseRelease(tappable, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(a11y(tappable)->role(), QAccessible::Button);
    // The name joins label and value, so a screen reader announces the number together with what
    // it counts.
    EXPECT_EQ(a11y(tappable)->text(QAccessible::Name), "Reused 3");
}

TEST(SyncStatusBadge, LocalOnlyNeverShowsDetail) {
    // The detail is passed in here as well, so its absence comes from the local-only state and not
    // from missing text.
    SyncStatusBadge local(VeltoSyncState::localOnly, "Local only", QString("2 min ago"));
    EXPECT_FALSE(local.showsDetail());
    SyncStatusBadge synced(VeltoSyncState::synced, "Synced", QString("2 min ago"));
    EXPECT_TRUE(synced.showsDetail());
    EXPECT_EQ(synced.accessibleName(), QString::fromUtf8("Synced · 2 min ago"));
}

// ---- containers

TEST(Card, Padding) {
    EXPECT_EQ(VeltoCard(nullptr).padding(), QMargins(18, 18, 18, 18));
    EXPECT_EQ(VeltoCard(nullptr, std::nullopt, true).padding(), QMargins(14, 14, 14, 14));
    // Padding is optional, so an explicit zero margin differs from none given: QMargins() is
    // honoured as zero, while an absent value falls back to the default of 18, or 14 when the
    // third argument is true.
    EXPECT_EQ(VeltoCard(nullptr, QMargins()).padding(), QMargins());
}

// The fill is the token of the scheme in force, read at each paint; the radius leaves the
// corners untouched (a square surface fills them).
TEST(Surface, FillsItsTokenWithinItsRadiusAndFollowsTheTheme) {
    struct Case {
        // A pointer to a member of the colour scheme, not a colour, so the same case can be looked
        // up in the light scheme and then in the dark one.
        VeltoSurface::ColorToken token;
        qreal radius;
    };
    const Case cases[] = {{&VeltoColorScheme::surface, 12},
                          {&VeltoColorScheme::surfaceMuted, 8},
                          {&VeltoColorScheme::selection, 8},
                          {&VeltoColorScheme::border, 0}};
    // Compared premultiplied, as painted: some tokens are translucent.
    const auto near = [](QRgb painted, QColor token) {
        // Premultiplying scales each channel by the alpha: white at alpha 0x80 is stored as 128
        // per channel. A difference of one step is accepted because blending and conversion round
        // separately.
        const QRgb want = qPremultiply(token.rgba());
        return std::abs(qRed(painted) - qRed(want)) <= 1 &&
               std::abs(qGreen(painted) - qGreen(want)) <= 1 &&
               std::abs(qBlue(painted) - qBlue(want)) <= 1 &&
               std::abs(qAlpha(painted) - qAlpha(want)) <= 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        TestWindow w;
        auto* surface = w.add(new VeltoSurface(c.token, c.radius));
        surface->setFixedSize(40, 40);
        w.show();
        const auto paint = [&] {
            QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground leaves out the background Qt would
            // otherwise fill in first. Without this the corners would be opaque and the radius
            // could not be seen.
            surface->render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        const auto at = [](const QImage& image, int x, int y) {
            // Reads the stored pixel directly, because QImage::pixel() would convert it back from
            // premultiplied form and lose the match with the values compared.
            return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        };
        const QImage light = paint();
        EXPECT_TRUE(near(at(light, 20, 20), VeltoColorScheme::light().*c.token));
        // The corner pixel must be empty exactly when the surface is rounded. With a radius of 8
        // the arc's centre is at (8, 8), and the nearest point of that pixel, (1, 1), is about 9.9
        // away, so it lies wholly outside; with a radius of 0 it is filled.
        EXPECT_EQ(qAlpha(at(light, 0, 0)) == 0, c.radius >= 4);
        EXPECT_EQ(surface->currentColor(), VeltoColorScheme::light().*c.token);
        // The theme changes under a widget that is already shown; the next paint has to pick up
        // the dark value without the surface being built again.
        w.env->setTheme(VeltoTheme::dark());
        EXPECT_TRUE(near(at(paint(), 20, 20), VeltoColorScheme::dark().*c.token));
    }
}

TEST(Skeleton, LineWidthsAndEmptyColumn) {
    QList<std::optional<qreal>> widths;
    for (int i = 0; i < 7; ++i)
        widths.append(VeltoSkeletonLines::lineWidth(i));
    // An empty optional means the line has no fixed width. The pattern starts with two of those,
    // and indexes 5 and 6 both give 200.
    EXPECT_EQ(widths,
              (QList<std::optional<qreal>>{std::nullopt, std::nullopt, 220, 180, 120, 200, 200}));
    VeltoSkeletonLines none(0);
    EXPECT_TRUE(none.findChildren<VeltoSkeleton*>().isEmpty());
    VeltoSkeletonLines seven(7);
    EXPECT_EQ(seven.findChildren<VeltoSkeleton*>().size(), 7);
}

TEST(EmptyState, EntrancePlaysOnce) {
    // With motion off the entrance finishes at once, so its progress can be read as 1.0 straight
    // after show() without waiting.
    VeltoMotion::setEnabled(false);
    TestWindow w;
    auto* empty = w.add(new VeltoEmptyState(VeltoIcons::search, "No results"));
    w.show();
    EXPECT_EQ(empty->entranceCount(), 1);
    EXPECT_DOUBLE_EQ(empty->entranceProgress(), 1.0);
    empty->setTitle("Nothing here");
    // Hiding and showing delivers a second show event, which must not replay the entrance; nor may
    // the change of title above.
    empty->hide();
    empty->show();
    EXPECT_EQ(empty->entranceCount(), 1);
    EXPECT_TRUE(empty->findChildren<VeltoButton*>().isEmpty());
}

// On the page background, whose colour is the disc's fill in the light set, the disc behind the
// icon still shows: its rim differs from the page.
TEST(EmptyState, TheIconsDiscShowsOnThePageBackground) {
    for (const VeltoTheme& theme : {VeltoTheme::light(), VeltoTheme::dark()}) {
        TestWindow w(theme);
        auto* empty = w.add(new VeltoEmptyState(VeltoIcons::search, "No results"));
        w.show();
        QWidget* disc = nullptr;
        // The disc has no accessor, so it is found by its 56 by 56 size. If that size changes, the
        // assertion below stops the test before a null pointer is used.
        for (QWidget* child : empty->findChildren<QWidget*>())
            if (child->size() == QSize(56, 56))
                disc = child;
        ASSERT_NE(disc, nullptr);
        QImage image(disc->size(), QImage::Format_ARGB32);
        // The image starts out in the page colour, so a disc painted without a visible rim would
        // leave the sampled pixels equal to it.
        image.fill(velto(disc).background);
        disc->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The top middle and the left middle of the 56-pixel disc are where its rim runs; the
        // image's corners lie outside the circle and would show only the page.
        EXPECT_NE(image.pixelColor(28, 0).rgb(), velto(disc).background.rgb());
        EXPECT_NE(image.pixelColor(1, 28).rgb(), velto(disc).background.rgb());
    }
}

// ---- selection controls

TEST(Toggle, InertWithoutCallbackAndKnobPositions) {
    TestWindow w;
    auto* inert = w.add(new VeltoToggle(true));
    bool reported = false;
    std::optional<bool> last;
    auto* compact = w.add(new VeltoToggle(
        true,
        [&](bool v) {
            last = v;
            reported = true;
        },
        true));
    w.show();
    QTest::mouseClick(inert, Qt::LeftButton);
    sendEnter(inert);
    EXPECT_FALSE(inert->isHovered());
    EXPECT_EQ(inert->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(a11y(inert)->state().disabled);
    EXPECT_TRUE(a11y(inert)->state().checked);
    EXPECT_EQ(compact->knobDiameter(), 14);
    // When on, the knob sits 2 pixels from the right end: 32 wide, less 14 for the knob, less 2,
    // is 16. When off, it sits 2 pixels from the left.
    EXPECT_EQ(compact->knobLeft(), 16);
    EXPECT_EQ(compact->size(), QSize(32, 18));
    QTest::mouseClick(compact, Qt::LeftButton);
    EXPECT_TRUE(reported);
    // The callback gets the value being asked for, the opposite of the current one, while the
    // toggle keeps its own value until setValue() is called.
    EXPECT_EQ(last, false);
    EXPECT_TRUE(compact->value());  // the caller rebuilds it
    compact->setValue(false);
    EXPECT_EQ(compact->knobLeft(), 2);
    sendEnter(compact);
    EXPECT_EQ(compact->trackColor(), velto(compact).borderStrong);
}

TEST(Checkbox, SizesAndAnnouncement) {
    TestWindow w;
    std::optional<bool> reported;
    auto* small = w.add(new VeltoCheckbox(
        false, [&](bool v) { reported = v; }, QString("Remember"), VeltoCheckboxSize::sm));
    w.show();
    EXPECT_EQ(small->boxSize(), 14);
    EXPECT_EQ(small->labelSize(), 12);
    QTest::mouseClick(small, Qt::LeftButton);
    // The box was built unchecked, so a click reports true. The optional starts empty, which also
    // shows that the callback ran.
    EXPECT_EQ(reported, true);
    EXPECT_EQ(a11y(small)->role(), QAccessible::CheckBox);
    EXPECT_FALSE(a11y(small)->state().disabled);
    EXPECT_EQ(a11y(small)->text(QAccessible::Name), "Remember");
}

TEST(Segmented, TapReportsEvenTheSelectedSegment) {
    TestWindow w;
    QList<int> reported;
    auto* seg = w.add(new VeltoSegmented<int>({{1, "One"}, {2, "Two"}, {3, "Three"}}, 2,
                                              [&](int v) { reported.append(v); }));
    w.show();
    EXPECT_EQ(seg->height(), 34);
    EXPECT_EQ(seg->selectedIndex(), 1);
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(1).center().toPoint());
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(2).center().toPoint());
    // The reports carry the values of the segments, not their indexes: index 1 gives 2, which was
    // already selected, and index 2 gives 3.
    EXPECT_EQ(reported, (QList<int>{2, 3}));
    EXPECT_NEAR(seg->segmentRect(0).width(), seg->segmentRect(2).width(), 1e-9);
}

TEST(Slider, SnapsToDivisions) {
    TestWindow w;
    QList<qreal> values;
    // The range 8 to 64 is cut into 56 divisions, so one step is (64 - 8) / 56 = 1 and each
    // snapped value is a whole number.
    auto* slider = w.add(new VeltoSlider(8, 8, 64, 56, [&](qreal v) { values.append(v); }));
    w.show();
    // The offset of 1.3 pixels moves the point off the exact middle, so a whole result comes from
    // snapping and not from a lucky position.
    const qreal v = slider->valueAt(slider->width() / 2.0 + 1.3);
    EXPECT_DOUBLE_EQ(v, std::round(v));
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() - 1, slider->height() / 2));
    ASSERT_FALSE(values.isEmpty());
    EXPECT_DOUBLE_EQ(values.last(), 64);
}

TEST(PickerField, ClearMarkAndTap) {
    TestWindow w;
    int taps = 0, clears = 0;
    VeltoInputOptions editable;
    editable.onChanged = [](const QString&) {};
    auto* other = w.add(new VeltoInput(editable));
    auto* withValue = w.add(new VeltoPickerField(
        QString("My Vault"), "Choose", [&] { ++taps; }, VeltoIcons::chevronDown,
        [&] { ++clears; }));
    // An empty string counts as no value: the field announces its placeholder and shows no clear
    // mark, although a clear callback is given.
    auto* emptyText = w.add(new VeltoPickerField(
        QString(""), "Choose", [&] { ++taps; }, VeltoIcons::chevronDown, [&] { ++clears; }));
    w.show();
    EXPECT_TRUE(withValue->showsClearMark());
    EXPECT_FALSE(emptyText->showsClearMark());
    EXPECT_EQ(a11y(emptyText)->text(QAccessible::Name), "Choose");
    EXPECT_EQ(a11y(withValue)->text(QAccessible::Name), "My Vault");
    // A click on the mark clears and must not also count as a tap, or clearing would open the
    // picker as well.
    QTest::mouseClick(withValue, Qt::LeftButton, {}, withValue->markRect().center().toPoint());
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(taps, 0);
    other->editor()->setFocus();
    ASSERT_TRUE(other->editor()->hasFocus());
    // This click lands on the left part of the field, away from the mark. It taps, and it also
    // takes the focus away from the text editor that held it.
    QTest::mouseClick(withValue, Qt::LeftButton, {}, QPoint(5, withValue->height() / 2));
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(other->editor()->hasFocus());
    // The same spot acts as part of the field when no clear mark is shown, so the click is a tap
    // and the clear count stays at 1.
    QTest::mouseClick(emptyText, Qt::LeftButton, {}, emptyText->markRect().center().toPoint());
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(clears, 1);
}

// ---- password strength

TEST(StrengthMeter, ClampsAndColours) {
    const auto& c = VeltoColorScheme::light();
    struct Case {
        int score;
        int clamped;
        QColor color;
    };
    const Case cases[] = {{-1, 0, c.danger}, {0, 0, c.danger},  {1, 1, c.warning},
                          {2, 2, c.warning}, {3, 3, c.success}, {4, 4, c.success},
                          {7, 4, c.success}};
    for (const Case& k : cases) {
        PasswordStrengthMeter m(k.score);
        EXPECT_EQ(m.score(), k.clamped);
        // The coloured and the track part always add up to 5: a score of 2 gives 3 and 2, the
        // clamped -1 gives 1 and 4, and 7 gives 5 and 0. Even the lowest score thus shows some
        // colour.
        EXPECT_EQ(m.coloredFlex(), k.clamped + 1);
        EXPECT_EQ(m.trackFlex(), 4 - k.clamped);
        // The colour function is handed the raw score, so it has to cope with values outside 0 to
        // 4 by itself.
        EXPECT_EQ(PasswordStrengthMeter::colorForScore(c, k.score), k.color);
    }
}

TEST(StrengthMeter, HintAfterThreeHundredMilliseconds) {
    TestWindow w;
    auto* meter = w.add(new PasswordStrengthMeter(3, QString("Strong"), "Hard to guess", true));
    w.show();
    sendEnter(meter);
    // Stopping one millisecond short and then adding it pins the delay to exactly 300.
    w.clock.advance(299);
    EXPECT_FALSE(meter->tooltipShown());
    w.clock.advance(1);
    EXPECT_TRUE(meter->tooltipShown());
    sendLeave(meter);
    EXPECT_FALSE(meter->tooltipShown());
    // Leaving before the delay is over has to cancel the pending hint. Advancing well past 300
    // shows that no late timer brings it up after the pointer has gone.
    sendEnter(meter);
    sendLeave(meter);
    w.clock.advance(1000);
    EXPECT_FALSE(meter->tooltipShown());
}

TEST(ColoredPasswordController, NotifiesOnlyOnChange) {
    ColoredPasswordController controller;
    int changes = 0;
    QObject::connect(&controller, &ColoredPasswordController::enabledChanged, [&] { ++changes; });
    controller.setEnabled(true);
    // Colouring is on from the start, so enabling it again is no change and must not emit the
    // signal.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(controller.formatsFor("a1", VeltoColorScheme::light()).size(), 2);
    controller.setEnabled(false);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(controller.formatsFor("a1", VeltoColorScheme::light()).isEmpty());
}

// ---- field cells

TEST(FieldGroup, SeparatorsBetweenCellsOnly) {
    TestWindow w;
    auto* one = w.add(new VeltoFieldGroup({new QLabel("a")}));
    auto* three = w.add(new VeltoFieldGroup({new QLabel("a"), new QLabel("b"), new QLabel("c")}));
    auto* empty = w.add(new VeltoFieldGroup({}));
    w.show();
    EXPECT_EQ(one->separatorCount(), 0);
    ASSERT_EQ(three->separatorLines().size(), 2);
    for (const QLineF& line : three->separatorLines()) {
        // The lines start 16 pixels in and run to the right edge of the group. With three cells
        // there are two lines, as none is drawn before the first cell or after the last.
        EXPECT_EQ(line.x1(), 16);
        EXPECT_EQ(line.x2(), three->width());
    }
    // A group without cells hides itself even when its window is shown, and its zero size keeps it
    // from leaving a gap.
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(empty->size(), QSize(0, 0));
}

TEST(FieldCell, LabelFollowsErrorAndFocusAndCellTakesNoFocus) {
    TestWindow w;
    VeltoInputOptions o;
    o.bare = true;
    o.onChanged = [](const QString&) {};
    auto* input = new VeltoInput(o);
    auto* cell = w.add(new VeltoFieldCell(
        {QString("Username"), nullptr, input, nullptr, nullptr, QString("A note")}));
    auto* other = w.add(new VeltoInput(o));
    auto* errored = w.add(new VeltoFieldCell({QString("PIN"), nullptr, new QLabel("12"), nullptr,
                                              nullptr, QString("note"), QString("Too short")}));
    w.show();
    EXPECT_EQ(cell->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(cell->labelColor(), velto(cell).textSecondary);
    EXPECT_EQ(cell->footnote(), "A note");
    QTest::mouseClick(input->editor(), Qt::LeftButton);
    // The cell takes no focus of its own, yet counts as focused while the editor inside it has the
    // focus, and its label turns to the accent colour.
    EXPECT_TRUE(cell->isFocused());
    EXPECT_EQ(cell->labelColor(), velto(cell).accent);
    other->editor()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(cell->isFocused());
    EXPECT_EQ(errored->labelColor(), velto(errored).danger);
    // The error takes the place of the note, and the label uses the danger colour without any
    // focus.
    EXPECT_EQ(errored->footnote(), "Too short");
}

TEST(FieldSectionHeader, TrailingElementRowIsTwentyEightHigh) {
    TestWindow w;
    auto* header =
        w.add(new VeltoFieldSectionHeader("Login", new VeltoIconButton(
                                                       VeltoIcons::plus, [] {}, "Add", 28)));
    w.show();
    EXPECT_EQ(header->height(), 28 + 6);
    // A trailing element cuts the right margin from 16 to 4, and the 6 pixels at the bottom
    // explain the extra height above the 28-pixel button.
    EXPECT_EQ(header->layout()->contentsMargins(), QMargins(16, 0, 4, 6));
    VeltoFieldSectionHeader plain("Notes");
    EXPECT_EQ(plain.layout()->contentsMargins(), QMargins(16, 0, 16, 6));
}

TEST(Field, ErrorReplacesNote) {
    // Of the two texts only one is shown: the error wins, then the note, and with neither the
    // footnote is an empty string.
    EXPECT_EQ(VeltoField("Name", nullptr, QString("note"), QString("taken")).footnote(), "taken");
    EXPECT_EQ(VeltoField("Name", nullptr, QString("note")).footnote(), "note");
    EXPECT_EQ(VeltoField("Name", nullptr).footnote(), "");
}

}  // namespace
