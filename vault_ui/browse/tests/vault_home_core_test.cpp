// The vault screen over the real core: the list of a seeded vault with search (debounced,
// deep search in hidden fields), keyboard moves and Enter, the right pane following the
// selection, the shortcuts, the new-item menu and emptying the trash.
#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QTest>

#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "testing/fake_clock/fake_clock.h"
#include "vault_ui/browse/deleted_vaults_section.h"
#include "vault_ui/browse/get_started_card.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/new_item_menu.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/browse/tests/recording_nav.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/mobile_sheet.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

class VaultHomeCore : public SeededVaultTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
                navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav))};
    }
    VaultHomePage* home(UiWindow& w) {
        auto* page = new VaultHomePage(*ref, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        fakes::runEventsUntil([&] { return ref->read(selectedItemIdProvider).has_value(); });
        return page;
    }
    std::shared_ptr<fakes::FakeClock> clock =
        std::make_shared<fakes::FakeClock>(QDateTime::currentDateTime());
    std::shared_ptr<RecordingNav> nav = std::make_shared<RecordingNav>();
};

}  // namespace

TEST_F(VaultHomeCore, TheListSelectsAndTheRightPaneFollows) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* page = home(w);
    auto* list = page->listPanel();
    ASSERT_EQ(list->shownIds().size(), 19);
    // The first item by title is selected and shown.
    EXPECT_EQ(ref->read(selectedItemIdProvider), list->shownIds().first());
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->paneKey() == "detail"; }));
    // Down, Down, Up and Enter on the list.
    list->listView()->setFocus();
    QTest::keyClick(list->listView(), Qt::Key_Down);
    QTest::keyClick(list->listView(), Qt::Key_Down);
    QTest::keyClick(list->listView(), Qt::Key_Up);
    settle();
    EXPECT_EQ(ref->read(selectedItemIdProvider), list->shownIds().at(1));
    auto* panel = qobject_cast<ItemDetailPanel*>(page->rightPane());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return panel->item().id == list->shownIds().at(1); }));
    // Up at the top stays.
    QTest::keyClick(list->listView(), Qt::Key_Up);
    QTest::keyClick(list->listView(), Qt::Key_Up);
    settle();
    EXPECT_EQ(ref->read(selectedItemIdProvider), list->shownIds().first());
}

// Choosing another item builds its detail once, from its whole record: the pane never shows
// the list's entry of it first and then the record (a second build per click).
TEST_F(VaultHomeCore, AChosenItemsDetailIsBuiltOnceFromItsWholeRecord) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* page = home(w);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->paneKey() == "detail"; }));
    auto* panel = qobject_cast<ItemDetailPanel*>(page->rightPane());
    ASSERT_NE(panel, nullptr);
    class Builds final : public QObject {
    public:
        explicit Builds(ItemDetailPanel* p) : panel(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ChildAdded)
                shown.append(panel->item());  // a new body is made for the item set
            return false;
        }
        ItemDetailPanel* panel;
        QList<VaultItem> shown;
    } builds(panel);
    panel->findChild<QScrollArea*>()->viewport()->installEventFilter(&builds);

    const QString target = idOf("GitHub");
    const VaultItem record = *wait(ref->notifier(vaultServiceProvider)->fetchDetail(target));
    ASSERT_TRUE(record.username.has_value());
    ASSERT_NE(panel->item().id, target);
    ref->set(selectedItemIdProvider, std::optional<QString>(target));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return panel->item().id == target; }));
    settle();
    ASSERT_EQ(builds.shown.size(), 1);
    EXPECT_EQ(builds.shown.first().id, target);
    EXPECT_EQ(builds.shown.first().username, record.username);
    EXPECT_EQ(page->rightPane(), panel);
}

