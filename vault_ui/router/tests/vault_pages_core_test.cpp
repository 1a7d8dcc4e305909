// The vault area's pages as the router builds them, over the real core with a vault of every
// kind: the home page lists the vault and the sidebar's sections filter it, a row opens its
// detail, the new-item menu opens the editor and Create stores the item in the core, Edit
// changes it; and the item routes (detail page, routed editor) do the same on their own.
#include <QLineEdit>
#include <QTest>

#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "vault_ui/browse/item_detail_page.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/main_shell.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

class VaultPagesCore : public SeededVaultTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {navigationProvider.overrideWith(
            [](state::Ref r) -> std::shared_ptr<Navigation> { return r.read(appRouterProvider); })};
    }
    // The router's view in a shown window, unlocked, at "/".
    AppRouter& open(UiWindow& w) {
        ref->set(hasAccountProvider, true);
        ref->set(hasVaultProvider, true);
        // As the window does it: the view goes into the window on the unlock page, then the
        // vault opens.
        auto router = ref->read(appRouterProvider);
        router->view()->setParent(w.get());
        router->view()->setGeometry(w.get()->rect());
        router->view()->show();
        ref->set(isUnlockedProvider, true);
        settle();
        router->go("/");
        settle();
        return *router;
    }
    template <class W>
    W* top(AppRouter& router) {
        return qobject_cast<W*>(router.topPage());
    }
    // Types into the input `name` inside `scope` after selecting what it holds.
    void type(QWidget* scope, const char* name, const QString& text) {
        ASSERT_NE(scope, nullptr);
        auto* input = scope->findChild<VeltoInput*>(QString::fromLatin1(name));
        ASSERT_NE(input, nullptr) << name;
        QLineEdit* line = input->lineEdit();
        ASSERT_NE(line, nullptr) << name;
        line->setFocus();
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, text);
        settle();
    }
    std::optional<VaultItem> stored(const QString& title) {
        const QString id = idOf(title);
        if (id.isEmpty())
            return std::nullopt;
        return wait(service()->fetchDetail(id));
    }
};

}  // namespace

TEST_F(VaultPagesCore, HomeListsFiltersOpensCreatesAndEdits) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1280, 760});
    AppRouter& router = open(w);
    auto* home = top<VaultHomePage>(router);
    ASSERT_NE(home, nullptr);
    ItemListPanel* list = home->listPanel();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 19; }));

    // The sidebar's sections drive the list: a kind, then favourites (none), then all again.
    ASSERT_NE(router.shell(), nullptr);
    ASSERT_TRUE(router.shell()->showsSidebar());
    auto* cards = w.find<QWidget>("sidebar.category:credit_card");
    ASSERT_NE(cards, nullptr);
    click(cards);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 1; }));
    EXPECT_EQ(list->shownIds().first(), idOf("Visa"));
    click(w.find<QWidget>("sidebar.favorites"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().isEmpty(); }));
    click(w.find<QWidget>("sidebar.all"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return list->shownIds().size() == 19; }));

    // A click on a row shows that item's detail beside the list.
    const int row = list->model()->rowOf(idOf("Bastion"));
    ASSERT_GE(row, 0);
    QListView* view = list->listView();
    view->scrollTo(list->model()->index(row));
    settle();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(list->model()->index(row)).center());
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* panel = qobject_cast<ItemDetailPanel*>(home->rightPane());
        return panel && panel->item().id == idOf("Bastion") && panel->item().username == "root";
    }));

    // New item: the menu, a secure note, its title typed, Create; the core holds it and the
    // pane shows it.
    click(w.find<QWidget>("newItemButton"));
    auto* tile = w.find<QWidget>("newItem:secureNote");
    ASSERT_NE(tile, nullptr);
    click(tile);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return home->paneKey() == "editor"; }));
    type(home->rightPane(), "itemEditTitle", "Door codes");
    click(home->rightPane()->findChild<VeltoButton*>("itemEditSave"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return stored("Door codes").has_value(); }));
    EXPECT_EQ(stored("Door codes")->kind, ItemKind::secureNote);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return home->paneKey() != "editor"; }));
    EXPECT_EQ(list->shownIds().size(), 20);

    // Edit from the detail: the editor of that item, a new user name, Save changes.
    ref->set(selectedItemIdProvider, std::optional<QString>(idOf("Bastion")));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return w.find<QWidget>("detailEdit") != nullptr; }));
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* panel = qobject_cast<ItemDetailPanel*>(home->rightPane());
        return panel && panel->item().id == idOf("Bastion");
    }));
    click(home->rightPane()->findChild<VeltoButton*>("detailEdit"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return home->paneKey() == "editor"; }));
    auto* editor = qobject_cast<ItemEditPage*>(home->rightPane());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->draft().original().id, idOf("Bastion"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return editor->draft().username == "root"; }));
    type(editor, "itemEditUsername", "admin");
    click(editor->findChild<VeltoButton*>("itemEditSave"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return home->paneKey() == "detail"; }));
    EXPECT_EQ(stored("Bastion")->username, "admin");
    EXPECT_EQ(stored("Bastion")->password, "server-password-1");
}

