// The phone home tab over the real core: the greeting and the active vault with its sync badge,
// the recent and favourite sections, the live one-time-password card (the core's code, split,
// asked again every second, cleared on a failure), and the empty-vault card.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/fake_clock/fake_clock.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/mobile_home_tab.h"
#include "vault_ui/browse/mobile_pending_banner.h"
#include "vault_ui/browse/mobile_search_tab.h"
#include "vault_ui/browse/tests/recording_nav.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/shell/feature_tour.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/labels.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// The core's code generator, or a failure while `fail` is set; counts the asks.
class CountingTotp final : public TotpService {
public:
    explicit CountingTotp(std::shared_ptr<TotpService> real) : _real(std::move(real)) {}
    // The body is a coroutine, so the throw does not leave the call itself: it is stored in the
    // task and surfaces where the caller awaits it, as a failure in the core would.
    QCoro::Task<TotpResult> generate(QString secret) override {
        // Counted ahead of the failure check, so a failing ask counts as well. QCoro starts a task
        // at once, so the count rises during the call and not when the result is awaited.
        ++asks;
        if (fail)
            throw std::runtime_error("no code");
        co_return co_await _real->generate(secret);
    }
    int asks = 0;
    bool fail = false;

private:
    std::shared_ptr<TotpService> _real;
};

// Opens the phone home page over the seeded vault with a clock and a navigation the tests hold in
// their hands. Each test gets a fresh fixture, so the fake time, the recorded steps and the
// `created` count start over.
class MobileHomeCore : public SeededVaultTest {
protected:
    // The casts hand the providers the interface type, while the fixture keeps the concrete
    // pointers to move the clock and read the steps. It reads members of this class, so the base
    // can call it only after construction: from a base constructor the call would not reach this
    // override.
    std::vector<state::Override> extraOverrides() override {
        return {clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
                navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav))};
    }
    // The window is the page's parent and owns it; a test may still delete the page early, since a
    // QObject takes itself off its parent's list. The size is set before the page is shown, so its
    // first layout is already the phone's.
    MobileHomePage* open(UiWindow& w) {
        auto* page = new MobileHomePage(
            *ref, [this] { ++created; }, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        return page;
    }
    // For lists made of items alone: `item` is followed without a check, and the header rows of
    // the search tab's list carry a null one. The cast is unchecked too, so the list's model must
    // be an ItemListModel.
    QStringList titlesOf(QListView* list) {
        QStringList out;
        auto* model = static_cast<ItemListModel*>(list->model());
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->entry(r).item->title;
        return out;
    }
    // One minute before noon, so a single minute's advance carries the greeting from morning to
    // afternoon. The day is tomorrow by the real calendar, which makes a stamp from this clock
    // sort after one taken from the real time.
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>(
        QDateTime(QDate::currentDate().addDays(1), QTime(11, 59)));
    std::shared_ptr<RecordingNav> nav = std::make_shared<RecordingNav>();
    // Raised by the callback that open() gives the page for creating an item, so it tells how
    // often the page asked for a new one.
    int created = 0;
};

}  // namespace

TEST_F(MobileHomeCore, TheHeaderGreetsAndShowsTheVaultAndItsSyncState) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    // The fake clock reads 11:59, and hour 11 is still morning.
    EXPECT_EQ(page->greeting(), "Good morning");
    // The vault's details arrive asynchronously. The value is dereferenced below, so the test has
    // to stop here if they do not come.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return ref->read(vaultInfoProvider).hasData(); }));
    settle();
    const VaultInfo info = *ref->read(vaultInfoProvider).value();
    EXPECT_EQ(page->vaultName(), vaultDisplayLabel(appLocalizationsFor(AppLocale::en), info));
    auto* search = page->findChild<VeltoSearchBar*>("mobileHomeSearch");
    ASSERT_NE(search, nullptr);
    // The hint counts the seeded items, 19 of them.
    EXPECT_EQ(search->input()->lineEdit()->placeholderText(),
              QString::fromUtf8("Search 19 items…"));
    click(page->findChild<QWidget*>("mobileSyncBadge"));
    // value(0) gives an empty string when nothing was recorded, so a missing step shows as a
    // failed comparison and not as a read past the end.
    EXPECT_EQ(nav->steps.value(0), "push /settings/sync");
    // Back on the home tab in the afternoon, it greets the afternoon, in the window's language.
    clock->advance(std::chrono::minutes(1));
    // The trip to the search tab and back gives the page a tab change on which to read the clock
    // again: 11:59 plus one minute is 12:00, the first afternoon hour.
    page->onTabChanged(MobileTab::search);
    page->onTabChanged(MobileTab::home);
    EXPECT_EQ(page->greeting(), "Good afternoon");
    // The language changes under the open page, so the greeting and the search hint must both be
    // rewritten in place; the same `search` pointer is read again below.
    installAppLocalizations(w.get(), AppLocale::zh);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->greeting() == "下午好"; }));
    EXPECT_EQ(search->input()->lineEdit()->placeholderText(), QString::fromUtf8("搜索 19 个条目…"));
}

