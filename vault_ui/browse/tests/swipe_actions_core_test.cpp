// Swipe actions on the phone layout's rows over the real core: a drag past a third of the pane
// opens Copy, Favorite and Trash; each does what it says (Trash after a confirmation, with Undo);
// a short drag springs back; the desktop list does not swipe.
#include <QListView>
#include <QTest>

#include "design_system/controls/toast_manager.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/item_swipe_actions.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/items/tests/seeded_vault.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

class SwipeCore : public SeededVaultTest {
protected:
    // The phone layout's search tab, listing the whole vault.
    QListView* phoneList(UiWindow& w) {
        auto* page = new VaultHomePage(*ref, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        MobileHomePage* mobile = page->mobilePage();
        EXPECT_NE(mobile, nullptr);
        mobile->onTabChanged(MobileTab::search);
        settle();
        return w.find<QListView>("mobileSearchResults");
    }
    QPoint rowCentre(QListView* list, const QString& id) {
        auto* model = static_cast<ItemListModel*>(list->model());
        return list->visualRect(model->index(model->rowOf(id))).center();
    }
    void drag(QListView* list, QPoint from, int dx) {
        QWidget* vp = list->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(vp, from + QPoint(dx * step / 4, 0));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(dx, 0));
        settle();
    }
    ItemSwipeActions* swipe(QListView* list) { return list->findChild<ItemSwipeActions*>(); }
    QString toastText(UiWindow& w) {
        ToastBody* toast = ToastHost::of(w.get())->current();
        return toast ? toast->message() : QString();
    }
};

}  // namespace

TEST_F(SwipeCore, ADragPastAThirdOpensTheActionsAndAShortOneSpringsBack) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    QListView* list = phoneList(w);
    ASSERT_NE(list, nullptr);
    const QString id = idOf("GitHub");
    const QPoint at = rowCentre(list, id);
    const int pane = int(list->viewport()->width() * ItemSwipeActions::kPaneShare);

    drag(list, at, -pane / 5);
    EXPECT_FALSE(swipe(list)->openItemId().has_value());

    drag(list, at, -pane / 2);
    EXPECT_EQ(swipe(list)->openItemId(), id);
    QStringList names;
    for (QWidget* b : swipe(list)->actionButtons())
        names << b->accessibleName();
    EXPECT_EQ(names, QStringList({"Copy", "Favorite", "Trash"}));
    // Beside the actions the strip shows the row's own leading part (its icon), as the row
    // showed it before the swipe, not an empty strip.
    {
        QWidget* overlay = list->viewport()->findChild<QWidget*>("swipe-" + id);
        ASSERT_NE(overlay, nullptr);
        const QImage shown = overlay->grab().toImage();
        const QRect place = overlay->geometry();  // closing deletes the overlay
        swipe(list)->close();
        settle();
        const QImage row = list->viewport()->grab(place).toImage();
        const int strip = int(shown.width() * (1 - ItemSwipeActions::kPaneShare)) - 2;
        int differing = 0, drawn = 0;
        const QRgb background = row.pixel(2, 2);
        for (int y = 0; y < row.height(); y += 2) {
            for (int x = 0; x < strip; x += 2) {
                differing += shown.pixel(x, y) != row.pixel(x, y);
                drawn += row.pixel(x, y) != background;
            }
        }
        EXPECT_GT(drawn, 20);  // the row's icon and title are there to be seen
        EXPECT_EQ(differing, 0);
        drag(list, at, -pane / 2);
        ASSERT_EQ(swipe(list)->openItemId(), id);
    }
    // The drag was no tap: nothing was opened.
    EXPECT_FALSE(ref->read(selectedItemIdProvider) == std::optional<QString>(id) &&
                 list->isHidden());

    // Favorite, then the label reads the other way when opened again.
    click(swipe(list)->actionButtons().at(1));
    EXPECT_FALSE(swipe(list)->openItemId().has_value());
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->favorite; }));
    drag(list, rowCentre(list, id), -pane);
    ASSERT_EQ(swipe(list)->actionButtons().size(), 3);
    EXPECT_EQ(swipe(list)->actionButtons().at(1)->accessibleName(), "Unfavorite");

    // Copy takes the password, never the user name, through the sensitive copy.
    click(swipe(list)->actionButtons().at(0));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !clipboard->writes.empty(); }));
    EXPECT_EQ(clipboard->writes.back().text, kLoginPassword);
    EXPECT_TRUE(clipboard->writes.back().concealed);

    // A language switch closes open actions; opened again, they speak the new language.
    drag(list, rowCentre(list, id), -pane);
    ASSERT_TRUE(swipe(list)->openItemId().has_value());
    installAppLocalizations(w.get(), AppLocale::zh);
    settle();
    EXPECT_FALSE(swipe(list)->openItemId().has_value());
    drag(list, rowCentre(list, id), -pane);
    ASSERT_EQ(swipe(list)->actionButtons().size(), 3);
    EXPECT_EQ(swipe(list)->actionButtons().at(0)->accessibleName(), QString::fromUtf8("复制密码"));
}

TEST_F(SwipeCore, TrashAsksFirstAndUndoBringsTheItemBack) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    QListView* list = phoneList(w);
    const QString id = idOf("Router admin");
    const int pane = int(list->viewport()->width() * ItemSwipeActions::kPaneShare);

    // Cancelling the confirmation keeps the item.
    drag(list, rowCentre(list, id), -pane);
    click(swipe(list)->actionButtons().at(2));
    ASSERT_NE(w.topOverlay(), nullptr);
    click(w.topOverlay()->findChild<QWidget*>("cancelButton"));
    settle();
    EXPECT_FALSE(service()->get(id)->isInTrash());

    drag(list, rowCentre(list, id), -pane);
    click(swipe(list)->actionButtons().at(2));
    ASSERT_NE(w.topOverlay(), nullptr);
    click(w.topOverlay()->findChild<QWidget*>("confirmButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->isInTrash(); }));
    EXPECT_EQ(toastText(w), "Moved to Trash");
    ToastBody* toast = ToastHost::of(w.get())->current();
    ASSERT_TRUE(toast->hasAction());
    EXPECT_EQ(toast->options().durationMs, 5000);
    emit toast->actionTapped();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !service()->get(id)->isInTrash(); }));
}

TEST_F(SwipeCore, OutsideThePhoneLayoutRowsDoNotSwipe) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* mobile = new MobileHomePage(*ref, {}, w.get());
    mobile->resize(w.get()->size());
    mobile->show();
    mobile->onTabChanged(MobileTab::search);
    settle();
    auto* list = w.find<QListView>("mobileSearchResults");
    ASSERT_NE(list, nullptr);
    const QString id = idOf("GitHub");
    drag(list, rowCentre(list, id), -400);
    EXPECT_FALSE(swipe(list)->openItemId().has_value());
    EXPECT_TRUE(swipe(list)->actionButtons().isEmpty());
}
