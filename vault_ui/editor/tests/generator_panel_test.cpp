// The generator panel and its popover: which request each control sends, that only the newest
// answer is shown whatever order the answers arrive in, the refused last character class, the
// custom charset thresholds, the mode switch showing the mode, a language switch that keeps
// what the panel holds, and a fresh panel at every opening of the card.

#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app_core/platform/signal_wait.h"
#include "app_core/services/providers.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "vault_ui/editor/generator_popover.h"
#include "vault_ui/editor/password_generator_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// A generator whose answers the test releases one by one, in any order.
class GatedGenerator final : public PasswordGeneratorService {
public:
    struct Call {
        std::optional<PasswordGenOptions> password;
        std::optional<PassphraseGenOptions> passphrase;
        QTimer gate;
        QString answer;
        bool fail = false;
    };
    std::vector<std::unique_ptr<Call>> calls;
    std::optional<QString> scored;

    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions options) override {
        auto& c = add();
        c.password = options;
        return wait(&c);
    }
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions options) override {
        auto& c = add();
        c.passphrase = options;
        return wait(&c);
    }
    QCoro::Task<int> evaluateScore(QString password) override {
        scored = password;
        co_return 3;
    }
    // Lets call `i` answer with `value` (or fail).
    void release(size_t i, const QString& value, bool fail = false) {
        calls[i]->answer = value;
        calls[i]->fail = fail;
        calls[i]->gate.start(0);
        ui::testing::settle();
    }

private:
    Call& add() {
        calls.push_back(std::make_unique<Call>());
        calls.back()->gate.setSingleShot(true);
        return *calls.back();
    }
    static QCoro::Task<GeneratedPassword> wait(Call* c) {
        platform::SignalWait gate(&c->gate, &QTimer::timeout);
        co_await gate;
        if (c->fail)
            throw std::runtime_error("refused");
        co_return GeneratedPassword{c->answer, 2};
    }
};

struct PanelTest : ::testing::Test {
    std::shared_ptr<GatedGenerator> gen = std::make_shared<GatedGenerator>();
    state::ProviderContainer ref{{passwordGeneratorServiceProvider.overrideWithValue(
        std::shared_ptr<PasswordGeneratorService>(gen))}};
    ui::testing::UiWindow win;
    QStringList generated;

    PasswordGeneratorPanel* panel(std::optional<QString> initial = {}) {
        PasswordGeneratorPanel::Options o;
        o.initialValue = initial;
        o.compact = true;
        o.onGenerated = [this](const QString& v) { generated << v; };
        auto* p = new PasswordGeneratorPanel(ref, o, win.get());
        p->show();
        ui::testing::settle();
        return p;
    }
};

}  // namespace

TEST_F(PanelTest, FirstValueIsGeneratedWithTheDefaults) {
    auto* p = panel();
    ASSERT_EQ(gen->calls.size(), 1u);
    EXPECT_EQ(*gen->calls[0]->password, PasswordGenOptions{});  // 20, all four classes
    EXPECT_TRUE(p->value().isEmpty());
    gen->release(0, "first-value");
    EXPECT_EQ(p->value(), "first-value");
    EXPECT_EQ(generated, QStringList{"first-value"});
}

TEST_F(PanelTest, InitialValueIsScoredNotGenerated) {
    auto* p = panel(QString("typed-pass"));
    EXPECT_TRUE(gen->calls.empty());
    EXPECT_EQ(gen->scored, "typed-pass");
    EXPECT_EQ(p->score(), 3);
    EXPECT_TRUE(generated.isEmpty());
    // An empty initial text is no initial text.
    panel(QString());
    EXPECT_EQ(gen->calls.size(), 1u);
}

TEST_F(PanelTest, OnlyTheNewestAnswerIsShown) {
    auto* p = panel();
    gen->release(0, "v0");
    generated.clear();
    p->setLength(21);
    p->setCharClass(PasswordGeneratorPanel::CharClass::symbols, false);
    p->setAmbiguous(true);
    ASSERT_EQ(gen->calls.size(), 4u);
    gen->release(3, "third");
    gen->release(1, "first");
    gen->release(2, "second");
    EXPECT_EQ(p->value(), "third");
    EXPECT_EQ(generated, QStringList{"third"});
    EXPECT_EQ(gen->calls[1]->password->length, 21);
    EXPECT_FALSE(gen->calls[2]->password->symbols);
    EXPECT_TRUE(gen->calls[3]->password->avoidAmbiguous);
}