// Four favourites are made, then one is archived and one trashed, which gives the two sections
// different items to leave out: the recents drop both, the favourites only the trashed one.
TEST_F(MobileHomeCore, RecentsAndFavouritesLeaveOutWhatTheyMust) {
    for (const char* title : {"Visa", "Checking", "Club", "Mail"})
        service()->toggleFavorite(idOf(title));
    service()->setArchived(idOf("Checking"), true);
    service()->deleteItem(idOf("Club"));
    // Both changes are waited for before the page opens; otherwise the lists could be built from
    // rows that still show the old state.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(idOf("Club"))->isInTrash(); }));
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return service()->get(idOf("Checking"))->isArchived(); }));
    clock->advance(std::chrono::minutes(1));
    // The use is recorded before the page opens, so the recent list is built with it already in
    // place and need not be seen to reorder.
    wait(service()->recordUse(idOf("Stripe")));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    const QStringList recent = titlesOf(page->recentList());
    // Stops the test on a wrong count, since first() on an empty list is not allowed. The full
    // count is reached because the vault holds more live items than the section has rows.
    ASSERT_EQ(recent.size(), kHomeRecentCount);
    EXPECT_EQ(recent.first(), "Stripe");  // just used
    EXPECT_FALSE(recent.contains("Checking"));
    EXPECT_FALSE(recent.contains("Club"));
    // Favourites in list order: the archived one stays, the trashed one goes.
    QStringList expected;
    // The expected order is taken from the provider's own rows, so the test does not depend on how
    // the vault sorts. The set check that follows pins which titles must be in it, so a wrong
    // filter here cannot pass unseen.
    for (const VaultItem& i : ref->read(vaultServiceProvider))
        if (i.favorite && !i.isInTrash())
            expected << i.title;
    EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()),
              QSet<QString>({"Visa", "Checking", "Mail"}));
    EXPECT_EQ(titlesOf(page->favoriteList()), expected);
    EXPECT_TRUE(page->favoriteList()->isVisible());
    // A tap on a favourite opens it.
    QListView* favs = page->favoriteList();
    // The click goes to the viewport, because item views take their mouse events there and
    // visualRect() is given in the viewport's coordinates.
    QTest::mouseClick(favs->viewport(), Qt::LeftButton, {},
                      favs->visualRect(favs->model()->index(0, 0)).center());
    // A tap does two things: it selects the item by its id and pushes the item's route.
    EXPECT_EQ(ref->read(selectedItemIdProvider), idOf(expected.first()));
    EXPECT_EQ(nav->steps.value(0), "push /item/" + idOf(expected.first()));
    // Without favourites the section goes.
    for (const QString& title : expected)
        service()->toggleFavorite(idOf(title));
    // Turning off the three listed favourites is enough. The trashed item still has its favourite
    // mark, and that must not hold the section open.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !favs->isVisible(); }));
}

namespace {
// The same page with the counting code service put in, for the test that has to count asks and
// make them fail.
class MobileHomeCodes : public MobileHomeCore {
protected:
    // Adds to the parent's overrides and does not replace them; without the first call the page
    // would lose the fake clock that drives the card and the recorded navigation.
    std::vector<state::Override> extraOverrides() override {
        auto overrides = MobileHomeCore::extraOverrides();
        overrides.push_back(totpServiceProvider.overrideWith(
            [this](state::Ref) { return std::static_pointer_cast<TotpService>(totp); }));
        return overrides;
    }
    // This initializer runs while the fixture is still being constructed, after its base class, so
    // bridge() must already be usable by then. The wrapped service is the real one, so the codes
    // shown are the core's.
    std::shared_ptr<CountingTotp> totp =
        std::make_shared<CountingTotp>(std::make_shared<FfiTotpService>(bridge()));
};
}  // namespace