TEST_F(VaultPagesCore, TheItemRoutesShowEditAndCreate) {
    UiWindow w(AppLocale::zh, VeltoTheme::dark(), {1280, 760});
    AppRouter& router = open(w);
    const QString id = idOf("Prod DB");
    ref->set(selectedItemIdProvider, std::optional<QString>(id));
    router.go("/item/" + id);
    settle();
    auto* page = top<ItemDetailPage>(router);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->panel(), nullptr);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->panel()->item().password.has_value(); }));

    // Edit pushes the routed editor; saving pops back to the detail, which shows the change.
    click(page->findChild<VeltoButton*>("detailEdit"));
    EXPECT_EQ(router.location(), "/item/" + id + "/edit");
    ASSERT_NE(top<ItemEditPage>(router), nullptr);
    ASSERT_TRUE(fakes::runEventsUntil(
        [&] { return top<ItemEditPage>(router)->draft().extra("host") == "db.internal"; }));
    type(top<ItemEditPage>(router), "itemEditTitle", "Prod DB (primary)");
    click(top<ItemEditPage>(router)->findChild<VeltoButton*>("itemEditSave"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return router.location() == "/item/" + id; }));
    EXPECT_EQ(wait(service()->fetchDetail(id))->title, "Prod DB (primary)");
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* p = top<ItemDetailPage>(router);
        return p && p->panel() && p->panel()->item().title == "Prod DB (primary)";
    }));
    EXPECT_EQ(wait(service()->fetchDetail(id))->extra.value("host"), "db.internal");

    // An unknown id: "Item not found" with its way back.
    router.go("/item/no-such-item");
    settle();
    ASSERT_NE(w.find<QWidget>("itemNotFound"), nullptr);
    click(w.find<VeltoButton>("itemNotFoundBack"));
    EXPECT_EQ(router.location(), "/");

    // The new-item route of a kind the segment names creates that kind; an unknown one a login.
    router.push("/item/new/wifi");
    settle();
    ASSERT_NE(top<ItemEditPage>(router), nullptr);
    type(top<ItemEditPage>(router), "itemEditTitle", "Cabin Wi-Fi");
    type(top<ItemEditPage>(router), "itemEditExtra_ssid", "Cabin-2G");
    click(top<ItemEditPage>(router)->findChild<VeltoButton*>("itemEditSave"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return stored("Cabin Wi-Fi").has_value(); }));
    EXPECT_EQ(stored("Cabin Wi-Fi")->kind, ItemKind::wifi);
    EXPECT_EQ(stored("Cabin Wi-Fi")->extra.value("ssid"), "Cabin-2G");
    ASSERT_TRUE(fakes::runEventsUntil([&] { return router.location() == "/"; }));
    router.push("/item/new/bogus");
    settle();
    ASSERT_NE(top<ItemEditPage>(router), nullptr);
    EXPECT_EQ(top<ItemEditPage>(router)->draft().kind(), ItemKind::login);
}