TEST_F(PanelTest, ControlsAndTheRequestsTheySend) {
    using C = PasswordGeneratorPanel::CharClass;
    auto* p = panel();
    gen->release(0, "v0");
    p->setLength(20.3);  // the same whole number: no request
    EXPECT_EQ(gen->calls.size(), 1u);
    // Down to Digits alone; switching Digits off then is refused without a request.
    p->setCharClass(C::symbols, false);
    p->setCharClass(C::upper, false);
    p->setCharClass(C::lower, false);
    const size_t before = gen->calls.size();
    p->setCharClass(C::digits, false);
    EXPECT_EQ(gen->calls.size(), before);
    EXPECT_TRUE(p->randomOptions().digits);
    // A custom charset is sent once it has two characters, as typed.
    p->setCustomText("x");
    p->setCustom(true);
    EXPECT_EQ(gen->calls.size(), before);
    p->setCustomText(" x ");
    EXPECT_EQ(gen->calls.size(), before);
    p->setCustomText(" xy");
    ASSERT_EQ(gen->calls.size(), before + 1);
    EXPECT_EQ(gen->calls.back()->password->customSymbols, " xy");
    // A refused request leaves the value as it was.
    gen->release(gen->calls.size() - 1, "", true);
    EXPECT_EQ(p->value(), "v0");
    // PIN: six digits only; back to Random keeps the random options.
    p->setMode(GeneratorMode::pin);
    const PasswordGenOptions pin = *gen->calls.back()->password;
    EXPECT_EQ(pin.length, 6);
    EXPECT_TRUE(pin.digits && !pin.lower && !pin.upper && !pin.symbols);
    p->setMode(GeneratorMode::random);
    EXPECT_EQ(gen->calls.back()->password->customSymbols, " xy");
    // Passphrase: five words joined by "." with a number; the same chip asks again.
    p->setMode(GeneratorMode::passphrase);
    EXPECT_EQ(*gen->calls.back()->passphrase, (PassphraseGenOptions{5, ".", false, true}));
    const size_t n = gen->calls.size();
    p->setSeparator(".");
    EXPECT_EQ(gen->calls.size(), n + 1);
}

TEST_F(PanelTest, TheModeSwitchShowsTheModeThePanelIsIn) {
    auto* p = panel();
    gen->release(0, "v0");
    auto* segment = p->findChild<VeltoSegmentedBase*>("generatorMode");
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->selectedIndex(), 0);
    p->setMode(GeneratorMode::pin);
    EXPECT_EQ(segment->selectedIndex(), 2);
    // A tap on a segment switches the mode and moves the highlight with it.
    QTest::mouseClick(segment, Qt::LeftButton, {}, segment->segmentRect(1).center().toPoint());
    ui::testing::settle();
    EXPECT_EQ(p->mode(), GeneratorMode::passphrase);
    EXPECT_EQ(segment->selectedIndex(), 1);
    EXPECT_TRUE(gen->calls.back()->passphrase.has_value());
}

