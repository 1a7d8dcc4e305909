// The watchtower pages over the real core: a vault holding every kind of finding shows each with
// its count and sentence in both languages and opens its item; the breach check asks the range
// service with five hash characters only and marks the breached item, and an unreachable service
// reads as incomplete; the result toast follows exactly the scans the user asked for; a failed
// scan offers Retry; the reminders card and the phone page's counters and sheets.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_core/routing/app_routes.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/editor/reminder_actions.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/watchtower/mobile_watchtower_page.h"
#include "vault_ui/watchtower/reminders_card.h"
#include "vault_ui/watchtower/score_ring.h"
#include "vault_ui/watchtower/tests/watchtower_fixture.h"
#include "vault_ui/watchtower/watchtower_findings.h"
#include "vault_ui/watchtower/watchtower_page.h"
#include "vault_ui/watchtower/watchtower_route.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using K = WatchtowerFindingKind;

namespace {

// The texts a counter shows: its label, its value, its caption.
QStringList textsOf(QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<VeltoLabel*>())
        out << l->text();
    return out;
}

class WatchtowerPageTest : public WatchtowerCoreTest {
protected:
    // The desktop page in a shown window of the language.
    // The route's page in a shown window, filling it.
    // With `waitForEvents` false, it is looked at before the event loop runs again.
    WatchtowerRoutePage* route(AppLocale locale, VeltoTheme theme, QSize size,
                               bool waitForEvents = true) {
        window = std::make_unique<UiWindow>(locale, theme, size);
        ProviderScope::install(window->get(), *ref);
        auto* layout = new QVBoxLayout(window->get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new WatchtowerRoutePage(*ref, window->get());
        layout->addWidget(page);
        page->show();
        if (waitForEvents)
            settle();
        return page;
    }
    WatchtowerPage* desktopPage(AppLocale locale = AppLocale::en, QSize size = {1100, 800}) {
        return qobject_cast<WatchtowerPage*>(route(locale, VeltoTheme::light(), size)->page());
    }
    void breachCheckOn(const RangeServer& server) {
        base = std::make_unique<testkit::ScopedEnv>("TESSARO_BREACH_API_BASE",
                                                    server.baseUrl().c_str());
        ref->set(hibpExplainerShownProvider, true);
        ref->set(hibpEnabledProvider, true);
    }
    QList<FindingRow*> rows(WatchtowerPage* page) {
        return page->reportBody() ? page->reportBody()->findChildren<FindingRow*>()
                                  : QList<FindingRow*>();
    }
    // The item's finding row, once the page shows it (a report or a language switch lays its
    // rows out after the core answers, which a busy machine can delay). A row that never comes
    // fails the test rather than handing back a null row.
    FindingRow* rowOf(WatchtowerPage* page, const QString& title) {
        const QString id = idOf(title);
        for (int waited = 0; waited <= 10000; waited += 20) {
            for (FindingRow* r : rows(page))
                if (r->finding().itemId == id)
                    return r;
            QTest::qWait(20);
        }
        throw std::runtime_error("no finding row for " + title.toStdString());
    }
    QWidget* named(const char* name) {
        return window->get()->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // A click whose effects are looked at before the event loop runs again.
    static void pressWithoutWaiting(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void dismissToast() {
        if (ToastHost* host = ToastHost::of(window->get()))
            host->dismiss();
    }

    std::unique_ptr<testkit::ScopedEnv> base;
};

}  // namespace

TEST_F(WatchtowerPageTest, EveryFindingKindShowsItsCountAndSentenceAndOpensItsItem) {
    seedEveryFinding();
    RangeServer server;
    breachCheckOn(server);
    WatchtowerPage* page = desktopPage();
    ASSERT_NE(page, nullptr);
    // The local scan can settle before the breach check has begun: the report wanted is the one
    // with the breach check's finding in it.
    const WatchtowerReport report = settledReport(
        std::chrono::seconds(20), [](const auto& r) { return r.countOf(K::pwnedPassword) > 0; });
    settle();
    const struct {
        K kind;
        int count;
    } counts[] = {{K::weakPassword, 1},  {K::reusedPassword, 2},  {K::oldPassword, 1},
                  {K::pwnedPassword, 1}, {K::insecureWebsite, 1}, {K::missingTotp, 1},
                  {K::expiringSoon, 3}};
    for (const auto& c : counts)
        EXPECT_EQ(report.countOf(c.kind), c.count) << watchtowerFindingCode(c.kind).toStdString();
    EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
    // The five counters with the report's counts; one item has already expired.
    const struct {
        const char* name;
        const char* value;
    } stats[] = {{"stat:pwned_password", "1"},
                 {"stat:reused_password", "2"},
                 {"stat:weak_password", "1"},
                 {"stat:missing_totp", "1"},
                 {"stat:expiring_soon", "3"}};
    for (const auto& s : stats) {
        QWidget* card = named(s.name);
        ASSERT_NE(card, nullptr) << s.name;
        EXPECT_TRUE(textsOf(card).contains(s.value)) << s.name;
    }
    EXPECT_TRUE(textsOf(named("stat:expiring_soon")).contains("1 already expired"));
    auto* score = page->reportBody()->findChild<ScoreRing*>();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->score(), report.score);
    EXPECT_EQ(page->reportBody()->findChild<VeltoLabel*>("scoreDetail")->text(),
              QStringLiteral("11 items total, %1 issues to handle. Prioritize compromised accounts "
                             "and reused passwords.")
                  .arg(report.issueCount));
    // The eight most urgent findings, breached first, each in its sentence.
    const QList<FindingRow*> shown = rows(page);
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first()->finding().kind, K::pwnedPassword);
    EXPECT_EQ(rowOf(page, "Breached")->sentence(),
              "The password for “Breached” has appeared in known data breaches 31337 times");
    EXPECT_EQ(rowOf(page, "Forum")->sentence(), "“Forum” has a weak password");
    EXPECT_EQ(rowOf(page, "Shop")->sentence(), "“Shop” shares its password with 1 other items");
    EXPECT_EQ(rowOf(page, "Old token")->sentence(), "“Old token” has expired");
    EXPECT_EQ(rowOf(page, "Licence")->sentence(), "“Licence” expires within 5 days");
    EXPECT_EQ(rowOf(page, "Router")->sentence(), "“Router” links to 1 HTTP websites");
    EXPECT_EQ(rowOf(page, "GitHub")->sentence(), "“GitHub” supports 2FA but it isn't enabled");
    // An expiring item with a reminder due date is updated, one without gets a reminder.
    EXPECT_EQ(rowOf(page, "Licence")->action()->label(), "Update");
    EXPECT_EQ(rowOf(page, "Old token")->action()->label(), "Set reminder");
    // The privacy note (the breach check is on) and its link.
    ASSERT_NE(named("privacyFooter"), nullptr);
    click(page->reportBody()->findChild<VeltoTextLink*>("learnMoreLink"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QString::fromLatin1(kBreachCheckDocsUrl)));