// The list follows the App's own writes to one item: a new title moves its row to its place
// by title and keeps it selected, the trash takes it out of "All" and the restore brings it
// back, each as the core confirms it.
TEST_F(VaultHomeCore, TheListFollowsAWriteToOneItem) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* page = home(w);
    auto* list = page->listPanel();
    auto service = ref->notifier(vaultServiceProvider);
    const QString id = list->shownIds().first();
    ref->set(selectedItemIdProvider, std::optional<QString>(id));
    settle();
    const int before = int(list->shownIds().size());

    VaultItem item = *bridge_test::awaitTask(service->fetchDetail(id));
    item.title = QStringLiteral("zzz last by title");
    bridge_test::awaitTask(service->updateAndWait(item));
    settle();
    // In its place by title, as the list's own rules put it.
    const auto byTitle = [&] {
        ListQuery all;
        QStringList out;
        for (const VaultItem* i : applyListQuery(service->state(), all, *service, nullptr, {}))
            out << i->id;
        return out;
    };
    EXPECT_EQ(list->shownIds(), byTitle());
    EXPECT_GT(list->shownIds().indexOf(id), 0);
    const int row = list->model()->rowOf(id);
    EXPECT_EQ(list->model()->index(row).data(Qt::DisplayRole).toString(), "zzz last by title");
    EXPECT_EQ(ref->read(selectedItemIdProvider), id);

    service->deleteItem(id);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return int(list->shownIds().size()) == before - 1; }));
    EXPECT_FALSE(list->shownIds().contains(id));
    ref->set(sidebarSelectionProvider, SidebarSelection{SidebarSection::trash});
    settle();
    EXPECT_TRUE(list->shownIds().contains(id));
    service->restore(id);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !list->shownIds().contains(id); }));
    ref->set(sidebarSelectionProvider, SidebarSelection{SidebarSection::all});
    settle();
    EXPECT_EQ(int(list->shownIds().size()), before);
    EXPECT_EQ(list->shownIds(), byTitle());
}

TEST_F(VaultHomeCore, SearchWaitsForTheDebounceAndFindsHiddenFields) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* list = home(w)->listPanel();
    QLineEdit* field = list->searchBar()->input()->lineEdit();
    QTest::keyClicks(field, "octo");
    settle();
    EXPECT_EQ(list->shownIds().size(), 19);  // nothing applied before 220 ms
    clock->advance(std::chrono::milliseconds(219));
    EXPECT_EQ(list->shownIds().size(), 19);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(list->shownIds(), QStringList({idOf("GitHub")}));
    // Typing and clearing within the debounce shows everything at once, with no search.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "ab");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(list->shownIds().size(), 19);
    // A word only in a note's body: found by the core's deep search, marked as such.
    QTest::keyClicks(field, "Heading");
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 1; }));
    EXPECT_EQ(list->shownIds().first(), idOf(kEvilTitle));
    EXPECT_TRUE(list->query().deepIds.contains(idOf(kEvilTitle)));
}

TEST_F(VaultHomeCore, NoMatchIsShownOnlyOnceTheHiddenFieldsWereSearched) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* list = home(w)->listPanel();
    ref->set(selectedItemIdProvider, std::optional<QString>(idOf("GitHub")));
    settle();
    QLineEdit* field = list->searchBar()->input()->lineEdit();
    const auto emptyShown = [&] {
        auto* empty = w.find<QWidget>("itemListEmpty");
        return empty && empty->isVisible();
    };
    // The debounce fired and nothing shown matches: the core's answer is not in yet, so the
    // pane neither says "No matching items" nor lets go of the selection.
    QTest::keyClicks(field, "Heading");
    clock->advance(std::chrono::milliseconds(220));
    EXPECT_TRUE(list->shownIds().isEmpty());
    EXPECT_FALSE(emptyShown());
    EXPECT_EQ(ref->read(selectedItemIdProvider), idOf("GitHub"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 1; }));
    EXPECT_EQ(list->shownIds().first(), idOf(kEvilTitle));
    ASSERT_TRUE(fakes::runEventsUntil(
        [&] { return ref->read(selectedItemIdProvider) == idOf(kEvilTitle); }));
    EXPECT_FALSE(emptyShown());
    // A word found nowhere: the empty state once the core answered, and no selection.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "qqzzxxnothing");
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil(emptyShown));
    EXPECT_TRUE(list->shownIds().isEmpty());
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return !ref->read(selectedItemIdProvider).has_value(); }));
}

