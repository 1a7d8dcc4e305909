// The language objects: lookup, the delegate, the plural messages, and the window binding
// that AppLocalizations::of and the design system share.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

// The country is set on purpose and must not matter: English for the United Kingdom gives "en" and
// Chinese for Taiwan gives "zh", so the choice rests on the language alone.
TEST(AppLocalizationsTest, LookupByLanguageCodeAndTheDelegate) {
    const auto en = lookupAppLocalizations(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(en->localeName(), "en");
    EXPECT_FALSE(en->isChinese());
    const auto zh = lookupAppLocalizations(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(zh->localeName(), "zh");
    EXPECT_TRUE(zh->isChinese());
    // The concrete class is checked as well as the flag, because the flag alone would not show
    // which class the lookup had built.
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(zh.get()), nullptr);

    // The delegate has to agree with the lookup above: it accepts the two languages the lookup can
    // build, refuses French, and loads an object with the same locale name. Compared with itself
    // it asks for no reload.
    const AppLocalizationsDelegate& d = AppLocalizations::delegate;
    EXPECT_TRUE(d.isSupported(QLocale(QLocale::English)));
    EXPECT_TRUE(d.isSupported(QLocale(QLocale::Chinese)));
    EXPECT_FALSE(d.isSupported(QLocale(QLocale::French)));
    EXPECT_EQ(d.load(QLocale(QLocale::Chinese))->localeName(), "zh");
    EXPECT_FALSE(d.shouldReload(d));

    // An unsupported language must throw and not fall back to English. The message has to carry
    // the language code in quotes, so that a log tells which locale was asked for.
    try {
        lookupAppLocalizations(QLocale(QLocale::French));
        ADD_FAILURE() << "French was looked up";
    } catch (const UnsupportedLocale& e) {
        EXPECT_NE(std::string(e.what()).find("\"fr\""), std::string::npos) << e.what();
    }
}

// English uses the singular for exactly 1. The 0 and 21 cases catch a rule that treats zero as
// singular or looks at the last digit, since 21 ends in 1 but still reads "21 items". Chinese
// keeps one sentence and changes the number.
TEST(AppLocalizationsTest, ReminderBodyPlurals) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    const struct {
        int count;
        const char* en;
        const char* zh;
    } cases[] = {
        {0, "0 items need your attention", "有 0 项提醒到期了"},
        {1, "1 item needs your attention", "有 1 项提醒到期了"},
        {2, "2 items need your attention", "有 2 项提醒到期了"},
        {21, "21 items need your attention", "有 21 项提醒到期了"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(en.reminderNotifBody(c.count), QString::fromUtf8(c.en)) << c.count;
        EXPECT_EQ(zh.reminderNotifBody(c.count), QString::fromUtf8(c.zh)) << c.count;
    }
}

// The count picks whole clauses here, not just a word ending. With 0 the part about disconnected
// devices vanishes and the sentence breaks into two; with 1 and 3 the clause stays, and the noun
// and verb follow the number.
TEST(AppLocalizationsTest, SyncSwitchPlurals) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    const QString t = QStringLiteral("WebDAV");
    EXPECT_EQ(en.syncSwitchStopsSharingMsg(t, 0),
              QStringLiteral("This computer will stop letting other devices connect here. It "
                             "will then sync only with “WebDAV”."));
    EXPECT_EQ(en.syncSwitchStopsSharingMsg(t, 1),
              QStringLiteral("This computer will stop letting other devices connect here; the 1 "
                             "device connected to it will be disconnected. It will then sync "
                             "only with “WebDAV”."));
    EXPECT_EQ(en.syncSwitchStopsSharingMsg(t, 3),
              QStringLiteral("This computer will stop letting other devices connect here; the 3 "
                             "devices connected to it will be disconnected. It will then sync "
                             "only with “WebDAV”."));
    EXPECT_EQ(
        zh.syncSwitchStopsSharingMsg(t, 0),
        QStringLiteral("这台电脑会停止「让手机或另一台电脑连过来」;之后这台只和「WebDAV」同步。"));
    // Chinese has no form of its own for one device.
    EXPECT_EQ(
        zh.syncSwitchStopsSharingMsg(t, 1),
        QStringLiteral("这台电脑会停止「让手机或另一台电脑连过来」,已连到这台的 1 台设备将断开;"
                       "之后这台只和「WebDAV」同步。"));
    EXPECT_EQ(
        zh.syncSwitchStopsSharingMsg(t, 4),
        QStringLiteral("这台电脑会停止「让手机或另一台电脑连过来」,已连到这台的 4 台设备将断开;"
                       "之后这台只和「WebDAV」同步。"));
}