    // Opening a finding: the kind's list, the item selected, the vault screen.
    click(rowOf(page, "Breached")->action());
    EXPECT_EQ(ref->read(sidebarSelectionProvider).section, SidebarSection::pwned);
    EXPECT_EQ(ref->read(selectedItemIdProvider), idOf("Breached"));
    EXPECT_EQ(navigation->steps.last(), "go /");
    click(rowOf(page, "Old token")->action());
    EXPECT_EQ(ref->read(sidebarSelectionProvider).section, SidebarSection::expiring);
    EXPECT_EQ(ref->read(reminderFocusItemProvider), idOf("Old token"));
    EXPECT_EQ(ref->read(editingItemIdProvider), idOf("Old token"));
    click(rowOf(page, "Licence")->action());
    EXPECT_EQ(ref->read(expiryFocusItemProvider), idOf("Licence"));
    EXPECT_EQ(ref->read(editingItemIdProvider), idOf("Licence"));

    // The same report in Chinese.
    installAppLocalizations(window->get(), AppLocale::zh);
    settle();
    settle();
    EXPECT_EQ(rowOf(page, "Breached")->sentence(),
              "「Breached」的密码已在已知数据泄露中出现 31337 次");
    EXPECT_EQ(rowOf(page, "Shop")->sentence(), "「Shop」与 1 个其他条目共用同一密码");
    EXPECT_EQ(rowOf(page, "Old token")->sentence(), "「Old token」已过期");
    EXPECT_EQ(rowOf(page, "Licence")->action()->label(), "去更新");
    EXPECT_TRUE(textsOf(named("stat:expiring_soon")).contains("其中 1 项已过期"));
    EXPECT_EQ(page->reportBody()->findChild<VeltoLabel*>("recommendationsCount")->text(),
              QStringLiteral("%1 项").arg(report.issueCount));
}