TEST_F(VaultHomeCore, SectionsSortingAndSelectionMemory) {
    UiWindow w(AppLocale::zh, VeltoTheme::dark(), {1100, 760});
    auto* list = home(w)->listPanel();
    ref->set(sidebarSelectionProvider, SidebarSelection::categoryOf(ItemKind::creditCard));
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return ref->read(selectedItemIdProvider) == idOf("Visa"); }));
    EXPECT_EQ(list->shownIds(), QStringList({idOf("Visa")}));
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::favorites));
    settle();
    EXPECT_TRUE(list->shownIds().isEmpty());
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return !ref->read(selectedItemIdProvider).has_value(); }));
    EXPECT_NE(w.find<QWidget>("itemListEmpty"), nullptr);
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    list->chooseSort("rev");
    settle();
    EXPECT_EQ(list->shownIds().last(), idOf("Bastion"));
}

TEST_F(VaultHomeCore, ShortcutsAndTheNewItemMenu) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* page = home(w);
    ref->set(selectedItemIdProvider, std::optional<QString>(idOf("GitHub")));
    settle();
    page->setFocus();
    QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !clipboard->writes.empty(); }));
    EXPECT_EQ(clipboard->writes.back().text, kLoginPassword);
    EXPECT_TRUE(clipboard->writes.back().concealed);
    // Ctrl+E edits the selected item in the right pane; Ctrl+N then starts a login there.
    const auto editor = [&] { return qobject_cast<ItemEditPage*>(page->rightPane()); };
    QTest::keyClick(page, Qt::Key_E, Qt::ControlModifier);
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->draft().isNew());
    EXPECT_EQ(editor()->draft().original().id, idOf("GitHub"));
    QTest::keyClick(page, Qt::Key_N, Qt::ControlModifier);
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->draft().isNew());
    EXPECT_EQ(editor()->draft().kind(), ItemKind::login);
    EXPECT_TRUE(nav->steps.isEmpty());
    // The menu lists the kinds in menu order and answers the one picked.
    auto choice = page->openNewItemMenu();
    settle();
    auto* tile = w.find<QWidget>("newItem:secureNote");
    ASSERT_NE(tile, nullptr);
    click(tile);
    wait(std::move(choice));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->draft().kind(), ItemKind::secureNote);
    EXPECT_TRUE(nav->steps.isEmpty());
    EXPECT_EQ(itemKindsInMenuOrder().size(), 19);
    // Ctrl+L locks the core and goes to the unlock page.
    QTest::keyClick(page, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return nav->steps.contains("go /unlock"); }));
    EXPECT_FALSE(bridge_test::awaitTask(vault::isUnlocked()));
}

// The new-item square is drawn in the accent: its plus in the accent colour on the soft accent
// fill, announced as "New item".
TEST_F(VaultHomeCore, TheNewItemButtonIsTheAccentsPlusOnItsSoftFill) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    home(w);
    auto* button = w.find<QWidget>("newItemButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(30, 30));
    EXPECT_FALSE(button->accessibleName().isEmpty());
    const VeltoColorScheme& c = velto(button);
    const QImage image = button->grab().toImage();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <
               40;
    };
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_TRUE(near(centre, c.accent)) << centre.name().toStdString();
    const QColor fill = image.pixelColor(image.width() / 2, int(image.height() * 0.12));
    QColor soft = c.accentSoft;
    const QColor under = c.background;
    const qreal a = soft.alphaF();
    soft = QColor::fromRgbF(soft.redF() * a + under.redF() * (1 - a),
                            soft.greenF() * a + under.greenF() * (1 - a),
                            soft.blueF() * a + under.blueF() * (1 - a));
    EXPECT_TRUE(near(fill, soft) || near(fill, c.accentSoft)) << fill.name().toStdString();
}