TEST_F(MobileHomeCodes, TheCodeCardShowsTheCoresCodeEverySecondAndClearsOnAFailure) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    MobileTotpCard* card = page->codeCard();
    ASSERT_NE(card, nullptr);
    // The first code comes back asynchronously, so the card may be on the page for a while without
    // one.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return card->code().has_value(); }));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->accessibleName(), "GitHub");  // the only item with a secret
    // The core's own code for the secret, split three and three.
    const TotpResult core = wait(FfiTotpService(bridge()).generate("JBSWY3DPEHPK3PXP"));
    // The expected text is cut three and three below, which fits a code of six digits: "123456"
    // becomes "123 456".
    ASSERT_EQ(core.code.size(), 6);
    EXPECT_EQ(card->period(), core.period);
    // The card's code and this one were asked for at different moments. If a period ended in
    // between they differ rightly, so the text is compared only when they agree.
    if (card->code() == core.code) {  // not across a period's end
        EXPECT_EQ(card->shownCode(), core.code.left(3) + " " + core.code.mid(3));
    }
    auto* shown = card->findChild<VeltoLabel*>("mobileTotpCode");
    // Ties the accessor to the label on screen; shownCode() alone would not show that the label
    // was updated.
    EXPECT_EQ(shown->text(), card->shownCode());
    // One ask a second.
    const int before = totp->asks;
    // Time moves one second at a time, and each ask is waited for before the next step. An extra
    // ask in an earlier second would push the count past the exact value a later step waits for.
    for (int i = 1; i <= 3; ++i) {
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(fakes::runEventsUntil([&] { return totp->asks == before + i; }));
    }
    // A failure clears the code; the next good second brings it back.
    totp->fail = true;
    clock->advance(std::chrono::seconds(1));
    // The old code must go on the first failed ask, as it could otherwise stay on screen after its
    // period has ended.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !card->code().has_value(); }));
    EXPECT_EQ(shown->text(), QString::fromUtf8("••• •••"));
    totp->fail = false;
    // No reopening is needed after a failure: the card goes on asking each second, and the next
    // answer fills it again.
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return card->code().has_value(); }));
    // "View all" opens the search tab; a hidden card asks no more.
    ASSERT_FALSE(page->findChildren<QWidget*>().isEmpty());
    // Calls the page's method directly and not through a click, so this part rests on no link
    // being found on the card.
    page->browseCodes();
    EXPECT_EQ(page->currentTab(), MobileTab::search);
    settle();
    // The count is taken after settling, so an ask begun around the tab change is already in it.
    // Three more seconds would bring three asks if the card were still running.
    const int hidden = totp->asks;
    clock->advance(std::chrono::seconds(3));
    settle();
    EXPECT_EQ(totp->asks, hidden);
}

// Empties the vault before the page opens, then brings one item back while it is open, so the
// switch between the card and the sections is seen both as a starting state and as a change.
TEST_F(MobileHomeCore, AnEmptyVaultShowsItsCardInsteadOfTheSections) {
    for (const VaultItem& i : ref->read(vaultServiceProvider))
        service()->deleteItem(i.id);
    // Deleting moves an item to the trash, from which it can be restored, and total() leaves
    // trashed items out; that is why it reaches 0 here and "Visa" can return at the end.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->total() == 0; }));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    auto* empty = page->findChild<QWidget*>("emptyVaultCard");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(page->recentList()->isVisible());
    EXPECT_FALSE(page->codeCard()->isVisible());  // the GitHub code is in the trash
    auto* started = page->findChild<QWidget*>("getStartedCard");
    // Both a card that was not built and one that is hidden will do; what matters is that the two
    // cards do not show together.
    EXPECT_TRUE(started == nullptr || !started->isVisible());
    EXPECT_EQ(page->findChild<VeltoSearchBar*>("mobileHomeSearch")
                  ->input()
                  ->lineEdit()
                  ->placeholderText(),
              QString::fromUtf8("Search 0 items…"));
    click(page->findChild<QWidget*>("emptyVaultAdd"));
    // Adding goes through the page's callback and leaves the tab as it is.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(page->currentTab(), MobileTab::home);
    click(page->findChild<QWidget*>("emptyVaultImport"));
    // The import route is the first recorded step, which also shows that the Add button before it
    // pushed nothing.
    EXPECT_EQ(nav->steps.value(0), "push /settings/import-export");
    // The first item brings the sections back.
    service()->restore(idOf("Visa"));
    // The same page has to react to the restored item; it is not opened again.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->recentList()->isVisible(); }));
    EXPECT_FALSE(empty->isVisible());
}

namespace {
// The search tab's shown titles, in order.
QStringList shownTitles(MobileHomePage* page, const std::function<QString(const QString&)>& of) {
    QStringList out;
    // The page gives ids only. The caller supplies the lookup from id to title, since a free
    // function has no access to the fixture's service.
    for (const QString& id : page->shownIds())
        out << of(id);
    return out;
}
}  // namespace