TEST_F(WatchtowerPageTest,
       TheBreachCheckSendsFiveHashCharactersAndAnUnreachableServiceIsIncomplete) {
    seedEveryFinding();
    RangeServer server;
    breachCheckOn(server);
    WatchtowerPage* page = desktopPage();
    settledReport();
    // Only the first five hex characters of each hash left the program: never a whole hash,
    // never a password.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    bool askedForTheBreachedOne = false;
    for (const auto& rq : requests) {
        ASSERT_EQ(rq.target.rfind("/range/", 0), 0u) << rq.target;
        const std::string prefix = rq.target.substr(7);
        EXPECT_EQ(prefix.size(), 5u) << rq.target;
        EXPECT_EQ(prefix.find_first_not_of("0123456789ABCDEF"), std::string::npos) << prefix;
        EXPECT_EQ(rq.raw.find(server.breachedHash()), std::string::npos);
        EXPECT_EQ(rq.raw.find(server.breachedHash().substr(5)), std::string::npos);
        EXPECT_EQ(rq.raw.find(kBreachedPassword), std::string::npos);
        askedForTheBreachedOne |= prefix == server.breachedHash().substr(0, 5);
    }
    EXPECT_TRUE(askedForTheBreachedOne);
    // The breached item is marked; the others are not.
    ASSERT_TRUE(itemNamed("Breached"));
    EXPECT_TRUE(service()->isPwned(*itemNamed("Breached")));
    EXPECT_FALSE(service()->isPwned(*itemNamed("Forum")));
    EXPECT_EQ(named("breachIncomplete"), nullptr);

    // The service goes away: the rescan the user asked for is incomplete, not failed.
    base = std::make_unique<testkit::ScopedEnv>(
        "TESSARO_BREACH_API_BASE",
        ("http://127.0.0.1:" + std::to_string(testing_support::LocalHttpServer::closedPort()))
            .c_str());
    pressWithoutWaiting(page->rescanButton());
    EXPECT_EQ(toastText(window->get()), "Scanning…");
    const WatchtowerReport report =
        settledReport(std::chrono::seconds(20),
                      [](const WatchtowerReport& r) { return r.breachCheckIncomplete; });
    settle();
    EXPECT_TRUE(report.breachCheckIncomplete);
    EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
    ASSERT_NE(named("breachIncomplete"), nullptr);
    EXPECT_EQ(textsOf(named("breachIncomplete")).join(""),
              "The breach check could not finish (network unreachable). The breached count may "
              "be incomplete; all other checks are unaffected.");
    EXPECT_EQ(toastText(window->get()), "Scanned 11 items, found 0 compromised");
}