// On a short window the menu stays inside it and its grid scrolls, so that the last tiles can
// be reached and picked: in a card over the desktop layout, in a bottom sheet in the phone's.
TEST_F(VaultHomeCore, TheNewItemMenuFitsAShortWindowAndItsLastTilesCanBePicked) {
    struct Case {
        QSize window;
        bool sheet;
    };
    const ItemKind last = itemKindsInMenuOrder().last();
    for (const Case& c : {Case{{1100, 460}, false}, Case{{390, 560}, true}}) {
        SCOPED_TRACE(c.sheet ? "sheet" : "card");
        UiWindow w(AppLocale::en, VeltoTheme::light(), c.window);
        settle();
        auto choice = showNewItemMenu(w.get());
        settle();
        auto* menu = w.find<NewItemTypeMenu>("newItemMenu");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->asSheet(), c.sheet);
        // The card itself fits; in the phone layout the sheet does, and scrolls the menu.
        QWidget* box = menu;
        if (c.sheet) {
            box = nullptr;
            for (QWidget* p = menu->parentWidget(); p && !box; p = p->parentWidget())
                box = qobject_cast<MobileSheet*>(p);
            ASSERT_NE(box, nullptr);
        }
        const QRect window = w.get()->rect();
        EXPECT_TRUE(window.contains(QRect(box->mapTo(w.get(), QPoint()), box->size())));
        for (const char* name : {"newItem:smartPaste", ""}) {
            const QString tileName = *name ? QString::fromLatin1(name)
                                           : QStringLiteral("newItem:") + itemKindValueName(last);
            auto* tile = w.get()->findChild<QWidget*>(tileName);
            ASSERT_NE(tile, nullptr) << tileName.toStdString();
            QScrollArea* scroll = nullptr;
            for (QWidget* p = tile->parentWidget(); p && !scroll; p = p->parentWidget())
                scroll = qobject_cast<QScrollArea*>(p);
            ASSERT_NE(scroll, nullptr) << "nothing scrolls to " << tileName.toStdString();
            scroll->ensureWidgetVisible(tile, 0, 0);
            settle();
            const QRect onScreen(tile->mapTo(w.get(), QPoint()), tile->size());
            EXPECT_TRUE(window.contains(onScreen)) << tileName.toStdString();
            EXPECT_TRUE(scroll->viewport()->rect().contains(
                QRect(tile->mapTo(scroll->viewport(), QPoint()), tile->size())))
                << tileName.toStdString();
            if (!*name)
                click(tile);
        }
        // The last kind was clicked: the menu answers with it.
        const auto picked = wait(std::move(choice));
        ASSERT_TRUE(picked.has_value());
        ASSERT_TRUE(std::holds_alternative<ItemKind>(*picked));
        EXPECT_EQ(std::get<ItemKind>(*picked), last);
    }
}

TEST_F(VaultHomeCore, EmptyingTheTrashDeletesOnlyTheShownItems) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* list = home(w)->listPanel();
    service()->deleteItem(idOf("Club"));
    service()->deleteItem(idOf("Miles"));
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::trash));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 2; }));
    QTest::keyClicks(list->searchBar()->input()->lineEdit(), "mil");
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 1; }));
    auto task = list->emptyTrash();
    settle();
    click(w.find<VeltoButton>("confirmButton"));
    settle();
    w.find<VeltoInput>("passwordConfirmInput")->setText(services_test::kMasterPassword);
    click(w.find<VeltoButton>("confirmButton"));
    wait(std::move(task));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return idOf("Miles").isEmpty(); }));
    EXPECT_FALSE(idOf("Club").isEmpty());
}

