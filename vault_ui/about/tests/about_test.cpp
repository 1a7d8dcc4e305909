/*
 * Tests the release notes, rating prompt, feedback mail, about dialog and share poster. Rules that
 * need no window, such as which note lines a platform gets, are checked by plain calls; the rest
 * runs through the AboutWindow fixture, whose open() builds a provider container and a window, so
 * it comes before anything that uses either. Coroutines are started detached and the test turns
 * the event loop with settle() or waitFor() until a flag is set or an overlay appears.
 * Preferences, clock and host outlive each open(), which lets one test play several versions in a
 * row. The mail and QR tests also need python3 and zbarimg on the machine.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "vault_ui/about/about_dialog.h"
#include "vault_ui/about/product_contact.h"
#include "vault_ui/about/rating_prompt.h"
#include "vault_ui/about/share_poster.h"
#include "vault_ui/about/whats_new.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/utils/save_file.h"

namespace tessaro::ui {
namespace {

using namespace std::chrono_literals;

// Each round runs the pending events and then the deferred deletions. The second call is needed
// because processEvents() by itself leaves objects released with deleteLater() alive when no event
// loop is running, and a closed widget could then still be found by name.
void settle(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Turns the event loop until `done` holds (preference writes land on the writer thread).
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        settle(1);
    // Asked once more rather than assuming a timeout, so a condition that came true in the last
    // round still counts. `done` therefore has to be free of side effects: it is called again
    // after it has already returned true.
    return done();
}

// Keeps the texts alone, so expected lists can be written as plain strings; whether a line is a
// heading or a note is checked separately where it matters.
QStringList texts(const QList<WhatsNewLine>& lines) {
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// 1.2 holds 18 items, 8 of them for phones only, which leaves the ten below on a desktop: three
// headings and seven lines. Editing the notes of 1.2, 1.1, 1.0 or 0.17 means editing this test as
// well.
TEST(WhatsNewLines, TheNotesOfAVersionAsEachPlatformSeesThem) {
    const WhatsNewEntry v12 = *whatsNewFor("1.2");
    const QStringList tenLines = {
        "New",
        "Pairing code and QR code on one screen; renews on its own",
        "Bitwarden and LastPass imports start with export steps",
        "Improved",
        "Joining an existing vault now asks for one method only",
        "The list scrolls to a newly created item",
        "Various refinements for stability and polish",
        "Fixed",
        "1Password imports added junk fields; joining failed with several vaults in one folder",
        "Items created by AI did not sync right away"};
    EXPECT_EQ(texts(v12.lines("en", NotePlatform::macOS)), tenLines);
    // Every desktop note is about this platform too.
    EXPECT_EQ(texts(v12.lines("en", NotePlatform::linuxOS)), tenLines);
    EXPECT_EQ(v12.lines("zh", NotePlatform::macOS).first().text, QString::fromUtf8("新增"));

    const WhatsNewEntry v11 = *whatsNewFor("1.1");
    const QStringList mac11 = texts(v11.lines("en", NotePlatform::macOS));
    // Taking everything from "Fixed" to the end proves that the Touch ID line is the only fix of
    // 1.1 a Mac sees; the other three are for phones.
    EXPECT_EQ(mac11.mid(mac11.indexOf("Fixed")),
              (QStringList{"Fixed", "Touch ID on your Mac no longer lingers or turns itself off"}));
    // None of the four fixes of 1.1 applies to Linux, so the heading is left last with nothing
    // under it and is removed.
    EXPECT_FALSE(texts(v11.lines("en", NotePlatform::linuxOS)).contains("Fixed"));

    // 0.17 is a flat list without headings: five lines, two of them for phones, so three remain on
    // a Mac.
    const QList<WhatsNewLine> v017 = whatsNewFor("0.17")->lines("en", NotePlatform::macOS);
    EXPECT_EQ(v017.size(), 3);
    EXPECT_TRUE(std::none_of(v017.begin(), v017.end(), [](const auto& l) { return l.isHeader; }));

    const QList<WhatsNewLine> v10 = whatsNewFor("1.0")->lines("en", NotePlatform::macOS);
    // A note is stored with the header flag set too, so isNote is what tells the opening paragraph
    // from a section heading.
    EXPECT_TRUE(v10.first().isNote);
    EXPECT_TRUE(v10.first().text.startsWith("Tessaro 1.0."));
    EXPECT_FALSE(whatsNewFor("1.3").has_value());
}

// On Linux "Second" pushes out "First", which has no lines. "Phone only" is skipped, so "Trailing"
// pushes out "Third" and is then dropped itself as the last heading. The note stays although a
// heading follows it directly.
TEST(WhatsNewLines, HeadingsWithoutLinesGoButNotesStay) {
    const auto phone = std::optional<QSet<NotePlatform>>(QSet<NotePlatform>{NotePlatform::iOS});
    const WhatsNewEntry entry{"9.9",
                              {{true, true, "注", "A note", std::nullopt},
                               {true, false, "一", "First", std::nullopt},
                               {true, false, "二", "Second", std::nullopt},
                               {false, false, "行", "A line", std::nullopt},
                               {true, false, "三", "Third", std::nullopt},
                               {false, false, "手机", "Phone only", phone},
                               {true, false, "四", "Trailing", std::nullopt}}};
    EXPECT_EQ(texts(entry.lines("en", NotePlatform::linuxOS)),
              (QStringList{"A note", "Second", "A line"}));
    // With its only line filtered away the heading goes too, and the result is empty rather than a
    // lone "New". maybeShowWhatsNew() relies on that to open no dialog.
    const WhatsNewEntry phoneOnly{
        "9.8", {{true, false, "新", "New", std::nullopt}, {false, false, "x", "x", phone}}};
    EXPECT_TRUE(phoneOnly.lines("en", NotePlatform::linuxOS).isEmpty());
}

// A window with its own providers: preferences in a temporary folder, a fake clock and host.
class AboutWindow : public ::testing::Test {
protected:
    // The preferences are opened here and not in open(), so what one version records is found by
    // the next open() in the same test, as after a real update.
    void SetUp() override {
        VeltoMotion::setEnabled(false);
        prefs = std::make_shared<PreferencesService>(KeyValueStore::open(folder.path()));
    }
    // A further call plays a restart with another version: container and window are made anew,
    // while prefs, clock, host and `opened` carry over. Widget pointers taken from the earlier
    // window are dead afterwards.
    void open(QString version, AppLocale locale = AppLocale::en) {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            preferencesServiceProvider.overrideWithValue(prefs),
            appVersionProvider.overrideWithValue(version),
            clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
            hostMessengerProvider.overrideWithValue(
                std::static_pointer_cast<platform::HostMessenger>(host)),
            externalUrlOpenerProvider.overrideWithValue([this](const QUrl& url) {
                // Records the address even when the answer is a failure, so a test can check what
                // was attempted. `opens` is read at the time of the call, so it can be switched
                // after open().
                opened << url;
                return opens;
            })});
        window = std::make_unique<QWidget>();
        // Providers, language and theme are installed before a test builds a dialog, because
        // dialogs look them up through the widget they are given.
        ProviderScope::install(window.get(), *container);
        installAppLocalizations(window.get(), locale);
        VeltoEnvironment::install(window.get());
        window->resize(900, 700);
        window->show();
        settle();
    }
    // The last overlay in the list is taken as the topmost; null means that none is open.
    VeltoOverlay* top() const {
        const auto overlays = VeltoOverlay::openOverlays(window.get());
        return overlays.isEmpty() ? nullptr : overlays.last();
    }
    template <class T>
    T* find(const char* name) const {
        // Searches by object name through all levels below the window and gives null when nothing
        // matches. Renaming a widget in a dialog breaks the tests that look for it here.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // ASSERT_NE returns from this helper only: a missing widget is recorded as a failure, but the
    // calling test goes on. The position is in the widget's own coordinates.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    // Members are destroyed in reverse order, so the declaration order matters: the window goes
    // before the container it uses, and the temporary folder goes last, after the preferences
    // stored in it.
    QTemporaryDir folder;
    std::shared_ptr<PreferencesService> prefs;
    // Time moves only when a test advances it, so recorded times can be compared exactly.
    std::shared_ptr<fakes::FakeClock> clock =
        std::make_shared<fakes::FakeClock>(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    QList<QUrl> opened;
    bool opens = true;
};

TEST_F(AboutWindow, WhatsNewOnceAfterAnUpdateAndNeverOnAFreshInstall) {
    // A fresh installation records the version and shows nothing, now or later.
    open("1.2.0");
    bool done = false;
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would die with the temporary lambda at the end of
    // this statement, while the coroutine may still be suspended. `done` is passed by address and
    // must outlive the run, so each run is waited for.
    runDetached([](QWidget* w, state::ProviderContainer& c, bool* done) -> QCoro::Task<void> {
        co_await maybeShowWhatsNew(w, c);
        *done = true;
    }(window.get(), *container, &done));
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(prefs->whatsNewSeenVersion(), "1.2");
    EXPECT_EQ(top(), nullptr);

    // An update from 1.1.5: the notes of 1.2, once.
    auto marking = prefs->setWhatsNewSeenVersion("1.1");
    settle();
    // Each run reports through the same flag, so it has to be cleared before the next start or the
    // wait would end at once.
    done = false;
    runDetached([](QWidget* w, state::ProviderContainer& c, bool* done) -> QCoro::Task<void> {
        co_await maybeShowWhatsNew(w, c);
        *done = true;
    }(window.get(), *container, &done));
    ASSERT_TRUE(waitFor([&] { return top() != nullptr; }));
    EXPECT_EQ(prefs->whatsNewSeenVersion(), "1.2");  // marked before it is shown
    auto* title = find<QWidget>("whatsNewTitle");
    ASSERT_NE(title, nullptr);
    // Dismissing the overlay completes its result, which lets showWhatsNew() and then
    // maybeShowWhatsNew() finish; only then does `done` become true.
    click(find<QWidget>("whatsNewGotIt"));
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(top(), nullptr);

    // 1.2.1 has the same feature version, 1.2, as the one stored, so the check ends at its first
    // comparison.
    open("1.2.1");
    done = false;
    runDetached([](QWidget* w, state::ProviderContainer& c, bool* done) -> QCoro::Task<void> {
        co_await maybeShowWhatsNew(w, c);
        *done = true;
    }(window.get(), *container, &done));
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(top(), nullptr);
}

// Runs the prompt's check; true when the prompt came up (left open), false when it ended.
bool askEnjoy(QWidget* window, state::ProviderContainer& c) {
    // Shared: the prompt outlives this call when it comes up.
    auto done = std::make_shared<bool>(false);
    runDetached([](QWidget* w, state::ProviderContainer& c,
                   std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await maybeAskEnjoy(w, c);
        *done = true;
    }(window, c, done));
    // Waits for either outcome: the check ended without asking, or an overlay came up. No other
    // overlay may be open beforehand, since it would be taken for the prompt and end the wait at
    // once.
    waitFor([&] { return *done || !VeltoOverlay::openOverlays(window).isEmpty(); });
    return !*done;
}

// Walks one set of preferences through the whole gate: too few unlocks, the first prompt, the same
// version again, a new version too early, and the same version a day later.
TEST_F(AboutWindow, TheRatingPromptFollowsItsGateAndCountsAsAskedAtOnce) {
    open("1.2.0");
    // One day in milliseconds: 24 x 60 x 60 x 1000.
    const qint64 day = 86'400'000;
    const qint64 now = clock->nowMs();
    // The first launch is put seven days back, so in the first two checks only the unlock count
    // differs: nine are refused, the tenth is accepted.
    auto firstLaunch = prefs->noteFirstLaunch(now - 7 * day);
    for (int i = 0; i < 9; ++i)
        runDetached(prefs->bumpUnlockCount());
    settle();
    EXPECT_FALSE(askEnjoy(window.get(), *container)) << "nine unlocks are not enough";

    runDetached(prefs->bumpUnlockCount());
    ASSERT_TRUE(askEnjoy(window.get(), *container));
    // Checked while the prompt is still open and unanswered: the version and the time are stored
    // when it is shown, so leaving without an answer counts as asked.
    EXPECT_EQ(prefs->enjoyAskedMajor(), "1.2");
    EXPECT_EQ(prefs->enjoyAskedAt(), now);
    click(find<QWidget>("enjoyLater"));
    EXPECT_EQ(top(), nullptr);

    EXPECT_FALSE(askEnjoy(window.get(), *container)) << "once per feature version";

    // 1.3 after 119 days: not yet; after 120: asked, and "Don't ask again" sticks.
    clock->advance(std::chrono::milliseconds(119 * day));
    // A new feature version lifts the once-per-version rule, so only the time since the last
    // prompt can hold this one back: 119 days are refused, and one more day makes exactly 120.
    open("1.3.0");
    EXPECT_FALSE(askEnjoy(window.get(), *container));
    clock->advance(std::chrono::milliseconds(day));
    ASSERT_TRUE(askEnjoy(window.get(), *container));
    click(find<QWidget>("enjoyNever"));
    EXPECT_TRUE(waitFor([&] { return top() == nullptr; }));
    EXPECT_TRUE(prefs->enjoyNever());
}

TEST_F(AboutWindow, TheFeedbackMailIsEncodedAsTheMailtoStandardAsks) {
    open("1.2.0");
    for (bool chinese : {false, true}) {
        const QUrl uri = feedbackMailUri(chinese, "1.2.0+7", "Debian 12");
        const QByteArray encoded = uri.toEncoded();
        // The plus in "1.2.0+7" has to travel as %2B, because a form decoder reads a bare plus as
        // a space.
        EXPECT_FALSE(encoded.contains('+') && !encoded.contains("%2B")) << encoded.toStdString();
        // Python's own encoder gives the same text for each parameter.
        QProcess python;
        // Python decodes both parameters and encodes them again with no character exempt, so even
        // a slash must be escaped. A plus left bare would be decoded to a space, come back as %20
        // and fail the comparison. The address is passed as an argument without a shell, so its
        // "&" and "%" arrive unchanged.
        python.start("python3",
                     {"-c",
                      "import sys,urllib.parse as u\n"
                      "q=dict(u.parse_qsl(sys.argv[1].split('?',1)[1]))\n"
                      "print(u.quote(q['subject'],safe='')+'\\n'+u.quote(q['body'],safe=''))",
                      QString::fromLatin1(encoded)});
        ASSERT_TRUE(python.waitForFinished(20000));
        // Line breaks inside the texts are printed as %0A, so the only real one is the separator
        // between subject and body, and the split gives exactly two parts.
        const QStringList expected =
            QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
        ASSERT_EQ(expected.size(), 2);
        EXPECT_TRUE(encoded.contains("subject=" + expected[0].toLatin1())) << encoded.toStdString();
        EXPECT_TRUE(encoded.contains("body=" + expected[1].toLatin1())) << encoded.toStdString();
        EXPECT_TRUE(encoded.contains("%20"));
        EXPECT_TRUE(encoded.contains("%0A"));
        EXPECT_TRUE(encoded.startsWith("mailto:" + supportEmailAddress().toLatin1() + "?subject="));
    }
    // Nothing to open mail with: the danger toast names the address.
    opens = false;
    openFeedbackMail(window.get(), *container, "1.2.0");
    // One recorded address shows that building the addresses in the loop opened nothing and that
    // this call did try before giving up.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AboutWindow, TheUpdateButtonFollowsTheUpdater) {
    struct Case {
        UpdatePhase phase;
        std::optional<QString> version;
        const char* label;
    };
    // Only two phases change the label, and only with a version to name. A version left over while
    // checking or after a failure is ignored, and an empty one counts as none.
    const Case cases[] = {
        {UpdatePhase::unknown, std::nullopt, "Check for updates"},
        {UpdatePhase::checking, QString("1.3.0"), "Check for updates"},
        {UpdatePhase::upToDate, std::nullopt, "Check for updates"},
        {UpdatePhase::failed, QString("1.3.0"), "Check for updates"},
        {UpdatePhase::available, QString(""), "Check for updates"},
        {UpdatePhase::available, QString("1.3.0"), "Update to 1.3.0"},
        {UpdatePhase::readyToInstall, QString("1.3.0"), "Restart to update to 1.3.0"},
    };
    open("1.2.0");
    // Both updater calls get an empty answer, so the clicks below are replied to by the fake host.
    host->answer("local.tessaro.updater", "check", QVariant());
    host->answer("local.tessaro.updater", "installNow", QVariant());
    auto* dialog = new VeltoAboutDialog(*container, "1.2.0", window.get());
    dialog->show();
    for (const Case& c : cases) {
        // The state changes while the dialog is already on screen, so this checks that the label
        // follows the provider and is not just read once when the dialog is built.
        container->set(updateStateProvider, UpdateState{c.phase, c.version, {}});
        settle();
        EXPECT_EQ(dialog->updateButton()->label(), c.label);
    }
    // Ready to install: the version line installs, as the button does.
    host->clearCalls();
    // Relies on the last row of the table having left the state at readyToInstall; a row added
    // after it would change what this click does. The calls were cleared first, so the counts
    // cover these clicks alone.
    click(find<QWidget>("aboutVersion"));
    EXPECT_EQ(host->callsTo("local.tessaro.updater", "installNow").size(), 1);
    container->set(updateStateProvider, UpdateState{UpdatePhase::available, "1.3.0", {}});
    settle();
    click(dialog->updateButton());
    // With an update merely available the button asks the updater to check, not to install.
    EXPECT_EQ(host->callsTo("local.tessaro.updater", "check").size(), 1);

    // No mail application: the address is copied.
    opens = false;
    click(find<QWidget>("aboutSupport"));
    EXPECT_EQ(QApplication::clipboard()->text(), supportEmailAddress());
    // Opening the mail program is tried first, with the bare address and no subject; the clipboard
    // is used after that fails.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(), "mailto:" + supportEmailAddress());
}

TEST_F(AboutWindow, SendFeedbackLeavesNoDialogBehind) {
    open("1.2.0");
    // Records the pages pushed and ignores the other moves; its location stays "/settings"
    // throughout.
    struct Nav : Navigation {
        QStringList pushed;
        void go(const QString&) override {}
        void push(const QString& l) override { pushed << l; }
        void pop() override {}
        QString location() const override { return "/settings"; }
    };
    auto nav = std::make_shared<Nav>();
    // open() provides no navigation, so the container is rebuilt with one. The assignment destroys
    // the earlier container, so the window has to be given the new one before anything looks up a
    // provider through it.
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        appVersionProvider.overrideWithValue(QString("1.2.0")),
        navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav)),
        hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host))});
    ProviderScope::install(window.get(), *container);
    runDetached(openAboutDialog(window.get(), *container));
    settle();
    ASSERT_NE(top(), nullptr);
    click(find<QWidget>("aboutFeedback"));
    // The dialog has to be gone by the time the feedback page is pushed, or it would cover that
    // page.
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(nav->pushed, QStringList{"/settings/feedback"});

    // "Recommend to a friend" leaves the about dialog under the poster.
    runDetached(openAboutDialog(window.get(), *container));
    settle();
    click(find<QWidget>("aboutRecommend"));
    EXPECT_EQ(VeltoOverlay::openOverlays(window.get()).size(), 2);
}

// Decodes a PNG's QR code with zbarimg.
QString decodeQr(const QByteArray& png) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/poster.png";
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
    // Closed before zbarimg starts, since bytes still in the buffer would leave it a truncated
    // picture.
    out.close();
    QProcess zbar;
    // With --raw only the content is printed, without the code type in front, so the trimmed
    // output compares directly with the link.
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    EXPECT_TRUE(zbar.waitForFinished(30000));
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST_F(AboutWindow, ThePosterIsFullSizeWithAQrCodeOfTheWebsite) {
    for (bool chinese : {false, true}) {
        for (PosterStyle style : {PosterStyle::navy, PosterStyle::light, PosterStyle::warm}) {
            // The code is read back from the finished picture and not from the data behind it, so
            // a palette or size that makes it unreadable fails here. Three styles in two languages
            // give six posters.
            const QByteArray png = posterPng(style, posterCopies(style, chinese).first(), chinese);
            const QImage image = QImage::fromData(png);
            EXPECT_EQ(image.size(), QSize(1125, 2001));
            EXPECT_EQ(decodeQr(png), posterLink()) << int(style) << chinese;
        }
    }
    EXPECT_TRUE(posterLink().endsWith("/app?utm_source=app_poster"));
}

// Answers the save dialog at once with a path in `folder` and keeps the suggested names. It always
// gives a path, so a cancelled save is not covered here.
class RecordingSave final : public FileSaveDialog {
public:
    QCoro::Task<std::optional<QString>> ask(QString suggestedName, QList<FileTypeGroup>) override {
        names << suggestedName;
        co_return std::optional<QString>(folder + "/" + suggestedName);
    }
    QString folder;
    QStringList names;
};

TEST_F(AboutWindow, ThePosterDialogShufflesPerStyleAndSavesWhateverTheWindowSize) {
    open("1.2.0", AppLocale::zh);
    // Lower than the 667 units of the poster, so a picture grabbed from the screen would come out
    // cut or scaled; the size check below shows that it is drawn separately.
    window->resize(700, 560);
    auto save = std::make_shared<RecordingSave>();
    save->folder = folder.path();
    setFileSaveDialog(save);
    auto* dialog = new SharePosterDialog(*container, window.get());
    dialog->show();
    // The variant is drawn at random on first use, so the test compares with what it got. Asking
    // for the dev style now fixes its variant before the shuffling starts.
    const int first = dialog->variantOf(PosterStyle::navy);
    const int otherBefore = dialog->variantOf(PosterStyle::dev);
    // Navy is the style chosen at the start. Three steps through three texts end where they began:
    // from 2 they go 0, 1, 2, and the fourth gives 0.
    for (int i = 0; i < 3; ++i)
        dialog->nextCopy();
    EXPECT_EQ(dialog->variantOf(PosterStyle::navy), first);
    dialog->nextCopy();
    EXPECT_EQ(dialog->variantOf(PosterStyle::navy), (first + 1) % 3);
    EXPECT_EQ(dialog->variantOf(PosterStyle::dev), otherBefore);

    dialog->selectStyle(PosterStyle::dev);
    dialog->selectStyle(PosterStyle::dev);
    EXPECT_EQ(dialog->selectedStyle(), PosterStyle::dev);
    // Plays the end of a swipe without the pager: the index is a position in posterStyles(), and
    // the selection has to follow it.
    dialog->pageSettled(int(posterStyles().indexOf(PosterStyle::otp)));
    EXPECT_EQ(dialog->selectedStyle(), PosterStyle::otp);

    bool done = false;
    runDetached([](SharePosterDialog* d, bool* done) -> QCoro::Task<void> {
        co_await d->save();
        *done = true;
    }(dialog, &done));
    for (int i = 0; i < 100 && !done; ++i)
        settle(1);
    ASSERT_TRUE(done);
    EXPECT_EQ(save->names, QStringList{QString::fromUtf8("泰萨罗-推荐海报.png")});
    // Read back from disk, which proves that a complete PNG was written under the suggested name.
    EXPECT_EQ(QImage(folder.path() + "/" + save->names.first()).size(), QSize(1125, 2001));
    // The replacement is set through a free function and not held by the fixture, so it is taken
    // out again before other tests run.
    setFileSaveDialog(nullptr);

    // Copied through the host's clipboard channel, as PNG bytes.
    host->answer("local.tessaro.secure_clipboard", "setImagePng", QVariant());
    done = false;
    runDetached([](SharePosterDialog* d, bool* done) -> QCoro::Task<void> {
        co_await d->copy();
        *done = true;
    }(dialog, &done));
    for (int i = 0; i < 100 && !done; ++i)
        settle(1);
    ASSERT_EQ(host->callsTo("local.tessaro.secure_clipboard", "setImagePng").size(), 1);
}

}  // namespace
}  // namespace tessaro::ui