TEST_F(WatchtowerPageTest, AResultToastFollowsExactlyTheScansTheUserAskedFor) {
    seedEveryFinding();
    RangeServer server;
    base =
        std::make_unique<testkit::ScopedEnv>("TESSARO_BREACH_API_BASE", server.baseUrl().c_str());
    WatchtowerPage* page = desktopPage();
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "");  // the page's own first scan shows none
    EXPECT_EQ(page->subtitle(), "Last scan: just now");

    // Rescan with the check off: "Scanning…" at once, the result when the local scan ends.
    pressWithoutWaiting(page->rescanButton());
    EXPECT_EQ(toastText(window->get()), "Scanning…");
    EXPECT_TRUE(ref->read(userRequestedScanProvider));
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "Scanned 11 items, found 0 compromised");
    EXPECT_FALSE(ref->read(userRequestedScanProvider));

    // Switching on the first time asks; cancelling leaves everything off and scans nothing.
    dismissToast();
    click(page->breachToggle());
    VeltoOverlay* explainer = window->topOverlay();
    ASSERT_NE(explainer, nullptr);
    explainer->dismiss();
    settle();
    EXPECT_FALSE(ref->read(hibpEnabledProvider));
    EXPECT_FALSE(ref->read(hibpExplainerShownProvider));
    EXPECT_FALSE(page->breachToggle()->value());
    EXPECT_TRUE(server.requests().empty());

    // Confirming turns it on; the one toast comes once the breach pass has ended.
    click(page->breachToggle());
    explainer = window->topOverlay();
    ASSERT_NE(explainer, nullptr);
    click(explainer->findChild<QWidget*>("confirmButton"));
    EXPECT_TRUE(ref->read(hibpExplainerShownProvider));
    EXPECT_TRUE(ref->read(hibpEnabledProvider));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return ref->read(watchtowerHibpRunningProvider); }));
    EXPECT_EQ(toastText(window->get()), "");  // the local scan alone is not the result
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "Scanned 11 items, found 1 compromised");
    EXPECT_NE(named("privacyFooter"), nullptr);
    EXPECT_FALSE(server.requests().empty());

    // Off: no toast, no privacy note. On again: no second explainer.
    dismissToast();
    click(page->breachToggle());
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "");
    EXPECT_EQ(named("privacyFooter"), nullptr);
    click(page->breachToggle());
    EXPECT_EQ(window->topOverlay(), nullptr);
    EXPECT_TRUE(ref->read(hibpEnabledProvider));
}

TEST_F(WatchtowerPageTest, AFailedScanOffersRetryAndTheEmptyReportShowsTheSkeleton) {
    seedEveryFinding();
    WatchtowerPage* page = desktopPage();
    settledReport();
    // Locked behind the page's back: the next scan fails.
    account().lockVault();
    page->rescan();
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return ref->read(watchtowerReportProvider).hasError(); }));
    settle();
    EXPECT_EQ(page->body(), WatchtowerPage::Body::error);
    EXPECT_EQ(page->subtitle(), "Not scanned yet");
    EXPECT_FALSE(page->errorText().isEmpty());
    EXPECT_EQ(page->errorText(),
              friendlyError(ref->read(watchtowerReportProvider).error(), {.ctx = page}));
    ASSERT_NE(named("watchtowerRetry"), nullptr);
    // Retry scans again (no toast is asked for).
    account().unlock(services_test::kMasterPassword);
    dismissToast();
    click(named("watchtowerRetry"));
    settledReport();
    settle();
    EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
    EXPECT_EQ(toastText(window->get()), "");
    // The report held after a lock is no report yet.
    ref->notifier(watchtowerReportProvider)->clear();
    settle();
    EXPECT_EQ(page->body(), WatchtowerPage::Body::skeleton);
    EXPECT_EQ(page->subtitle(), "Not scanned yet");
}