TEST_F(VaultHomeCore, NoticesStackAboveTheListAndCloseForGood) {
    ref->set(getStartedDismissedProvider, true);
    ref->set(updateStateProvider, UpdateState{UpdatePhase::readyToInstall, QString("2.0"), {}});
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    home(w);
    auto* update = w.find<NoticeBar>("appNoticeBanner");
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->isVisible());
    EXPECT_EQ(update->spec()->kind, NoticeSpec::Kind::updateReady);
    auto* intro = w.find<NoticeBar>("aiIntroBanner");
    auto* setup = w.find<QWidget>("aiSetupBanner");
    EXPECT_TRUE(intro->isVisible());  // no AI assistant is configured in the test's home
    EXPECT_FALSE(setup->isVisible());
    // Stacked in order: the application's notice above the intro.
    EXPECT_LT(update->mapTo(w.get(), QPoint()).y(), intro->mapTo(w.get(), QPoint()).y());
    // Closing the update notice keeps it away for this run only (never stored).
    click(update->findChild<QWidget*>("noticeDismiss"));
    EXPECT_FALSE(update->isVisible());
    EXPECT_TRUE(ref->read(updateReadyDismissedProvider));
    // Closing the intro stores the preference; the AI section shows the set-up strip instead.
    click(intro->findChild<QWidget*>("noticeDismiss"));
    EXPECT_FALSE(intro->isVisible());
    EXPECT_TRUE(prefs->aiIntroDismissed());
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
    settle();
    EXPECT_TRUE(setup->isVisible());
    EXPECT_FALSE(intro->isVisible());
}

TEST_F(VaultHomeCore, DeletedVaultsStandInTheTrashAndComeBack) {
    auto vaults = ref->read(vaultInfoServiceProvider);
    const VaultListEntry work =
        wait(vaults->createNamedVault("Work", wait(vaults->newVaultId()), ""));
    wait(vaults->deleteVault(work.id));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* list = home(w)->listPanel();
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::trash));
    auto* section = w.find<DeletedVaultsSection>("deletedVaultsSection");
    ASSERT_TRUE(fakes::runEventsUntil([&] { return section->hasEntries(); }));
    EXPECT_TRUE(section->isVisible());
    // The vaults are the trash's content: no "Trash is empty" state under them.
    auto* empty = w.find<QWidget>("itemListEmpty");
    EXPECT_TRUE(empty == nullptr || !empty->isVisible());
    EXPECT_TRUE(list->shownIds().isEmpty());
    // Its title and rows follow a language switch.
    installAppLocalizations(w.get(), AppLocale::zh);
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* restore = section->findChild<VeltoButton*>("restoreVaultButton");
        return restore && restore->label() == QString::fromUtf8("恢复");
    }));
    const auto labels = section->findChildren<VeltoLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const VeltoLabel* l) {
        return l->text() == QString::fromUtf8("已删除的保险库");
    }));
    click(section->findChild<QWidget*>("restoreVaultButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        const auto id = ref->read(currentVaultIdProvider);
        return id.hasData() && *id.value() == work.id;
    }));
    // The restored vault is the active one and the list left the trash for All Items.
    EXPECT_TRUE(fakes::runEventsUntil(
        [&] { return ref->read(sidebarSelectionProvider).section == SidebarSection::all; }));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !section->hasEntries(); }));
}

TEST_F(VaultHomeCore, ThePhoneLayoutShowsItsOwnHome) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 760});
    auto* page = new VaultHomePage(*ref, w.get());
    page->resize(w.get()->size());
    page->show();
    settle();
    auto* mobile = page->mobilePage();
    ASSERT_NE(mobile, nullptr);
    EXPECT_TRUE(mobile->isVisible());
    EXPECT_FALSE(page->listPanel()->isVisible());
    // A pending quick action is the phone page's: "search" opens its search tab.
    ref->set(pendingQuickActionProvider, std::optional<QString>("search"));
    settle();
    EXPECT_EQ(mobile->currentTab(), MobileTab::search);
    EXPECT_FALSE(ref->read(pendingQuickActionProvider).has_value());
    QTest::keyClicks(mobile->searchBar()->input()->lineEdit(), "visa");
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return mobile->shownIds().size() == 1; }));
    EXPECT_EQ(mobile->shownIds().first(), idOf("Visa"));
    // The add tab leaves the current tab and opens the new-item menu.
    mobile->onTabChanged(MobileTab::add);
    settle();
    EXPECT_EQ(mobile->currentTab(), MobileTab::search);
    ASSERT_NE(w.topOverlay(), nullptr);
    w.topOverlay()->dismiss();
    // Wide again: the list and detail panes are back.
    w.get()->resize(1100, 760);
    page->resize(1100, 760);
    settle();
    EXPECT_TRUE(page->listPanel()->isVisible());
}

