// The reminder actions against the real core: a list entry without its reminder shows nothing
// until the reminder has loaded, "Done this time" records the completion, and Undo writes back
// the reminder as it was shown.

#include <QTest>

#include "app_core/services/providers.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "testing/real_core/core_fixture.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/editor/reminder_actions.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using services_test::awaitTask;

// Runs the reminder button against a real core through FfiVaultService. The container hands that
// same service to the button, so what the tests read back with stored() is what the button's
// writes left in the core. Only navigation is replaced, by a recorder.
class ReminderActionsCore : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Created before the container, because the vaultServiceProvider override hands out this
        // pointer. The awaited refresh finishes the first load before a test adds its item.
        vault = std::make_shared<FfiVaultService>(bridge(), FfiVaultService::Callbacks{},
                                                  platform::systemClock(), false);
        awaitTask(vault->refresh());
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            vaultServiceProvider.overrideWith(
                [this](state::Ref) { return std::static_pointer_cast<VaultService>(vault); }),
            navigationProvider.overrideWith([this](state::Ref r) {
                // Stays null until the container builds the provider, so a test has to check the
                // pointer before it reads the steps.
                navigation = std::make_shared<fakes::RecordingNavigation>(std::move(r));
                return std::static_pointer_cast<Navigation>(navigation);
            }),
        });
    }

    // Fetches the detail anew on each call, since a list entry carries no reminder. The result is
    // dereferenced unchecked, so the id must belong to an existing item.
    std::optional<ItemReminder> stored(const QString& id) {
        return awaitTask(vault->fetchDetail(id))->reminder;
    }

    std::shared_ptr<FfiVaultService> vault;
    std::shared_ptr<fakes::RecordingNavigation> navigation;
    // Members are destroyed in reverse order: the window goes first, then the container, then the
    // navigation and vault that its overrides refer to. Keep this order, because the buttons made
    // on the window hold a reference to the container.
    std::unique_ptr<state::ProviderContainer> ref;
    ui::testing::UiWindow win{AppLocale::en, VeltoTheme::light(), QSize(800, 600)};
};

TEST_F(ReminderActionsCore, DoneRecordsTheCompletionAndUndoPutsItBack) {
    VaultItem i{.id = "draft-r", .kind = ItemKind::membership, .title = "Gym"};
    // The id returned here is the one to use from now on, not the draft id put into the item.
    const QString id = awaitTask(vault->createAndWait(i));
    ItemReminder every;
    every.kind = ReminderKind::recurring;
    every.intervalDays = 30;
    every.leadDays = 7;
    every.note = "use it";
    vault->setReminder(id, every);
    // setReminder is not awaited, so this waits for the stored value and for the write queue to
    // drain. Otherwise the completion below could overlap the first write.
    waitUntil([&] { return stored(id).has_value() && vault->writesInFlight() == 0; });
    const ItemReminder before = *stored(id);
    EXPECT_FALSE(before.lastDoneAt.has_value());

    // The list entry carries no reminder: nothing shows until it has loaded.
    const VaultItem entry = *vault->get(id);
    ASSERT_FALSE(entry.reminder.has_value());
    auto* button = new ReminderActionButton(*ref, entry, false, {}, win.get());
    button->show();
    // The button fetches the reminder by itself. Its inner action button is looked up only after
    // that.
    waitUntil([&] { return button->reminder().has_value(); });
    ui::testing::settle();
    // No layout manages the button, so it has to be resized by hand once its content is there, or
    // the click could miss.
    button->adjustSize();
    auto* action = button->findChild<VeltoButton*>("reminderAction");
    ASSERT_NE(action, nullptr);
    ui::testing::click(action);
    // The click returns before the write is done, so the core is polled until the completion
    // shows.
    waitUntil([&] { return stored(id) && stored(id)->lastDoneAt.has_value(); });
    const auto toasts = win.get()->findChildren<ToastBody*>();
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.last()->message(), "“Gym” done — next one scheduled");

    // Calls the toast's Undo callback directly instead of clicking it.
    toasts.last()->options().onAction();
    // Undo has worked when lastDoneAt is empty again. The note and the 30-day interval are checked
    // too, because the whole reminder is written back and not just that one field.
    waitUntil([&] { return stored(id) && !stored(id)->lastDoneAt.has_value(); });
    EXPECT_EQ(stored(id)->note, "use it");
    EXPECT_EQ(stored(id)->intervalDays, 30);
}

TEST_F(ReminderActionsCore, UpdateOpensTheEditorAtTheExpiryField) {
    VaultItem i{.id = "draft-u", .kind = ItemKind::passport, .title = "Passport"};
    const QString id = awaitTask(vault->createAndWait(i));
    VaultItem item = *awaitTask(vault->fetchDetail(id));
    // The reminder is set on the local copy only and never stored. The button receives it with the
    // item, so this test needs no wait for loading.
    item.reminder = ItemReminder{.kind = ReminderKind::expiry,
                                 .dueAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0)),
                                 .leadDays = 30};
    int opened = 0;
    auto* button = new ReminderActionButton(
        *ref, item, false, [&] { ++opened; }, win.get());
    button->show();
    ui::testing::settle();
    button->adjustSize();
    ui::testing::click(button->findChild<VeltoButton*>("reminderAction"));
    // With a callback given, one click runs it exactly once, and both the expiry focus and the
    // selection point at the item.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ref->read(expiryFocusItemProvider), id);
    EXPECT_EQ(ref->read(selectedItemIdProvider), id);
}

// On the desktop, "Update" in the detail's reminder row shows every item, so that the item stays
// in the list beside its editor, and opens the editor at the expiry field.
TEST_F(ReminderActionsCore, UpdateOnTheDesktopShowsEveryItemAndOpensTheEditor) {
    VaultItem i{.id = "draft-d", .kind = ItemKind::passport, .title = "Passport"};
    const QString id = awaitTask(vault->createAndWait(i));
    VaultItem item = *awaitTask(vault->fetchDetail(id));
    item.reminder = ItemReminder{.kind = ReminderKind::expiry,
                                 .dueAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0)),
                                 .leadDays = 30};
    // Starts in another section, so that the switch to all items can be seen.
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::favorites));
    auto* button = new ReminderActionButton(*ref, item, false, {}, win.get());
    button->show();
    ui::testing::settle();
    button->adjustSize();
    ui::testing::click(button->findChild<VeltoButton*>("reminderAction"));
    EXPECT_TRUE(
        ref->read(sidebarSelectionProvider).sameAs(SidebarSelection::of(SidebarSection::all)));
    EXPECT_EQ(ref->read(editingItemIdProvider), id);
    EXPECT_EQ(ref->read(expiryFocusItemProvider), id);
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->steps, QStringList{"go /"});
}

}  // namespace