TEST_F(WatchtowerPageTest, TheRemindersCardListsDueItemsOverdueFirstAndStopsAnExpiryReminder) {
    seedEveryFinding();
    // A second expiry reminder, already passed.
    const QString late = wait(service()->createAndWait(token("Passport scan", QDate(2031, 1, 1))));
    ItemReminder passed;
    passed.kind = ReminderKind::expiry;
    passed.dueAt = QDateTime(QDate::currentDate().addDays(-2), QTime(0, 0));
    service()->setReminder(late, passed);
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        const auto s = service()->stored(late);
        return s && s->reminderDueAt.has_value();
    }));
    WatchtowerPage* page = desktopPage();
    settledReport();
    settle();
    auto* card = page->reportBody()->findChild<RemindersCard*>();
    ASSERT_NE(card, nullptr);
    const QList<ReminderRow*> due = card->rows();
    ASSERT_EQ(due.size(), 2);
    EXPECT_EQ(due[0]->item().title, "Passport scan");
    EXPECT_EQ(due[1]->item().title, "Licence");
    EXPECT_EQ(textsOf(card).contains("2"), true);
    EXPECT_FALSE(card->showsPermissionBanner());
    ASSERT_TRUE(fakes::runEventsUntil([&] { return due[1]->isExpiry(); }));
    EXPECT_EQ(due[1]->statusText(), "Due in 5 days");
    ASSERT_NE(due[1]->action(), nullptr);

    // A tap shows the item among all items.
    click(due[1]);
    EXPECT_EQ(ref->read(selectedItemIdProvider), idOf("Licence"));
    EXPECT_EQ(ref->read(sidebarSelectionProvider).section, SidebarSection::all);
    EXPECT_EQ(navigation->steps.last(), "go /");

    // A long press offers "Stop reminding" in a sheet, even on the desktop; choosing it ends the
    // reminder in the core and offers Undo.
    runDetached(due[1]->offerStop());
    settle();
    VeltoOverlay* sheet = window->topOverlay();
    ASSERT_NE(sheet, nullptr);
    auto* stop = sheet->findChild<AdaptiveMenuRow*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->label(), "Stop reminding");
    click(stop);
    EXPECT_EQ(toastText(window->get()), "No more reminders for “Licence”");
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        const auto s = service()->stored(idOf("Licence"));
        return s && !s->reminderDueAt.has_value();
    }));
    settle();
    ASSERT_EQ(card->rows().size(), 1);
}

TEST_F(WatchtowerPageTest, NotificationsRefusedShowTheBannerAboveTheCard) {
    makeContainer({reminderPermissionProvider.overrideWithValue(false)});
    seedEveryFinding();
    WatchtowerPage* page = desktopPage();
    settledReport();
    settle();
    auto* card = page->reportBody()->findChild<RemindersCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return card->showsPermissionBanner(); }));
    EXPECT_TRUE(textsOf(card->permissionBanner())
                    .contains("Notifications are off; you won't be alerted when things are due"));
}

TEST_F(WatchtowerPageTest, ThePhonePageOpensTheItemsOfACounterInASheet) {
    seedEveryFinding();
    WatchtowerRoutePage* shown = route(AppLocale::en, VeltoTheme::dark(), QSize(390, 844));
    ASSERT_TRUE(shown->showsMobile());
    auto* page = qobject_cast<MobileWatchtowerPage*>(shown->page());
    ASSERT_NE(page, nullptr);
    settledReport();
    settle();
    EXPECT_EQ(page->body(), MobileWatchtowerPage::Body::report);
    EXPECT_EQ(page->status(), "Last scan: just now");
    EXPECT_EQ(page->aiRow(), nullptr);  // no item is readable by AI
    auto* ring = page->reportBody()->findChild<ScoreRing*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isMobile());

    // Without the breach check nothing is breached: that counter opens nothing.
    click(named("mstat:pwned_password"));
    EXPECT_EQ(window->topOverlay(), nullptr);
    // Reused: the two items that share a password, each once.
    click(named("mstat:reused_password"));
    VeltoOverlay* sheet = window->topOverlay();
    ASSERT_NE(sheet, nullptr);
    QStringList listed;
    for (QWidget* w : sheet->findChildren<QWidget*>())
        if (w->objectName().startsWith("findingItem:"))
            listed << w->objectName().mid(12);
    EXPECT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed.contains(idOf("Shop")) && listed.contains(idOf("Blog")));
    click(sheet->findChild<QWidget*>("findingItem:" + idOf("Shop")));
    EXPECT_EQ(window->topOverlay(), nullptr);
    EXPECT_EQ(ref->read(selectedItemIdProvider), idOf("Shop"));
    EXPECT_EQ(navigation->steps.last(), "push " + AppRoutes::itemPath(idOf("Shop")));

    // Expiring: the expired item first; it opens in its editor at the reminder section.
    const auto report = *ref->read(watchtowerReportProvider).value();
    const QList<VaultItem> expiring = findingSheetItems(*ref, report, K::expiringSoon);
    ASSERT_EQ(expiring.size(), 3);
    EXPECT_EQ(expiring.first().title, "Old token");
    click(named("mstat:expiring_soon"));
    sheet = window->topOverlay();
    ASSERT_NE(sheet, nullptr);
    click(sheet->findChild<QWidget*>("findingItem:" + idOf("Old token")));
    EXPECT_EQ(ref->read(reminderFocusItemProvider), idOf("Old token"));
    EXPECT_EQ(navigation->steps.last(), "push " + AppRoutes::editItemPath(idOf("Old token")));

    // Rescan here asks for no toast.
    click(page->rescanButton());
    EXPECT_FALSE(ref->read(userRequestedScanProvider));
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "");

    // A wider window shows the desktop page instead.
    window->get()->resize(1100, 800);
    settle();
    EXPECT_FALSE(shown->showsMobile());
    EXPECT_NE(qobject_cast<WatchtowerPage*>(shown->page()), nullptr);
}