// The deleted vaults belong to the trash: a language switch elsewhere does not bring them into
// another section's list.
TEST_F(VaultHomeCore, DeletedVaultsStayInTheTrashAcrossALanguageSwitch) {
    auto vaults = ref->read(vaultInfoServiceProvider);
    const VaultListEntry old =
        wait(vaults->createNamedVault("Old", wait(vaults->newVaultId()), ""));
    wait(vaults->deleteVault(old.id));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    home(w);
    auto* section = w.find<DeletedVaultsSection>("deletedVaultsSection");
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::trash));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return section->isVisible(); }));
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    settle();
    EXPECT_FALSE(section->isVisible());
    installAppLocalizations(w.get(), AppLocale::zh);
    settle();
    EXPECT_FALSE(section->isVisible());
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::trash));
    settle();
    EXPECT_TRUE(section->isVisible());
}

// The empty-selection pane, narrow or wide: the new vault's checklist (at most 420 across) and
// the invitation to pick an item show every text as tall as it needs at the width it got.
TEST_F(VaultHomeCore, TheEmptySelectionPaneShowsItsWholeTextsAtAnyWidth) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    for (const bool checklist : {true, false}) {
        ref->set(getStartedDismissedProvider, !checklist);
        for (const int width : {300, 360, 1000}) {
            SCOPED_TRACE(std::to_string(width) + (checklist ? " checklist" : " invitation"));
            auto* pane = new NoSelectionPane(*ref, w.get());
            pane->setGeometry(0, 0, width, 700);
            pane->show();
            settle();
            auto* card = pane->findChild<GetStartedCard*>();
            EXPECT_EQ(card != nullptr, checklist);
            if (card) {
                ASSERT_TRUE(card->isShown());
                EXPECT_LE(card->width(), std::min(420, width - 64));
            }
            const auto labels = pane->findChildren<VeltoLabel*>();
            ASSERT_GE(labels.size(), 2);
            for (const VeltoLabel* label : labels) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
                EXPECT_FALSE(label->isTruncated()) << label->text().toStdString();
            }
            delete pane;
        }
    }
}

// The phone home's checklist and the search rows' own texts follow a language switch.
TEST_F(VaultHomeCore, ThePhoneChecklistAndSearchRowsFollowALanguageSwitch) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 760});
    auto* page = new VaultHomePage(*ref, w.get());
    page->resize(w.get()->size());
    page->show();
    settle();
    MobileHomePage* mobile = page->mobilePage();
    ASSERT_NE(mobile, nullptr);
    auto* card = mobile->findChild<GetStartedCard*>();
    ASSERT_NE(card, nullptr);
    const auto cardSays = [&](const char* text) {
        const auto labels = card->findChildren<VeltoLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](const VeltoLabel* l) {
            return l->text() == QString::fromUtf8(text);
        });
    };
    EXPECT_TRUE(cardSays("Get started with Tessaro"));
    mobile->onTabChanged(MobileTab::search);
    QTest::keyClicks(mobile->searchBar()->input()->lineEdit(), "Heading");
    clock->advance(std::chrono::milliseconds(220));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return mobile->shownIds().size() == 1; }));
    auto* results = w.find<QListView>("mobileSearchResults");
    ASSERT_NE(results, nullptr);
    auto* rows = qobject_cast<ItemRowDelegate*>(results->itemDelegate());
    ASSERT_NE(rows, nullptr);
    const VaultItem found = *rows->model->entry(0).item;
    EXPECT_EQ(rows->secondLine(results, found), "Matched in notes or field contents");

    installAppLocalizations(w.get(), AppLocale::zh);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return cardSays("开始使用泰萨罗"); }));
    EXPECT_FALSE(cardSays("Get started with Tessaro"));
    EXPECT_EQ(rows->secondLine(results, found), QString::fromUtf8("在备注或字段内容中命中"));
}