TEST_F(MobileHomeCore, TheSearchTabGroupsByLetterAndJumpsFromTheIndexBar) {
    for (const char* title : {"中国银行", "北京地铁", "123 Storage"}) {
        VaultItem i;
        i.kind = ItemKind::secureNote;
        i.title = QString::fromUtf8(title);
        // Each item is waited for, so all three are in the vault when the page opens and the
        // letters are read from the full list.
        wait(service()->createAndWait(i));
    }
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 700});
    MobileHomePage* page = open(w);
    page->onTabChanged(MobileTab::search);
    settle();
    AzIndexBar* bar = page->indexBar();
    ASSERT_TRUE(bar->isVisible());
    const QStringList letters = bar->letters();
    // The group for titles without a letter comes after Z and not before A, where plain character
    // order would put it.
    EXPECT_EQ(letters.last(), "#");
    // Chinese titles are filed by the pinyin of their first character: "zhong" gives Z and "bei"
    // gives B.
    EXPECT_TRUE(letters.contains("Z"));
    EXPECT_TRUE(letters.contains("B"));
    auto* model = static_cast<ItemListModel*>(page->resultList()->model());
    // 中国银行 under Z, 北京地铁 under B, the digits under "#".
    QHash<QString, QString> groupOf;
    QString letter;
    // Rows are flat: a header row has no item, and the items below it belong to it until the next
    // header. Remembering the latest header while walking down therefore gives each title its
    // group.
    for (int r = 0; r < model->rowCount(); ++r) {
        const ListEntry& e = model->entry(r);
        if (!e.item)
            letter = e.header;
        else
            groupOf.insert(e.item->title, letter);
    }
    EXPECT_EQ(groupOf.value(QString::fromUtf8("中国银行")), "Z");
    EXPECT_EQ(groupOf.value(QString::fromUtf8("北京地铁")), "B");
    EXPECT_EQ(groupOf.value("123 Storage"), "#");
    EXPECT_EQ(groupOf.value("GitHub"), "G");
    // A touch on the bar at each letter's cell brings its header to the top, or the list to
    // its end; the large letter shows while the finger is down.
    QListView* list = page->resultList();
    // The bar's own function gives the cell height, so the test presses where the bar itself
    // expects the letters, whatever its height and their number.
    const qreal cell = AzIndexBar::cellHeight(bar->height(), int(letters.size()));
    for (int i = 0; i < letters.size(); ++i) {
        SCOPED_TRACE(letters[i].toStdString());
        // The middle of cell i, below an offset of 4 at the top. With cells 20 high, index 2 is
        // pressed at 4 + 40 + 10 = 54.
        const QPoint at(bar->width() / 2, int(4 + cell * i + cell / 2));
        // Press and release are sent apart, because the large letter can be checked only while the
        // button is down.
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        EXPECT_EQ(page->overlayLetter()->letter(), letters[i]);
        EXPECT_TRUE(page->overlayLetter()->isVisible());
        // Stays -1 if no header bears the letter, which the assertion below catches before an
        // invalid index is used.
        int header = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!model->entry(r).item && model->entry(r).header == letters[i])
                header = r;
        ASSERT_GE(header, 0);
        // visualRect() is measured from the viewport's top edge, so 0 means that the header is the
        // first thing visible.
        const int top = list->visualRect(model->index(header, 0)).top();
        QScrollBar* scroll = list->verticalScrollBar();
        // Headers near the end cannot reach the top, since the list has nothing more to scroll.
        // There the bar must stand at its maximum with the header below the top edge; a negative
        // top would mean it was scrolled past.
        EXPECT_TRUE(top == 0 || (scroll->value() == scroll->maximum() && top > 0))
            << top << " " << scroll->value() << "/" << scroll->maximum();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
        EXPECT_FALSE(page->overlayLetter()->isVisible());
    }
    // A drag above the first letter selects the first, below the last the last.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 1));
    // The press at y = 1 lies above the first cell, which begins at 4, and must still select a
    // letter and not an index below zero.
    EXPECT_EQ(page->overlayLetter()->letter(), letters.first());
    // Built by hand to be a drag: a move event names no button of its own, and the one held down
    // is given in its set of pressed buttons, which tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->width() / 2.0, bar->height() - 1),
                     bar->mapToGlobal(QPointF(bar->width() / 2.0, bar->height() - 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the letter can be checked on the next line
    // without running the event loop.
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(page->overlayLetter()->letter(), letters.last());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 1));

    // A query: the flat list, newest change first, without the bar; clearing it groups again.
    QTest::keyClicks(page->searchBar()->input()->lineEdit(), "o");
    // The fake clock stands still by itself, so a delay started by the typing can run out only
    // through this advance.
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !bar->isVisible(); }));
    QList<QDateTime> times;
    for (const QString& id : page->shownIds())
        times << service()->get(id)->updatedAt;
    // With fewer than two results the loop below would compare nothing and pass without proving
    // the order.
    ASSERT_GE(times.size(), 2);
    // Equal times are accepted, since seeded items may share a stamp.
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i - 1], times[i]);
    for (int r = 0; r < model->rowCount(); ++r)
        EXPECT_NE(model->entry(r).item, nullptr);  // no headers
    // One backspace empties the one-letter query. The grouping returns without another advance of
    // the clock, so clearing does not wait as typing does.
    QTest::keyClick(page->searchBar()->input()->lineEdit(), Qt::Key_Backspace);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->letters(), letters);
}