namespace {

// The texts of `root`'s labels and buttons written in the other language: a Latin word (three
// letters in a row) in a Chinese window, a Chinese character in an English one. The names of
// things and web addresses are the same in both and are taken out first.
QStringList inTheOtherLanguage(QWidget* root, AppLocale locale, const QStringList& names) {
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    static const QRegularExpression address(QStringLiteral("https?://\\S+"));
    QStringList texts;
    for (auto* label : root->findChildren<VeltoLabel*>())
        if (label->isVisibleTo(root))
            texts << label->text();
    for (auto* button : root->findChildren<VeltoButton*>())
        if (button->isVisibleTo(root))
            texts << button->label();
    QStringList out;
    for (const QString& text : texts) {
        QString rest = text;
        for (const QString& name : names)
            rest.remove(name);
        rest.remove(address);
        if (locale == AppLocale::zh ? rest.contains(latinWord) : rest.contains(chinese))
            out << text;
    }
    return out;
}

}  // namespace

TEST_F(WatchtowerPageTest, BothLayoutsFollowTheWindowsLanguageWhenItChanges) {
    seedEveryFinding();
    QStringList names = {"2FA", "Mac", "Vault", "HTTPS", "HTTP"};
    for (const VaultItem& item : ref->read(vaultServiceProvider))
        names << item.title;
    const struct {
        QSize size;
        bool phone;
        const char* enTitle;
        const char* zhTitle;
    } layouts[] = {{{390, 844}, true, "Security", "安全"},
                   {{1100, 800}, false, "Watchtower", "安全仪表盘"}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.enTitle);
        WatchtowerRoutePage* shown = route(AppLocale::en, VeltoTheme::light(), layout.size);
        ASSERT_EQ(shown->showsMobile(), layout.phone);
        settledReport();
        settle();
        for (const AppLocale locale : {AppLocale::zh, AppLocale::en}) {
            installAppLocalizations(window->get(), locale);
            settle();
            settle();
            QWidget* page = shown->page();
            EXPECT_EQ(inTheOtherLanguage(page, locale, names), QStringList{})
                << appLocaleCode(locale).toStdString();
            const char* wanted = locale == AppLocale::zh ? layout.zhTitle : layout.enTitle;
            const QStringList titles = textsOf(page);
            EXPECT_TRUE(titles.contains(QString::fromUtf8(wanted))) << wanted;
        }
    }
}

TEST_F(WatchtowerPageTest, LearnMoreThatCannotOpenTheBrowserSaysSoAndLeavesThePage) {
    RangeServer server;
    breachCheckOn(server);
    const std::runtime_error failure("no handler for https");
    const struct {
        bool answer;
        std::optional<std::string> throws;
        QString toast;
    } cases[] = {{false, std::nullopt, "Could not open browser"},
                 {true, failure.what(), friendlyError(failure)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        openerAnswer = c.answer;
        openerThrows = c.throws;
        opened.clear();
        WatchtowerPage* page = desktopPage();
        settledReport();
        settle();
        ASSERT_EQ(page->body(), WatchtowerPage::Body::report);
        click(page->reportBody()->findChild<VeltoTextLink*>("learnMoreLink"));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().scheme(), "https");
        EXPECT_FALSE(c.toast.isEmpty());
        EXPECT_EQ(toastText(window->get()), c.toast);
        EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
        EXPECT_NE(named("privacyFooter"), nullptr);
    }
}

