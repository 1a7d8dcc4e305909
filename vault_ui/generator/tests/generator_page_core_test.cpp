// The generator page over the real core: the values the page's panel shows honour every option
// (a thousand values per set of options, set through the panel's controls), copying puts a
// value into the history (five at most, newest first, never twice) and onto the clipboard as a
// concealed secret, and the page takes the phone's large title or the desktop's header bar by
// the window's width.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "vault_core/generator/password_generator.h"
#include "vault_ui/editor/password_generator_panel.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

constexpr int kValuesPerSet = 1000;

class GeneratorPageTest : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        auto store = KeyValueStore::open(_prefsDir.path());
        prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        // The bridge comes from the running core, so the panel's values are really generated. The
        // host messenger and the clipboard are replaced by in-memory ones, whose records the tests
        // read.
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host)));
        // The service is built with the container's own clock and the fixture's clipboard object,
        // so whatever the page copies can be read back from clipboard->writes.
        overrides.push_back(clipboardSecurityServiceProvider.overrideWith([this](state::Ref ref) {
            return std::make_shared<ClipboardSecurityService>(clipboard, ref.read(clockProvider));
        }));
        ref = std::make_unique<state::ProviderContainer>(std::move(overrides));
    }
    // The window goes first because its page holds a reference to the container. The condition is
    // never true, so the last line simply runs events for the full 100 milliseconds and lets
    // leftover work finish.
    void TearDown() override {
        window.reset();
        ref.reset();
        fakes::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    }

    // Opens a fresh window with a page in it. A second call replaces the window and destroys the
    // earlier page, so pointers to the old page and its panel must not be used after it.
    PasswordGeneratorPage* show(QSize size = {1100, 800}) {
        window = std::make_unique<UiWindow>(AppLocale::en, VeltoTheme::light(), size);
        ProviderScope::install(window->get(), *ref);
        auto* layout = new QVBoxLayout(window->get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new PasswordGeneratorPage(*ref, window->get());
        layout->addWidget(page);
        page->show();
        settle();
        return page;
    }

    // The panel's value once it is not `before` any more (the answer of the request just sent).
    QString nextValue(PasswordGeneratorPanel* panel, int generationBefore, const QString& before) {
        // Both conditions are needed: a higher generation alone does not show that the displayed
        // value has been replaced. After five seconds the test is marked as failed, but the
        // current value is still returned and the caller goes on.
        const bool changed = fakes::runEventsUntil(
            [&] { return panel->generation() > generationBefore && panel->value() != before; },
            std::chrono::seconds(5));
        EXPECT_TRUE(changed) << "no new value";
        return panel->value();
    }

    // Asks the panel for `n` new values, as its Regenerate button does, and checks every value
    // it shows.
    void everyValue(PasswordGeneratorPanel* panel, const std::function<void(const QString&)>& check,
                    int n = kValuesPerSet) {
        for (int i = 0; i < n; ++i) {
            bridge_test::awaitTask(panel->regenerate());
            check(panel->value());
            // An ASSERT inside check leaves only that callback, so the loop has to look for the
            // failure itself; otherwise one bad value could be reported a thousand times. A
            // failure from earlier in the same test also ends the loop, after its first value.
            if (::testing::Test::HasFailure())
                return;
        }
    }

    QTemporaryDir _prefsDir;
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<UsageStatsService> usage;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::unique_ptr<state::ProviderContainer> ref;
    std::unique_ptr<UiWindow> window;
};

// The alphabets are taken from the core's own tables, so the tests follow any change to them. The
// length is passed explicitly, which makes no demand for a terminating null.
const QString kLower = QString::fromLatin1(core::generator::kLowerChars.data(),
                                           qsizetype(core::generator::kLowerChars.size()));
const QString kUpper = QString::fromLatin1(core::generator::kUpperChars.data(),
                                           qsizetype(core::generator::kUpperChars.size()));
const QString kDigits = QString::fromLatin1(core::generator::kDigitChars.data(),
                                            qsizetype(core::generator::kDigitChars.size()));