// Walks through the chips on one open page. Each choice must undo the one before it, so after each
// click the earlier filter is checked to be off, along with the items shown.
TEST_F(MobileHomeCore, TheChipsFilterOneWayAtATime) {
    service()->toggleFavorite(idOf("Visa"));
    service()->toggleFavorite(idOf("Mail"));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 700});
    MobileHomePage* page = open(w);
    page->onTabChanged(MobileTab::search);
    settle();
    // The item is dereferenced without a check, so the lookup is for ids the vault still knows.
    const auto titleOf = [&](const QString& id) { return service()->get(id)->title; };
    auto* all = page->findChild<SearchFilterChip*>("chip:all");
    auto* favs = page->findChild<SearchFilterChip*>("chip:favorites");
    auto* codes = page->findChild<SearchFilterChip*>("chip:codes");
    // The chip's object name is built from the kind's name, so it follows the enum and not a label
    // in some language.
    auto* cards = page->findChild<SearchFilterChip*>("chip:" + itemKindName(ItemKind::creditCard));
    ASSERT_TRUE(all && favs && codes && cards);
    EXPECT_TRUE(all->isSelected());
    // A chip's accessible name is its label and its count, which lets the test read the counts
    // without looking into how the chip is drawn.
    EXPECT_EQ(all->accessibleName(), "All 19");
    EXPECT_EQ(favs->accessibleName(), "Favorites 2");
    EXPECT_EQ(codes->accessibleName(), "Codes 1");  // the list knows GitHub holds a secret
    click(codes);
    EXPECT_TRUE(page->codesOnly());
    EXPECT_EQ(shownTitles(page, titleOf), QStringList({"GitHub"}));
    click(cards);
    EXPECT_FALSE(page->codesOnly());
    EXPECT_EQ(page->kindFilter(), ItemKind::creditCard);
    EXPECT_EQ(shownTitles(page, titleOf), QStringList({"Visa"}));
    click(favs);
    EXPECT_EQ(page->kindFilter(), std::nullopt);
    EXPECT_TRUE(page->favoritesOnly());
    // Kept in a local list so that begin() and end() below belong to one and the same object.
    const QStringList favIds = page->shownIds();
    // Compared as sets, because this step is about which items pass the filter and not about their
    // order.
    EXPECT_EQ(QSet<QString>(favIds.begin(), favIds.end()),
              QSet<QString>({idOf("Visa"), idOf("Mail")}));
    click(all);
    EXPECT_FALSE(page->favoritesOnly() || page->codesOnly() || page->kindFilter().has_value());
    EXPECT_EQ(page->shownIds().size(), 19);
    // A kind without items has no chip, unless it is the chosen one.
    click(cards);
    // "Visa" is the only card, so deleting it empties the shown list while its chip is the chosen
    // one. If the chip went too, the user would face an empty list with no sign of the filter
    // behind it.
    service()->deleteItem(idOf("Visa"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->shownIds().isEmpty(); }));
    EXPECT_TRUE(cards->isVisible());
    EXPECT_TRUE(page->findChild<QWidget*>("mobileSearchEmpty")->isVisible());
    EXPECT_FALSE(page->indexBar()->isVisible());
    click(all);
    // With "All" chosen, the card chip has neither items nor the choice to keep it, so it goes.
    EXPECT_FALSE(cards->isVisible());
    // "View all" of the codes filters to codes and leaves the field unfocused; back home and
    // into search again, the filters start over.
    page->onTabChanged(MobileTab::home);
    // Opens the search tab with a filter already set, unlike the plain tab change below, which
    // must not inherit it.
    page->browseCodes();
    EXPECT_TRUE(page->codesOnly());
    EXPECT_FALSE(page->searchBar()->input()->lineEdit()->hasFocus());
    page->onTabChanged(MobileTab::home);
    page->onTabChanged(MobileTab::search);
    EXPECT_FALSE(page->codesOnly());
    // The list learns of a secret's removal from the core's row.
    VaultItem github = detail("GitHub");
    github.totp = QString();
    // The edit starts from the item's detail and changes just the secret. Waiting for the update
    // means that the core has taken it before the list's row is examined.
    wait(service()->updateAndWait(github));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !codes->isVisible(); }));
    // The row tells of a stored secret through this flag, which must fall along with the chip.
    EXPECT_FALSE(service()->get(idOf("GitHub"))->totpStored);
}

// ---- the home tour

namespace {
// Looks the label up anew for the step now shown; the overlay must contain one, as the result is
// not checked.
QString tourTitle(FeatureTourOverlay* o) {
    return o->findChild<VeltoLabel*>("featureTourTitle")->text();
}
// Turns a rectangle in the widget's coordinates into the window's, in which the tour's cutouts are
// given. Without `part` the whole widget is taken: one of 350 by 48 placed at (20, 100) gives that
// size at (20, 100). `window` must be an ancestor of `w`, as mapTo() requires.
QRect inWindow(QWidget* w, QWidget* window, QRect part = {}) {
    if (part.isNull())
        part = w->rect();
    return {w->mapTo(window, part.topLeft()), part.size()};
}
}  // namespace