TEST_F(WatchtowerPageTest, TheHeaderIsBusyWhileARescanRunsAndTheLastReportStaysReadable) {
    seedEveryFinding();
    RangeServer server;
    base =
        std::make_unique<testkit::ScopedEnv>("TESSARO_BREACH_API_BASE", server.baseUrl().c_str());
    WatchtowerPage* page = desktopPage();
    settledReport();
    settle();
    VeltoButton* rescan = page->rescanButton();
    EXPECT_EQ(rescan->label(), "Rescan");
    EXPECT_TRUE(rescan->isInteractive());

    // The local scan: the button reads "Scanning…" and takes no second press; the last
    // report stays on the page until the new one arrives.
    pressWithoutWaiting(rescan);
    EXPECT_EQ(rescan->label(), "Scanning…");
    EXPECT_FALSE(rescan->isInteractive());
    EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
    EXPECT_EQ(page->subtitle(), "Last scan: just now");
    settledReport();
    settle();
    EXPECT_EQ(rescan->label(), "Rescan");
    EXPECT_TRUE(rescan->isInteractive());

    // The breach pass: busy too, and the subtitle says what runs. The server holds its
    // answers until the page has been looked at (a quick pass could start and end between
    // two looks).
    server.hold(true);
    ref->set(hibpExplainerShownProvider, true);
    ref->set(hibpEnabledProvider, true);
    QString label, subtitle;
    bool pressable = true;
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        if (!ref->read(watchtowerHibpRunningProvider))
            return false;
        label = rescan->label();
        subtitle = page->subtitle();
        pressable = rescan->isInteractive();
        return true;
    }));
    EXPECT_EQ(label, "Scanning…");
    EXPECT_EQ(subtitle, "Checking breach records online…");
    EXPECT_FALSE(pressable);
    EXPECT_EQ(page->body(), WatchtowerPage::Body::report);
    server.hold(false);
    settledReport();
    settle();
    EXPECT_EQ(rescan->label(), "Rescan");
    EXPECT_TRUE(rescan->isInteractive());
    EXPECT_EQ(page->subtitle(), "Last scan: just now");
}

TEST_F(WatchtowerPageTest, ThePhoneSaysScanningUntilItsFirstReportArrives) {
    seedEveryFinding();
    WatchtowerRoutePage* shown =
        route(AppLocale::en, VeltoTheme::light(), QSize(390, 844), /*waitForEvents=*/false);
    auto* page = qobject_cast<MobileWatchtowerPage*>(shown->page());
    ASSERT_NE(page, nullptr);
    // The first scan has begun and not answered yet.
    ASSERT_TRUE(ref->read(watchtowerReportProvider).isLoading());
    EXPECT_EQ(page->status(), "Scanning…");
    EXPECT_FALSE(page->rescanButton()->isInteractive());
    EXPECT_EQ(page->body(), MobileWatchtowerPage::Body::skeleton);
    settledReport();
    settle();
    EXPECT_EQ(page->status(), "Last scan: just now");
    EXPECT_TRUE(page->rescanButton()->isInteractive());
    EXPECT_EQ(page->body(), MobileWatchtowerPage::Body::report);
}

TEST_F(WatchtowerPageTest, OnThePhoneAnExpiryRowSwipesOpenToStopItsReminder) {
    seedEveryFinding();
    WatchtowerRoutePage* shown = route(AppLocale::en, VeltoTheme::light(), QSize(390, 844));
    auto* page = qobject_cast<MobileWatchtowerPage*>(shown->page());
    ASSERT_NE(page, nullptr);
    settledReport();
    settle();
    auto* card = page->reportBody()->findChild<RemindersCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->rows().size(), 1);
    ReminderRow* row = card->rows().first();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return row->isExpiry(); }));
    EXPECT_EQ(row->objectName(), "remind-" + idOf("Licence"));
    // A drag from the trailing edge, as a finger would, by `dx` pixels.
    const auto drag = [row](int dx) {
        const QPoint from(row->width() - 20, row->height() / 2);
        QTest::mousePress(row, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(row, from + QPoint(dx * step / 4, 0));
        QTest::mouseRelease(row, Qt::LeftButton, {}, from + QPoint(dx, 0));
        settle();
    };
    // Short of half the action: it springs back, and nothing is opened.
    drag(-20);
    EXPECT_EQ(row->openFraction(), 0);
    EXPECT_FALSE(row->swipeAction()->isVisible());
    drag(-int(row->width() * 0.28) - 10);
    EXPECT_EQ(row->openFraction(), 1);
    ASSERT_TRUE(row->swipeAction()->isVisible());
    EXPECT_EQ(row->swipeAction()->accessibleName(), "Stop reminding");
    EXPECT_TRUE(!navigation || navigation->steps.isEmpty());  // the drags opened nothing
    click(row->swipeAction());
    EXPECT_EQ(toastText(window->get()), "No more reminders for “Licence”");
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        const auto stored = service()->stored(idOf("Licence"));
        return stored && !stored->reminderDueAt.has_value();
    }));
    settle();
    EXPECT_EQ(page->reportBody()->findChild<RemindersCard*>()->rows().size(), 0);
}