const QString kSymbols = QString::fromLatin1(core::generator::kSymbolChars.data(),
                                             qsizetype(core::generator::kSymbolChars.size()));
const QString kAmbiguous = QString::fromLatin1(core::generator::kAmbiguousChars.data(),
                                               qsizetype(core::generator::kAmbiguousChars.size()));

// An empty value passes this check, so the callers compare the size first.
bool onlyFrom(const QString& value, const QString& alphabet) {
    for (QChar c : value)
        if (!alphabet.contains(c))
            return false;
    return true;
}
bool anyFrom(const QString& value, const QString& chars) {
    for (QChar c : value)
        if (chars.contains(c))
            return true;
    return false;
}

}  // namespace

TEST_F(GeneratorPageTest, EveryRandomOptionSetIsHonouredOnAThousandValues) {
    using C = PasswordGeneratorPanel::CharClass;
    PasswordGeneratorPage* page = show();
    PasswordGeneratorPanel* panel = page->panel();
    // The first value: 20 characters of all four classes.
    nextValue(panel, 0, QString());
    // Twenty characters is the panel's length before any option has been touched.
    EXPECT_EQ(panel->value().size(), 20);

    struct Set {
        const char* name;
        int length;
        bool symbols, digits, upper, lower, avoidAmbiguous;
    };
    // The four flags after the length stand for symbols, digits, upper and lower case, in that
    // order, and the fifth leaves out look-alikes. "digits and symbols, 12" is therefore true,
    // true, false, false, false.
    const Set sets[] = {
        {"all four, 20", 20, true, true, true, true, false},
        {"all four without look-alikes, 8", 8, true, true, true, true, true},
        {"letters only, 64", 64, false, false, true, true, false},
        {"digits and symbols, 12", 12, true, true, false, false, false},
        {"lower case alone without look-alikes, 16", 16, false, false, false, true, true},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        // Through the controls: the length, then each class on before any goes off (the last
        // class can never be switched off), then the look-alikes.
        panel->setLength(set.length);
        for (C c : {C::symbols, C::digits, C::upper, C::lower})
            panel->setCharClass(c, true);
        panel->setCharClass(C::symbols, set.symbols);
        panel->setCharClass(C::digits, set.digits);
        panel->setCharClass(C::upper, set.upper);
        panel->setCharClass(C::lower, set.lower);
        panel->setAmbiguous(set.avoidAmbiguous);
        QString alphabet;
        QList<QString> classes;
        // Works out on its own what the generator may use: the classes that are on, less the
        // look-alikes when they are avoided. For the last set this leaves a single class, the
        // lower-case letters without the ambiguous ones.
        for (const auto& [on, chars] :
             {std::pair{set.lower, kLower}, std::pair{set.upper, kUpper},
              std::pair{set.digits, kDigits}, std::pair{set.symbols, kSymbols}}) {
            if (!on)
                continue;
            QString c = chars;
            if (set.avoidAmbiguous)
                for (QChar a : kAmbiguous)
                    c.remove(a);
            // The class is stored after the look-alikes have been removed, so the check for a
            // missing class accepts only characters that may really occur.
            classes << c;
            alphabet += c;
        }
        QSet<QString> seen;
        everyValue(panel, [&](const QString& v) {
            ASSERT_EQ(v.size(), set.length) << v.toStdString();
            ASSERT_TRUE(onlyFrom(v, alphabet)) << v.toStdString();
            // Every class that is on must appear in every single value, not just now and then.
            // This is hardest on the set of length 8, where four classes share eight places.
            for (const QString& c : classes)
                ASSERT_TRUE(anyFrom(v, c)) << "a class is missing: " << v.toStdString();
            seen.insert(v);
        });
        // 1000 * 99 / 100 is 990, so at least 991 of the thousand values must differ. A few chance
        // repeats are tolerated, a generator that is stuck is not.
        EXPECT_GT(seen.size(), kValuesPerSet * 99 / 100) << "values repeat";
    }

    // A custom character set, as typed, with white space in it.
    panel->setCustom(true);
    // Of the five characters typed, only x, 7 and ! may turn up; the blanks at both ends must
    // never reach a value.
    panel->setCustomText(" x7! ");
    // Thirty characters from an alphabet of three can only be filled by repeating them, so a
    // custom set must not limit the length to its own size.
    panel->setLength(30);
    everyValue(panel, [&](const QString& v) {
        ASSERT_EQ(v.size(), 30);
        ASSERT_TRUE(onlyFrom(v, "x7!")) << v.toStdString();
    });
}