TEST_F(MobileHomeCore, TheHomeTourRunsOnceAfterItsDelayStepByStep) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    FeatureTourScope* tour = page->tour();
    // Stops one millisecond short of the 1200 ms delay, so that this advance and the next one fix
    // the limit from both sides.
    clock->advance(std::chrono::milliseconds(1199));
    settle();
    EXPECT_FALSE(tour->started());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return tour->started(); }));
    FeatureTourOverlay* o = tour->overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->progress(), "1/3");
    EXPECT_EQ(tourTitle(o), "Find anything here");
    // The overlay counts as one layer of depth during this step, which the last step gives up
    // again.
    EXPECT_EQ(VeltoOverlayDepth::instance().value(), 1);
    auto* search = page->findChild<QWidget*>("mobileHomeSearch");
    // The hole is the search bar's rectangle widened by 6 on each side.
    EXPECT_EQ(o->cutout(), QRectF(inWindow(search, w.get())).adjusted(-6, -6, 6, 6));
    // The card is 40 narrower than the window, within 240..340.
    EXPECT_EQ(o->card()->width(), 340);
    click(o->findChild<QWidget*>("featureTourNext"));
    EXPECT_EQ(o->progress(), "2/3");
    EXPECT_EQ(tourTitle(o), "Your frequent items");
    QListView* recent = page->recentList();
    QRect first = recent->visualRect(recent->model()->index(0, 0));
    // visualRect() is relative to the viewport, which can sit inside the list's frame, so the
    // rectangle is moved into the list's own coordinates before inWindow() maps it on.
    first.moveTopLeft(recent->viewport()->mapTo(recent, first.topLeft()));
    // Unlike the search bar's step, the row is cut out exactly, with no margin.
    EXPECT_EQ(o->cutout(), QRectF(inWindow(recent, w.get(), first)));
    // A tap on the highlighted row moves on as Next does; taps elsewhere do nothing.
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(5, 795));
    EXPECT_EQ(o->progress(), "2/3");
    // The overlay itself takes the click: the tap moves the tour on and does not reach the row
    // below.
    QTest::mouseClick(o, Qt::LeftButton, {}, o->cutout().center().toPoint());
    EXPECT_EQ(o->progress(), "3/3");
    EXPECT_EQ(tourTitle(o), "Everything else is down here");
    EXPECT_EQ(VeltoOverlayDepth::instance().value(), 0);  // the tab bar's step
    EXPECT_FALSE(o->findChild<QWidget*>("featureTourSkip")->isVisible());
    auto* gotIt = o->findChild<VeltoButton*>("featureTourNext");
    EXPECT_EQ(gotIt->label(), "Got it");
    // Reaching the last step does not yet count as seen; the tour has to be finished, skipped or
    // broken off first.
    EXPECT_FALSE(prefs->tourHomeSeen());
    click(gotIt);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return tour->overlay() == nullptr; }));
    EXPECT_EQ(VeltoOverlayDepth::instance().value(), 0);
    // The overlay goes first and the preference is stored asynchronously, so each is waited for by
    // itself.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return prefs->tourHomeSeen(); }));
    // Seen: a new page starts none; the quick action "tour" replays it.
    delete page;
    MobileHomePage* again = open(w);
    // Two seconds is well past the 1200 ms delay, so a tour that was going to start would have
    // done so.
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_FALSE(again->tour()->started());
    ref->set(pendingQuickActionProvider, std::optional<QString>("tour"));
    settle();
    // The replay waits out the same delay as a first run and ignores the stored mark.
    clock->advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return again->tour()->started(); }));
    EXPECT_EQ(again->currentTab(), MobileTab::home);
}

TEST_F(MobileHomeCore, AnEmptyVaultsTourHasTwoStepsAndSkipMarksItSeen) {
    for (const VaultItem& i : ref->read(vaultServiceProvider))
        service()->deleteItem(i.id);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->total() == 0; }));
    UiWindow w(AppLocale::zh, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    clock->advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->started(); }));
    FeatureTourOverlay* o = page->tour()->overlay();
    // The middle step points at the first recent row. An empty vault has no such row, so the step
    // is left out and the total shrinks with it.
    EXPECT_EQ(o->progress(), "1/2");
    EXPECT_EQ(tourTitle(o), QString::fromUtf8("找条目从这里开始"));
    auto* skip = o->findChild<VeltoButton*>("featureTourSkip");
    EXPECT_EQ(skip->label(), QString::fromUtf8("跳过"));
    click(o->findChild<QWidget*>("featureTourNext"));
    EXPECT_EQ(o->progress(), "2/2");
    EXPECT_EQ(o->findChild<VeltoButton*>("featureTourNext")->label(), QString::fromUtf8("知道了"));
    // Back one page: Skip from a fresh start.
    delete page;
    // Deleting the page while its tour is running marks the tour as seen. The mark is awaited
    // first, so that a late write cannot overwrite the reset that follows.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return prefs->tourHomeSeen(); }));
    // Cleared and waited for before the next page opens, or that page would find the tour already
    // seen and start none.
    wait(prefs->setTourHomeSeen(false));
    page = open(w);
    clock->advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->started(); }));
    click(page->tour()->overlay()->findChild<QWidget*>("featureTourSkip"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->overlay() == nullptr; }));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return prefs->tourHomeSeen(); }));
}