// The binding is looked up through the parents. The widget asked is two levels below the window
// that gets the language, so an answer proves that the search climbs past a widget with no binding
// of its own.
TEST(AppLocalizationsTest, TheWindowsLanguageIsTheOneOfAndTheDesignSystemAgreeOn) {
    QWidget window;
    auto* child = new QWidget(&window);
    auto* grandChild = new QWidget(child);
    // Outside every localised window: a programming error.
    EXPECT_EQ(AppLocalizations::maybeOf(grandChild), nullptr);
    // The two lookups differ only in how they report a missing binding: maybeOf gives null, of
    // throws. Code that may run outside a localised window has to use maybeOf.
    EXPECT_THROW(AppLocalizations::of(grandChild), std::logic_error);

    installAppLocalizations(&window, AppLocale::zh);
    EXPECT_TRUE(AppLocalizations::of(grandChild).isChinese());
    EXPECT_EQ(veltoLanguage(grandChild), VeltoLanguage::chinese);
    EXPECT_EQ(veltoText(grandChild, "Cancel", "取消"), "取消");

    // Installing a second time on the same window replaces the language for widgets that already
    // exist below it, with no need to create them again.
    installAppLocalizations(&window, AppLocale::en);
    EXPECT_FALSE(AppLocalizations::of(grandChild).isChinese());
    EXPECT_EQ(AppLocalizations::of(grandChild).pick("Cancel", "取消"), "Cancel");
    EXPECT_EQ(veltoLanguage(grandChild), VeltoLanguage::english);

    // A subtree that sets only its colours keeps the window's language.
    VeltoEnvironment::install(child)->setTheme(VeltoTheme::dark());
    // The child now has an environment of its own, closer than the window's. The lookup must not
    // stop there and take a default language from it.
    EXPECT_EQ(AppLocalizations::of(grandChild).localeName(), "en");
}

// A widget that writes its texts once is told to write them again once per change of its
// window's language, after the change has reached every widget, and not when the language in
// force is the one it last wrote in.
TEST(AppLocalizationsTest, RetranslateRunsOnceAfterEachChangeOfLanguage) {
    QWidget window;
    installAppLocalizations(&window, AppLocale::en);
    auto* page = new QWidget(&window);
    // This widget is a child of the page, so a change that travels from parent to child reaches
    // the page first. That makes it a fair witness for whether the callback waited.
    auto* later = new QWidget(page);
    QStringList written;
    bool laterToldFirst = false;
    retranslateOnLanguageChange(page, [&] {
        written << AppLocalizations::of(page).pick("Sync settings", "同步设置");
        laterToldFirst = later->property("told").toBool();
    });
    // The widget after the page in the walk notes when the change reached it.
    struct Noter : QObject {
        // Returning false lets the event go on to the widget, so that watching the change does not
        // alter it.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::LanguageChange)
                o->setProperty("told", true);
            return false;
        }
    } noter;
    later->installEventFilter(&noter);
    // Several rounds are run because handling one queued call may queue another, and a single pass
    // could end before the text is written.
    const auto events = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    installAppLocalizations(&window, AppLocale::zh);
    // Nothing may be written before the event loop runs. Writing straight away would read
    // languages from widgets the change has not reached yet.
    EXPECT_TRUE(written.isEmpty()) << "written while the change was still going round";
    events();
    EXPECT_EQ(written, QStringList({"同步设置"}));
    EXPECT_TRUE(laterToldFirst);
    // The same language again, or a change that only restyles, writes nothing.
    installAppLocalizations(&window, AppLocale::zh);
    // The event is sent by hand to the page while the language stays Chinese. The count must stay
    // at 1, which shows that the language last written decides and not the arrival of an event.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(page, &change);
    events();
    EXPECT_EQ(written.size(), 1);
    installAppLocalizations(&window, AppLocale::en);
    events();
    EXPECT_EQ(written, QStringList({"同步设置", "Sync settings"}));
    // The callback holds the page as a plain pointer, so it must not run once the page is gone.
    // The count staying at 2 after one more change shows that it was dropped with the page.
    delete page;
    installAppLocalizations(&window, AppLocale::zh);
    events();
    EXPECT_EQ(written.size(), 2);
}