TEST_F(PanelTest, ALanguageSwitchRewritesTheTextsAndKeepsTheValueModeAndOptions) {
    using C = PasswordGeneratorPanel::CharClass;
    auto* p = panel();
    gen->release(0, "v0");
    p->setLength(30);
    p->setCharClass(C::symbols, false);
    p->setCustom(true);
    p->setCustomText("xyz");
    p->setMode(GeneratorMode::passphrase);
    p->setWords(7);
    gen->release(gen->calls.size() - 1, "seven-word-phrase");
    ASSERT_EQ(p->value(), "seven-word-phrase");
    const size_t requests = gen->calls.size();

    installAppLocalizations(win.get(), AppLocale::zh);
    ui::testing::settle();
    ui::testing::settle();
    EXPECT_EQ(gen->calls.size(), requests);  // no new value is asked for
    EXPECT_EQ(p->value(), "seven-word-phrase");
    EXPECT_EQ(p->mode(), GeneratorMode::passphrase);
    EXPECT_EQ(p->passphraseOptions(), (PassphraseGenOptions{7, ".", false, true}));
    const PasswordGenOptions random = p->randomOptions();
    EXPECT_EQ(random.length, 30);
    EXPECT_FALSE(random.symbols);
    EXPECT_EQ(random.customSymbols, "xyz");
    // The controls show it, in the new language.
    QStringList texts;
    for (auto* label : p->findChildren<VeltoLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("7 个单词")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("30 个字符")) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains("Options")) << texts.join(" | ").toStdString();
    EXPECT_EQ(p->findChild<VeltoSegmentedBase*>("generatorMode")->selectedIndex(), 1);
    auto* charset = p->findChild<VeltoInput*>("generatorCharset");
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(charset->text(), "xyz");
    EXPECT_TRUE(p->findChild<VeltoToggle*>("generatorCustom")->value());
    EXPECT_EQ(p->findChild<ColoredPasswordText*>("generatorValue")->text(), "seven-word-phrase");
    // And it still works: the next option change asks for a value and shows it.
    p->setWords(4);
    gen->release(gen->calls.size() - 1, "four-word-phrase");
    EXPECT_EQ(p->findChild<ColoredPasswordText*>("generatorValue")->text(), "four-word-phrase");
}

TEST(PanelHeight, EveryModeKeepsTheHeightOfTheTallestRowsAndNoMore) {
    for (const QSize window : {QSize(390, 844), QSize(1100, 800)}) {
        auto gen = std::make_shared<GatedGenerator>();
        state::ProviderContainer ref{{passwordGeneratorServiceProvider.overrideWithValue(
            std::shared_ptr<PasswordGeneratorService>(gen))}};
        ui::testing::UiWindow win(AppLocale::en, VeltoTheme::light(), window);
        auto* p = new PasswordGeneratorPanel(ref, {}, win.get());
        const int width = std::min(window.width() - 40, 560);
        p->setGeometry(20, 20, width, p->heightForWidth(width));
        p->show();
        ui::testing::settle();
        SCOPED_TRACE(p->touchForm() ? "phone" : "desktop");
        auto* rows = p->findChild<QStackedWidget*>();
        ASSERT_NE(rows, nullptr);
        int tallest = 0;
        for (int i = 0; i < rows->count(); ++i)
            tallest = std::max(tallest, rows->widget(i)->heightForWidth(rows->width()));
        const int height = p->heightForWidth(width);
        for (const GeneratorMode mode :
             {GeneratorMode::passphrase, GeneratorMode::pin, GeneratorMode::random}) {
            p->setMode(mode);
            ui::testing::settle();
            EXPECT_EQ(p->heightForWidth(width), height);
            // Laid out at that height, the rows get what the tallest mode needs, not more.
            p->resize(width, p->heightForWidth(width));
            ui::testing::settle();
            EXPECT_EQ(rows->height(), tallest) << int(mode);
        }
    }
}

TEST_F(PanelTest, EveryOpeningBuildsAFreshPanelFromTheFieldText) {
    QString field = "abc";
    auto* pop = new PasswordGeneratorPopover(
        ref, [&] { return field; }, [&](const QString& v) { field = v; }, win.get());
    pop->move(690, 20);
    pop->show();
    ui::testing::settle();
    ui::testing::click(pop->button());
    ASSERT_TRUE(pop->isOpen());
    auto* first = win.get()->findChild<PasswordGeneratorPanel*>("gen-panel-1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value(), "abc");
    // The card keeps the 8-pixel margin at the right edge of the window.
    QWidget* card = pop->overlay()->card();
    EXPECT_EQ(card->geometry().right() + 1, win.get()->width() - kGeneratorCardMargin);
    first->setLength(30);
    gen->release(gen->calls.size() - 1, "generated-into-field");
    EXPECT_EQ(field, "generated-into-field");
    // A tap outside closes the card; the next opening starts from the field's text again.
    QTest::mouseClick(pop->overlay(), Qt::LeftButton, {}, QPoint(5, 500));
    ui::testing::settle();
    EXPECT_FALSE(pop->isOpen());
    ui::testing::click(pop->button());
    auto* second = win.get()->findChild<PasswordGeneratorPanel*>("gen-panel-2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value(), "generated-into-field");
}