TEST_F(MobileHomeCore, TheTourWaitsForAnOpenSheetAndAPageLeftEarlyMarksNothing) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    // A page gone before the delay ends starts nothing and marks nothing.
    delete open(w);
    // The delay must end with its page; if it outlived it, this advance would start a tour for a
    // page that is gone.
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_FALSE(prefs->tourHomeSeen());
    EXPECT_EQ(w.get()->findChild<FeatureTourOverlay*>(), nullptr);
    MobileHomePage* page = open(w);
    auto* sheet = new VeltoOverlay(w.get(), QColor(0, 0, 0, 80));
    sheet->setCard(new QWidget);
    settle();
    // The full delay runs out while the sheet is open, so what holds the tour back from here on is
    // the sheet and not the clock.
    clock->advance(std::chrono::milliseconds(1200));
    settle();
    EXPECT_FALSE(page->tour()->started());
    sheet->dismiss();
    // Closing the sheet is enough to start the tour: the clock is not moved again.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->started(); }));
    EXPECT_EQ(page->tour()->overlay()->progress(), "1/3");
}

TEST_F(MobileHomeCore, ATourWhosePageIsPutAwayInItsWindowEndsAndCountsAsSeen) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    clock->advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->started(); }));
    // The whole window hidden and shown again (to the tray and back): the tour goes on.
    w.get()->hide();
    // Settling between hide and show makes sure the hiding is dealt with by itself and not
    // cancelled by the show that follows.
    settle();
    w.get()->show();
    settle();
    // Qt sends hide events to the visible children of a hidden window too, so the page gets one
    // here as well. The tour must tell this from the page itself being hidden, which ends it
    // below.
    ASSERT_NE(page->tour()->overlay(), nullptr);
    EXPECT_EQ(page->tour()->overlay()->progress(), "1/3");
    EXPECT_FALSE(prefs->tourHomeSeen());
    // The page itself hidden in its window (the window widened past the phone layout).
    page->hide();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->overlay() == nullptr; }));
    // The search starts at the window, so an overlay left anywhere under it would be found, even
    // if the tour had already let go of its pointer.
    EXPECT_EQ(w.get()->findChild<FeatureTourOverlay*>(), nullptr);
    EXPECT_EQ(VeltoOverlayDepth::instance().value(), 0);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return prefs->tourHomeSeen(); }));
    // Back on screen: it does not start again.
    page->show();
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(w.get()->findChild<FeatureTourOverlay*>(), nullptr);
}

// ---- remote approvals on the phone home page

TEST_F(MobileHomeCore, ARunningGrantAndTheWaitingRequestsShowAboveTheContent) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileHomePage* page = open(w);
    // The two banners differ while idle: the grant's is not there at all, the one for requests
    // exists but is hidden.
    EXPECT_EQ(page->findChild<QWidget*>("remoteGrantBanner"), nullptr);
    auto* pending = page->findChild<RemotePendingBanner*>("remotePendingBanner");
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->isVisible());
    // A grant: its banner with "Lock now"; ended, gone.
    const QDateTime now = clock->now();
    ref->set(activeRemoteGrantProvider,
             std::optional<RemoteGrant>(RemoteGrant{"r1", "Claude", now.addSecs(qint64{5} * 60)}));
    // The banner is looked up on each pass, because it does not exist until the page has reacted
    // to the grant.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* b = page->findChild<QWidget*>("remoteGrantBanner");
        return b && b->isVisible();
    }));
    auto* lock = page->findChild<VeltoButton*>("remoteGrantLock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->label(), "Lock now");
    EXPECT_EQ(page->findChild<VeltoLabel*>("remoteGrantTitle")->text(), "Claude allowed");
    ref->set(activeRemoteGrantProvider, std::optional<RemoteGrant>());
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* b = page->findChild<QWidget*>("remoteGrantBanner");
        return !b || !b->isVisible();
    }));
    // Waiting requests: one names who asks; an expired one is not counted.
    const auto request = [&](const char* id, const char* client, int expiresInSeconds) {
        RemoteApprovalRequest r;
        r.id = id;
        r.client = client;
        r.clientVerified = true;
        r.action = "search";
        r.target = "mail";
        r.expiresAt = now.addSecs(expiresInSeconds);
        return r;
    };
    // The expiry times count from `now`, taken before the clock moves: one request lasts 60 s, the
    // other 5 s, so the advance of 10 s below ends just the second.
    ref->set(pendingRemoteRequestsProvider,
             QList<RemoteApprovalRequest>{request("a", "Claude", 60), request("b", "Cursor", 5)});
    ASSERT_TRUE(fakes::runEventsUntil([&] { return pending->isVisible(); }));
    EXPECT_EQ(pending->text(), "2 requests waiting for your approval");
    clock->advance(std::chrono::seconds(10));  // b has expired
    // Called directly so as not to wait for the banner's timed pass. It takes the expired request
    // out of the provider too, as the size check below shows, and not just out of the text.
    pending->prune();
    EXPECT_EQ(pending->text(), "Claude is waiting for your approval");
    EXPECT_EQ(ref->read(pendingRemoteRequestsProvider).size(), 1);
    // "View" opens the first waiting request's sheet.
    click(page->findChild<QWidget*>("remotePendingView"));
    EXPECT_NE(w.topOverlay(), nullptr);
    w.topOverlay()->dismiss();
    settle();
    // Once the last one has expired (past 60 s), the next 15-second pass (at 75 s) takes it
    // out and the banner goes.
    clock->advance(std::chrono::seconds(64));
    settle();
    // At 10 + 64 = 74 s the request is 14 s past its expiry, yet the banner stays: expiry takes
    // effect on a pass, and the next one comes at 75 s. Two more seconds make it 76.
    EXPECT_TRUE(pending->isVisible());
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !pending->isVisible(); }));
    EXPECT_TRUE(ref->read(pendingRemoteRequestsProvider).isEmpty());
}