TEST_F(GeneratorPageTest, PassphrasesAndPinsHonourTheirOptionsOnAThousandValues) {
    PasswordGeneratorPage* page = show();
    PasswordGeneratorPanel* panel = page->panel();
    // Waits for the page's first value before any option changes. With nothing shown earlier, any
    // value that is not empty and has a generation above 0 will do.
    nextValue(panel, 0, QString());
    panel->setMode(GeneratorMode::passphrase);
    struct Set {
        const char* name;
        int words;
        const char* separator;
        bool capitalize, number;
    };
    // The sets cover a separator that is special in a regular expression, a blank, none at all and
    // an underscore, with capitals and the number switched on separately and together.
    const Set sets[] = {
        {"five words, dots, a number", 5, ".", false, true},
        {"three words, spaces, capitalised", 3, " ", true, false},
        {"eight words, no separator, capitalised with a number", 8, "", true, true},
        {"four words, underscores", 4, "_", false, false},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        panel->setWords(set.words);
        panel->setSeparator(QString::fromLatin1(set.separator));
        panel->setCapitalize(set.capitalize);
        panel->setIncludeNumber(set.number);
        // The setting for capitals decides only the first letter. A hyphen is allowed after it, so
        // a hyphenated word still counts as one word.
        const QString word = set.capitalize ? "[A-Z][a-z-]*" : "[a-z][a-z-]*";
        // The digit is optional after every word because the pattern cannot know which word
        // carries it. The count below then insists on exactly one.
        const QString digit = set.number ? "[0-9]?" : "";
        QString pattern = "^";
        // Separators go between words only, so five words have four. They are escaped because a
        // bare dot would match any character. For three capitalised words and a blank, the pattern
        // is three groups of [A-Z][a-z-]* with an escaped blank between them.
        for (int i = 0; i < set.words; ++i) {
            if (i)
                pattern += QRegularExpression::escape(QString::fromLatin1(set.separator));
            pattern += "(" + word + digit + ")";
        }
        const QRegularExpression form(pattern + "$");
        everyValue(panel, [&](const QString& v) {
            const auto m = form.match(v);
            ASSERT_TRUE(m.hasMatch()) << v.toStdString();
            // Completes the pattern, which by itself would accept a digit after every word or
            // after none.
            int digits = 0;
            for (QChar c : v)
                digits += c.isDigit() ? 1 : 0;
            ASSERT_EQ(digits, set.number ? 1 : 0) << v.toStdString();
        });
    }

    panel->setMode(GeneratorMode::pin);
    // The value is compared as text, so a leading zero counts towards the length like any other
    // digit.
    for (int length : {4, 6, 10}) {
        SCOPED_TRACE(length);
        panel->setPinLength(length);
        everyValue(panel, [&](const QString& v) {
            ASSERT_EQ(v.size(), length) << v.toStdString();
            ASSERT_TRUE(onlyFrom(v, kDigits)) << v.toStdString();
        });
    }
}

