/*
 * Exercises the text input and the search bar as live widgets: what they report, how they are
 * painted and when they ask for secure keyboard entry. A test typically fills an options struct,
 * hands a new input to a test window, shows it, then drives it through editor() with focus changes
 * and key clicks and reads the state back. Text flows both ways through a controller: typing
 * updates it and runs the change callback, while a write by its owner updates the editor silently.
 * The secure entry tests install two counting hooks on a window and move focus around to see when
 * they run. Tests of plain text styles skip the window, since the options alone decide those.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/tests/widget_test_support.h"
#include "design_system/tokens/velto_text.h"

namespace {

// Running totals instead of flags, so a test can tell a new request from a missing one, as when
// focus returns to an obscured input and enabled goes from 1 to 2.
struct SecureCounts {
    int enabled = 0;
    int disabled = 0;
};

// Three inputs start from the same options and differ by one setting at a time. With neither a
// controller nor a change callback the text is for display: the plain one still accepts the mouse,
// so its text can be selected, while the obscured one refuses both focus and mouse.
TEST(Input, ReadOnlyWithoutControllerOrCallback) {
    TestWindow w;
    VeltoInputOptions display;
    display.initialValue = "shown";
    auto* input = w.add(new VeltoInput(display));
    VeltoInputOptions secret = display;
    secret.obscure = true;
    auto* hidden = w.add(new VeltoInput(secret));
    VeltoInputOptions editable = display;
    // The callback does nothing on purpose; its mere presence makes the field editable.
    editable.onChanged = [](const QString&) {};
    auto* edit = w.add(new VeltoInput(editable));
    w.show();
    EXPECT_TRUE(input->isReadOnly());
    EXPECT_TRUE(input->lineEdit()->isReadOnly());
    EXPECT_EQ(input->text(), "shown");
    EXPECT_EQ(hidden->lineEdit()->focusPolicy(), Qt::NoFocus);  // cannot be selected
    EXPECT_TRUE(hidden->lineEdit()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(hidden->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_FALSE(input->lineEdit()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(Input, ReportsEditsAndSharesTheController) {
    TestWindow w;
    VeltoTextController controller("start");
    QStringList edits, submits;
    VeltoInputOptions o;
    o.controller = &controller;
    o.onChanged = [&](const QString& t) { edits.append(t); };
    o.onSubmitted = [&](const QString& t) { submits.append(t); };
    auto* input = w.add(new VeltoInput(o));
    w.show();
    EXPECT_EQ(input->lineEdit()->text(), "start");
    input->editor()->setFocus();
    // End puts the cursor behind "start", so the typed letters append to it wherever focusing left
    // the cursor.
    QTest::keyClick(input->editor(), Qt::Key_End);
    QTest::keyClicks(input->editor(), "ed");
    EXPECT_EQ(controller.text(), "started");
    // The callback runs once per keystroke with the whole text, so two keys give "starte" and then
    // "started".
    EXPECT_EQ(edits, (QStringList{"starte", "started"}));
    QTest::keyClick(input->editor(), Qt::Key_Return);
    EXPECT_EQ(submits, QStringList{"started"});
    // The owner's write must reach the line edit through the shared controller, without any call
    // on the input itself.
    controller.setText("set by owner");
    EXPECT_EQ(input->lineEdit()->text(), "set by owner");
    EXPECT_EQ(edits.size(), 2);  // setting from outside is not an edit
}

TEST(Input, BoxStatesFocusErrorAndRing) {
    TestWindow w;
    VeltoInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = w.add(new VeltoInput(o));
    VeltoInputOptions e = o;
    e.error = true;
    auto* errored = w.add(new VeltoInput(e));
    w.show();
    // Expected colours are read from the scheme that applies to this widget, so the test checks
    // which token is used and survives a change of the token's value.
    const auto& c = velto(input);
    EXPECT_EQ(input->height(), 38);
    EXPECT_EQ(input->currentFill(), c.fill);
    EXPECT_EQ(input->currentBorder(), QColor(Qt::transparent));
    input->editor()->setFocus();
    EXPECT_TRUE(input->isFocused());
    EXPECT_EQ(input->currentFill(), c.surface);
    EXPECT_EQ(input->currentBorder(), c.accent);
    EXPECT_DOUBLE_EQ(input->currentBorderWidth(), 1.2);
    EXPECT_TRUE(input->showsFocusRing());
    // Error takes precedence over focus: the border stays in the danger colour and the ring is
    // withheld, although this input now has the focus.
    errored->editor()->setFocus();
    EXPECT_EQ(errored->currentBorder(), c.danger);
    EXPECT_FALSE(errored->showsFocusRing());
}

// The large flag means different things by form: with bare it gives a title of size 20 and weight
// 600, alone it gives size 15 in a box 44 high. The inputs never enter a window, so their styles
// must be ready right after construction.
TEST(Input, TextStylesByForm) {
    VeltoInputOptions title;
    title.bare = true;
    title.large = true;
    VeltoTextStyle s = VeltoInput(title).textStyle();
    EXPECT_EQ(s.size, 20);
    EXPECT_EQ(s.weight, 600);
    EXPECT_EQ(s.height, 1.25);
    VeltoInputOptions large;
    large.large = true;
    EXPECT_EQ(VeltoInput(large).textStyle().size, 15);
    EXPECT_EQ(VeltoInput(large).sizeHint().height(), 44);
    VeltoInputOptions mono;
    mono.monospace = true;
    const VeltoInput monoInput(mono);
    // Spacing and the fixed-width face belong to the typed text; the placeholder keeps the
    // ordinary face even when monospace is set.
    EXPECT_EQ(monoInput.textStyle().letterSpacing, 0.5);
    EXPECT_TRUE(monoInput.textStyle().mono);
    EXPECT_FALSE(monoInput.placeholderStyle().mono);
    VeltoInputOptions bare;
    bare.bare = true;
    EXPECT_EQ(VeltoInput(bare).textStyle().height, 1.4);
}

TEST(Input, AMonospaceFieldShowsItsHintInTheTextFaceAndWhatIsTypedInMonospace) {
    VeltoInputOptions mono;
    mono.monospace = true;
    mono.hint = QStringLiteral("Master password");
    VeltoInput input(mono);
    // Reads the editor's font anew on each call, because the face is expected to change as the
    // text goes from empty to filled and back.
    const auto families = [&] { return input.editor()->font().families(); };
    EXPECT_EQ(families(), veltoSansFamilies());
    // The options named no controller, so this one is supplied by the input itself.
    input.controller()->setText(QStringLiteral("abc"));
    EXPECT_EQ(families(), veltoMonoFamilies());
    input.controller()->setText(QString());
    EXPECT_EQ(families(), veltoSansFamilies());
    // Without a hint there is nothing to show in another face.
    VeltoInputOptions bareMono;
    bareMono.monospace = true;
    EXPECT_EQ(VeltoInput(bareMono).editor()->font().families(), veltoMonoFamilies());
}

TEST(Input, MultiLineBoxIsAtLeastEightyEightHigh) {
    TestWindow w;
    VeltoInputOptions o;
    o.maxLines = 5;
    o.leadingIcon = VeltoIcons::note;
    o.onChanged = [](const QString&) {};
    auto* input = w.add(new VeltoInput(o));
    // The stretch absorbs the spare height of the window. Without it the layout could stretch the
    // input, and the check for 88 would pass without the input asking for that height.
    w.layout->addStretch(1);
    w.show();
    EXPECT_TRUE(input->isMultiLine());
    // A multi-line input is backed by textEdit(); the assertion stops the test here because the
    // lines below dereference it.
    ASSERT_NE(input->textEdit(), nullptr);
    EXPECT_GE(input->height(), 88);
    EXPECT_EQ(input->textEdit()->geometry().top(), 8);
    // A long text scrolls with the design system's slim bar, not the style's.
    EXPECT_NE(qobject_cast<VeltoScrollBar*>(input->textEdit()->verticalScrollBar()), nullptr);
}

TEST(Input, SecureEntryOncePerFocusAndOffOnRemoval) {
    TestWindow w;
    SecureCounts counts;
    VeltoInputOptions o;
    o.obscure = true;
    o.onChanged = [](const QString&) {};
    auto* secret = w.add(new VeltoInput(o));
    VeltoInputOptions plainOptions;
    plainOptions.onChanged = [](const QString&) {};
    auto* plain = w.add(new VeltoInput(plainOptions));
    w.show();
    // Hooks belong to one window, the first run when secure entry begins and the second when it
    // ends. Here they are installed after the inputs exist, so the input has to look them up when
    // it gains focus.
    SecureInputBridge::install(w.window.get(),
                               {[&] { ++counts.enabled; }, [&] { ++counts.disabled; }});
    secret->editor()->setFocus();
    EXPECT_EQ(counts.enabled, 1);
    EXPECT_TRUE(secret->secureEngaged());
    secret->editor()->setFocus();  // focusing again without losing focus
    EXPECT_EQ(counts.enabled, 1);
    // Moving to a plain input ends the request made by the obscured one.
    plain->editor()->setFocus();
    EXPECT_EQ(counts.disabled, 1);
    plain->editor()->setFocus();
    EXPECT_EQ(counts.enabled, 1);  // plain inputs never ask
    secret->editor()->setFocus();
    EXPECT_EQ(counts.enabled, 2);
    // The input is deleted while it still holds secure entry. It must release it on the way out,
    // bringing disabled to 2 to match enabled; otherwise the window would stay in that mode with
    // no widget left to end it.
    delete secret;
    EXPECT_EQ(counts.disabled, 2);
}

TEST(Input, ChangingObscureWhileFocusedCallsNothing) {
    TestWindow w;
    SecureCounts counts;
    SecureInputBridge::install(w.window.get(),
                               {[&] { ++counts.enabled; }, [&] { ++counts.disabled; }});
    VeltoInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = w.add(new VeltoInput(o));
    auto* other = w.add(new VeltoInput(o));
    w.show();
    input->editor()->setFocus();
    // Gaining focus is what triggers a request. Turning obscure on afterwards changes nothing
    // until the next focus, so enabled stays 0.
    input->setObscure(true);
    EXPECT_EQ(counts.enabled, 0);
    // This input never engaged secure entry, so losing focus must not release it; an unmatched
    // call would upset the balance of the two hooks.
    other->editor()->setFocus();
    EXPECT_EQ(counts.disabled, 0);
    // The second focus finds obscure set and makes the first request.
    input->editor()->setFocus();
    EXPECT_EQ(counts.enabled, 1);
    // The reverse case: dropping obscure during focus does not release secure entry at that moment
    // either.
    input->setObscure(false);
    EXPECT_EQ(counts.disabled, 0);
}

// Hooks on one window must not serve another. The main window has them and the panel does not, so
// an obscured input in the panel asks for nothing and still accepts typing.
TEST(Input, WindowsWithoutHooksRequestNothing) {
    TestWindow main;
    TestWindow panel;
    SecureCounts counts;
    SecureInputBridge::install(main.window.get(),
                               {[&] { ++counts.enabled; }, [&] { ++counts.disabled; }});
    VeltoInputOptions o;
    o.obscure = true;
    o.onChanged = [](const QString&) {};
    auto* input = panel.add(new VeltoInput(o));
    panel.show();
    input->editor()->setFocus();
    EXPECT_EQ(counts.enabled, 0);
    QTest::keyClicks(input->editor(), "secret");
    EXPECT_EQ(input->text(), "secret");
}

TEST(Input, AFixedSizeSuffixWithoutAHintKeepsItsSizeInsideTheBox) {
    // A plain widget of fixed size has no size hint of its own; the box must still give it its
    // size, inside its right edge, and keep the text clear of it.
    TestWindow w;
    // Both box heights are tried in the same window, and the streamed text tells which of them
    // failed.
    for (const bool large : {false, true}) {
        auto* suffix = new QWidget;
        suffix->setFixedSize(32, 32);
        VeltoInputOptions o;
        o.suffix = suffix;
        o.large = large;
        o.onChanged = [](const QString&) {};
        auto* input = w.add(new VeltoInput(o));
        // A known width of 300 makes the input's right edge independent of how wide the window
        // happens to be.
        input->setFixedWidth(300);
        w.show();
        EXPECT_EQ(suffix->size(), QSize(32, 32)) << "large " << large;
        EXPECT_TRUE(input->rect().contains(suffix->geometry())) << "large " << large;
        EXPECT_LE(input->editor()->geometry().right(), suffix->geometry().left())
            << "large " << large;
    }
}

TEST(SearchBar, ClearButtonFollowsTheText) {
    TestWindow w;
    QStringList changes;
    auto* bar =
        w.add(new VeltoSearchBar("Search", nullptr, [&](const QString& t) { changes.append(t); }));
    w.show();
    EXPECT_FALSE(bar->clearButton()->isVisible());
    bar->input()->editor()->setFocus();
    QTest::keyClick(bar->input()->editor(), Qt::Key_G);
    EXPECT_TRUE(bar->clearButton()->isVisible());
    EXPECT_EQ(bar->clearButton()->size(), QSize(28, 28));
    // Clearing by the button counts as an edit, so the callback gets an empty string after "g".
    // Focus must also stay with the editor, letting the user type a new search at once.
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(bar->input()->text(), "");
    EXPECT_EQ(changes, (QStringList{"g", ""}));
    EXPECT_TRUE(bar->input()->editor()->hasFocus());
    EXPECT_FALSE(bar->clearButton()->isVisible());
}

}  // namespace

namespace {

TEST(Input, FollowsAThemeSwitch) {
    TestWindow w;
    VeltoInputOptions o;
    o.onChanged = [](const QString&) {};
    auto* input = w.add(new VeltoInput(o));
    w.show();
    EXPECT_EQ(input->lineEdit()->palette().color(QPalette::Text),
              VeltoColorScheme::light().textPrimary);
    // The switch happens after the input is shown, and the checks follow without running the event
    // loop, so the line edit's palette and the box fill must both be updated by the time setTheme
    // returns.
    w.env->setTheme(VeltoTheme::dark());
    EXPECT_EQ(input->lineEdit()->palette().color(QPalette::Text),
              VeltoColorScheme::dark().textPrimary);
    EXPECT_EQ(input->currentFill(), VeltoColorScheme::dark().fill);
}

}  // namespace