// The generator, security and settings tabs show their pages in place, each built on its first
// visit and kept, with what was typed into it, while other tabs are shown; the search tab is
// shown as Home and Add changes no tab. The quick actions "generator" and "reminders" go to
// their tabs.
TEST_F(MobileHomeCore, TheGeneratorSecurityAndSettingsTabsAreKeptAlive) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    // Records each call of the builder in order, which is how the test tells a page that was kept
    // from one that was built again.
    QList<MobileTab> built;
    // The page is made here and not with open(), which passes no builder for the tab pages.
    auto* page = new MobileHomePage(
        *ref, [this] { ++created; }, w.get(),
        [&built](MobileTab tab, QWidget* slot) -> QWidget* {
            built << tab;
            // A line edit stands in for the real page: it can hold typed text, so a rebuilt page
            // would show by its empty field. The slot becomes its parent and owner.
            auto* field = new QLineEdit(slot);
            field->setObjectName(QStringLiteral("tabPage"));
            return field;
        });
    page->resize(w.get()->size());
    page->show();
    settle();
    auto* bar = page->findChild<VeltoMobileTabBar*>("mobileTabBar");
    ASSERT_NE(bar, nullptr);
    // No page exists before the first visit, so opening the home page does not pay for the other
    // tabs.
    EXPECT_EQ(page->tabPage(MobileTab::generator), nullptr);

    page->onTabChanged(MobileTab::generator);
    auto* generator = qobject_cast<QLineEdit*>(page->tabPage(MobileTab::generator));
    ASSERT_NE(generator, nullptr);
    EXPECT_TRUE(generator->isVisible());
    EXPECT_EQ(page->currentTab(), MobileTab::generator);
    EXPECT_EQ(bar->current(), MobileTab::generator);
    generator->setText(QStringLiteral("kept"));
    page->onTabChanged(MobileTab::add);
    // Add works as a button: it runs the callback and leaves the generator as the current tab.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(page->currentTab(), MobileTab::generator);
    page->onTabChanged(MobileTab::settings);
    EXPECT_FALSE(generator->isVisible());
    page->onTabChanged(MobileTab::search);
    EXPECT_EQ(bar->current(), MobileTab::home);
    page->onTabChanged(MobileTab::generator);
    // The same pointer and the typed text together show that the widget was hidden and shown
    // again, not replaced by an equal one.
    EXPECT_EQ(page->tabPage(MobileTab::generator), generator);
    EXPECT_EQ(generator->text(), QStringLiteral("kept"));
    EXPECT_TRUE(generator->isVisible());
    // The generator was visited twice and built once, and the search tab and Add did not call the
    // builder.
    EXPECT_EQ(built, QList<MobileTab>({MobileTab::generator, MobileTab::settings}));
    EXPECT_TRUE(nav->steps.isEmpty());  // nothing pushed over the home page

    page->onTabChanged(MobileTab::home);
    ref->set(pendingQuickActionProvider, std::optional<QString>("reminders"));
    settle();
    EXPECT_EQ(page->currentTab(), MobileTab::security);
    // The page clears the action once it has acted on it, so the same one can be set again later
    // and still be seen as a change.
    EXPECT_EQ(ref->read(pendingQuickActionProvider), std::nullopt);
    ref->set(pendingQuickActionProvider, std::optional<QString>("generator"));
    settle();
    EXPECT_EQ(page->currentTab(), MobileTab::generator);
    // Generator, settings and now security; the second quick action came back to the generator
    // page built earlier.
    EXPECT_EQ(built.size(), 3);
}