TEST_F(GeneratorPageTest, CopyingFillsTheHistoryNewestFirstFiveAtMostNeverTwice) {
    PasswordGeneratorPage* page = show();
    PasswordGeneratorPanel* panel = page->panel();
    EXPECT_TRUE(page->history().isEmpty());
    ASSERT_NE(window->find<QWidget>("generatorHistoryEmpty"), nullptr);
    // Copy while the panel still shows the dash: nothing at all.
    bridge_test::awaitTask(page->copy(QString()));
    EXPECT_TRUE(clipboard->writes.empty());
    EXPECT_EQ(ToastHost::of(window->get())->current(), nullptr);

    const QString first = nextValue(panel, 0, QString());
    // The click starts a detached copy that the test has no task to await, so the history is
    // polled. Calls made straight to page->copy() are awaited instead.
    click(panel->findChild<QWidget*>("generatorCopy"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->history().size() == 1; }));
    EXPECT_EQ(page->history(), QStringList{first});
    ASSERT_EQ(clipboard->writes.size(), 1u);
    EXPECT_EQ(clipboard->writes[0].text, first);
    EXPECT_TRUE(clipboard->writes[0].concealed);
    EXPECT_TRUE(ToastHost::of(window->get())->current()->message().startsWith("Copied Password"));
    // The same value again: still one entry.
    bridge_test::awaitTask(page->copy(first));
    // Removing the value before it is put in front keeps the list at one entry.
    EXPECT_EQ(page->history(), QStringList{first});

    // Six different values: the five newest stay, the first one copied is gone.
    QStringList copied = {first};
    for (int i = 0; i < 5; ++i) {
        // The generation and the value are read before the click, so that nextValue can tell the
        // answer to this request from what was on show.
        const int generation = panel->generation();
        const QString before = panel->value();
        click(panel->findChild<QWidget*>("generatorRegenerate"));
        copied.prepend(nextValue(panel, generation, before));
        bridge_test::awaitTask(page->copy(panel->value()));
    }
    // The test keeps its own list, newest first. After five rounds it holds [v5, v4, v3, v2, v1,
    // first], and the first five entries leave out the value copied at the start.
    const QStringList newest = copied.mid(0, 5);
    EXPECT_EQ(page->history(), newest);
    EXPECT_FALSE(page->history().contains(first));
    // Rows replaced by a rebuild are only marked for deletion. Without letting events run,
    // findChildren could still find them and count more than five.
    settle();
    // Copying an older entry from its row moves it to the front; the count stays.
    const auto rows = window->get()->findChildren<QWidget*>("generatorHistoryRow");
    ASSERT_EQ(rows.size(), 5);
    // The number is a position, so 3 is the fourth newest. From [v5, v4, v3, v2, v1] the click
    // must lead to [v2, v5, v4, v3, v1].
    click(window->find<QWidget>("generatorHistoryCopy3"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->history().first() == newest[3]; }));
    EXPECT_EQ(page->history().size(), 5);
    EXPECT_EQ(clipboard->writes.back().text, newest[3]);

    // A phone-sized window: the large title instead of the header bar, the history kept.
    window->get()->resize(390, 844);
    settle();
    EXPECT_TRUE(page->showsPhoneLayout());
    EXPECT_EQ(page->headerBar(), nullptr);
    EXPECT_EQ(page->history().size(), 5);
    EXPECT_TRUE(panel->touchForm());
    window->get()->resize(1100, 800);
    settle();
    EXPECT_FALSE(page->showsPhoneLayout());
    EXPECT_NE(page->headerBar(), nullptr);
    EXPECT_FALSE(panel->touchForm());
}