TEST_F(WatchtowerPageTest, ThePhoneSwitchAsksOnceAndRequestsNoToast) {
    RangeServer server;
    base =
        std::make_unique<testkit::ScopedEnv>("TESSARO_BREACH_API_BASE", server.baseUrl().c_str());
    wait(service()->createAndWait(
        login("Breached", kBreachedPassword, {"https://breached.example.org"})));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return ref->read(vaultServiceProvider).size() == 1; }));
    WatchtowerRoutePage* shown = route(AppLocale::en, VeltoTheme::light(), QSize(390, 844));
    auto* page = qobject_cast<MobileWatchtowerPage*>(shown->page());
    ASSERT_NE(page, nullptr);
    settledReport();
    settle();
    click(page->breachToggle());
    VeltoOverlay* explainer = window->topOverlay();
    ASSERT_NE(explainer, nullptr);
    click(explainer->findChild<QWidget*>("confirmButton"));
    EXPECT_TRUE(ref->read(hibpExplainerShownProvider));
    EXPECT_TRUE(ref->read(hibpEnabledProvider));
    EXPECT_FALSE(ref->read(userRequestedScanProvider));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !server.requests().empty(); }));
    settledReport();
    settle();
    EXPECT_EQ(toastText(window->get()), "");
    EXPECT_TRUE(page->breachToggle()->value());
    EXPECT_TRUE(textsOf(named("mstat:pwned_password")).contains("1"));
    // Off and on again: no second explainer.
    click(page->breachToggle());
    EXPECT_FALSE(ref->read(hibpEnabledProvider));
    click(page->breachToggle());
    EXPECT_EQ(window->topOverlay(), nullptr);
    EXPECT_TRUE(ref->read(hibpEnabledProvider));
}

TEST_F(WatchtowerPageTest, ThePhoneRowOfAiReadableItemsCountsThemAndOpensTheirList) {
    const QString readable =
        wait(service()->createAndWait(login("Notes", "Str0ng-and-l0ng-notes-Passphrase!", {})));
    wait(service()->createAndWait(login("Private", "Str0ng-and-l0ng-private-Passphrase!", {})));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return ref->read(vaultServiceProvider).size() == 2; }));
    wait(service()->setAiAccessAndWait(readable, AiAccess::read));
    WatchtowerRoutePage* shown = route(AppLocale::en, VeltoTheme::light(), QSize(390, 844));
    auto* page = qobject_cast<MobileWatchtowerPage*>(shown->page());
    ASSERT_NE(page, nullptr);
    settledReport();
    settle();
    ASSERT_NE(page->aiRow(), nullptr);
    EXPECT_EQ(page->aiRow()->accessibleName(),
              "AI Access,1 item shared with AI assistants on your Mac");
    click(page->aiRow());
    EXPECT_EQ(navigation->steps.last(), "push /settings/ai-readable");
    installAppLocalizations(window->get(), AppLocale::zh);
    settle();
    settle();
    ASSERT_NE(page->aiRow(), nullptr);
    EXPECT_EQ(page->aiRow()->accessibleName(), "AI 授权中心,1 个条目已开放给 Mac 上的 AI 助手");
}