TEST_F(GeneratorPageTest, ThePanelFollowsTheWindowsLanguageAndKeepsItsValueAndOptions) {
    // Both sizes are needed because the page handles them differently: the phone's frame is built
    // again in the new language, the desktop's title is relabelled in place.
    for (const QSize size : {QSize(390, 844), QSize(1100, 800)}) {
        PasswordGeneratorPage* page = show(size);
        PasswordGeneratorPanel* panel = page->panel();
        nextValue(panel, 0, QString());
        const int before = panel->generation();
        const QString first = panel->value();
        panel->setMode(GeneratorMode::passphrase);
        panel->setWords(6);
        // The change of mode and the change of word count each ask for a value. Waiting for a
        // generation above before + 1 passes over the first answer: if before is 1, the value must
        // come from generation 3 or later.
        const QString value = nextValue(panel, before + 1, first);
        click(panel->findChild<QWidget*>("generatorCopy"));
        ASSERT_TRUE(fakes::runEventsUntil([&] { return page->history() == QStringList{value}; }));
        // Taken after the copy, so that an equal number later proves the language change asked for
        // no new value.
        const int generation = panel->generation();

        installAppLocalizations(window->get(), AppLocale::zh);
        // The page relabels itself from a zero timer, and on a phone replaces its frame there too,
        // so the events get a second round to finish that work.
        settle();
        settle();
        // The same panel, value and options; its texts and the page's in Chinese.
        EXPECT_EQ(page->panel(), panel);
        EXPECT_EQ(panel->generation(), generation);
        EXPECT_EQ(panel->value(), value);
        EXPECT_EQ(panel->mode(), GeneratorMode::passphrase);
        EXPECT_EQ(panel->passphraseOptions().words, 6);
        QStringList texts;
        // Only labels that would be visible within the page are gathered. A hidden one, such as a
        // title in a discarded frame, could otherwise bring in a text of the old language.
        for (auto* label : page->findChildren<VeltoLabel*>())
            if (label->isVisibleTo(page))
                texts << label->text();
        // The first text contains the word count, so it checks the translation and the kept option
        // of six words together.
        for (const char* zh : {"6 个单词", "选项", "最近复制", "密码生成器"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(zh)))
                << zh << ": " << texts.join(" | ").toStdString();
        EXPECT_FALSE(texts.contains("Options")) << texts.join(" | ").toStdString();
        EXPECT_EQ(page->history(), QStringList{value});
        // Copy still fills the history.
        bridge_test::awaitTask(panel->regenerate());
        const QString newest = panel->value();
        ASSERT_NE(newest, value);
        click(panel->findChild<QWidget*>("generatorCopy"));
        ASSERT_TRUE(fakes::runEventsUntil([&] {
            return page->history() == (QStringList{newest, value});
        }));
    }
}

TEST_F(GeneratorPageTest, OnAPhoneThePanelFitsTheWindowAndEveryOptionShowsItsWholeLabel) {
    for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
        PasswordGeneratorPage* page = show(QSize(390, 844));
        // show() always opens the window in English, so the second pass tests labels that changed
        // while the panel was already on screen, not ones built in Chinese.
        installAppLocalizations(window->get(), locale);
        settle();
        settle();
        PasswordGeneratorPanel* panel = page->panel();
        ASSERT_TRUE(panel->touchForm());
        const QRect inWindow(panel->mapTo(window->get(), QPoint(0, 0)), panel->size());
        // QRect::right() is the last column inside the rectangle, so in a window 390 wide the
        // largest value allowed is 389.
        EXPECT_LE(inWindow.right(), window->get()->width() - 1);
        const QList<QWidget*> pills = panel->findChildren<QWidget*>(
            QRegularExpression(QStringLiteral("Pill$")), Qt::FindChildrenRecursively);
        // The pills are found by the ending of their object names. If none matched, the loop below
        // would check nothing and still pass.
        ASSERT_FALSE(pills.isEmpty());
        for (QWidget* pill : pills) {
            // Pills that are hidden within the panel are passed over, since nothing of them is
            // drawn.
            if (!pill->isVisibleTo(panel))
                continue;
            const QRect r(pill->mapTo(panel, QPoint(0, 0)), pill->size());
            EXPECT_TRUE(panel->rect().contains(r)) << pill->objectName().toStdString();
            // The label drawn without an ellipsis: in the weight it has when on, it fits inside
            // the pill's 6-pixel insets.
            VeltoTextStyle style = VeltoText::rowSubtitle(velto(pill));
            style.weight = 600;
            // The 12 is the two insets of 6 together, so a label 80 pixels wide needs a pill of at
            // least 92. Measuring at weight 600 covers the bolder text even for a pill that is off
            // at the moment.
            EXPECT_LE(QFontMetrics(style.font()).horizontalAdvance(pill->accessibleName()) + 12,
                      pill->width())
                << pill->objectName().toStdString();
        }
    }
}
