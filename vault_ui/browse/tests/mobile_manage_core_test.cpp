// The manage page of the trash and the archive over the real core: what each mode lists and in
// which order, restore, unarchive, delete for good (confirmed, then the master password), Empty
// for exactly the items listed when it was pressed, and the empty state beside deleted vaults.
#include <QTest>

#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "vault_ui/browse/deleted_vaults_section.h"
#include "vault_ui/browse/mobile_manage_page.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/shell/vault_providers.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

class ManageCore : public SeededVaultTest {
protected:
    // Each call adds a page to the window and leaves earlier ones alive, so a trash page and an
    // archive page can watch the same change side by side.
    MobileManagePage* open(UiWindow& w, ManageMode mode) {
        auto* page = new MobileManagePage(*ref, mode, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        return page;
    }
    QStringList titles(MobileManagePage* page) {
        QStringList out;
        for (ManageRow* row : page->rows())
            out << row->item().title;
        return out;
    }
    // Null when the title isn't listed. The rows are asked for on each call, so a test needn't
    // hold a row across a change to the list.
    ManageRow* row(MobileManagePage* page, const QString& title) {
        for (ManageRow* r : page->rows())
            if (r->item().title == title)
                return r;
        return nullptr;
    }
    // Without a toast this is an empty string, so a missing message shows up as a failed
    // comparison and not as a crash.
    QString toastText(UiWindow& w) {
        ToastBody* toast = ToastHost::of(w.get())->current();
        return toast ? toast->message() : QString();
    }
    // The message of the open confirmation.
    QString overlayText(UiWindow& w) {
        // Joins every label of the topmost overlay, heading and message alike, one per line;
        // callers therefore search it with contains(). Without an overlay the text is empty.
        QStringList texts;
        if (VeltoOverlay* o = w.topOverlay())
            for (VeltoLabel* l : o->findChildren<VeltoLabel*>())
                texts << l->text();
        return texts.join(QLatin1Char('\n'));
    }
    // Returns once get() reports the item in the trash, so a page opened afterwards starts from
    // that state. The title must exist, since the result is dereferenced. A failed ASSERT here
    // leaves only this helper, and the calling test carries on.
    void toTrash(const QString& title) {
        const QString id = idOf(title);
        service()->deleteItem(id);
        ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->isInTrash(); }));
    }
    void toArchive(const QString& title) {
        const QString id = idOf(title);
        service()->setArchived(id, true);
        ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->isArchived(); }));
    }
};

}  // namespace

TEST_F(ManageCore, EachModeListsItsItemsNewestFirstAndFollowsTheVault) {
    toArchive("Visa");
    toArchive("Checking");
    toTrash("Checking");  // archived and trashed: the trash's alone
    toTrash("Club");
    toTrash("Miles");
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileManagePage* trash = open(w, ManageMode::trash);
    MobileManagePage* archive = open(w, ManageMode::archived);

    // Compared as a set because items trashed in quick succession may carry equal times, which
    // leaves their order open. The loop below checks the order by itself, pair by pair, and lets
    // equal times pass.
    const QStringList inTrash = titles(trash);
    EXPECT_EQ(QSet<QString>(inTrash.begin(), inTrash.end()),
              QSet<QString>({"Checking", "Club", "Miles"}));
    EXPECT_EQ(titles(archive), QStringList({"Visa"}));
    // Newest change first.
    const auto rows = trash->rows();
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1]->item().updatedAt, rows[i]->item().updatedAt);
    // A change made elsewhere shows without a refresh: the newest one leads.
    const VaultItem renamed = detail("Club");
    VaultItem changed = renamed;
    changed.title = "Club renamed";
    // Saving gives the item a newer change time, so it has to move to the top even though it is in
    // the trash and was not the last one put there.
    wait(service()->updateAndWait(changed));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return titles(trash).value(0) == "Club renamed"; }));
    toTrash("Visa");
    // Three items plus "Visa" make four. As that was the archive's only item, the same step leaves
    // the archive empty.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return titles(trash).size() == 4; }));
    EXPECT_TRUE(titles(archive).isEmpty());
    EXPECT_TRUE(archive->showsEmptyState());
    EXPECT_FALSE(trash->showsEmptyState());
    EXPECT_TRUE(trash->emptyButton()->isVisible());
}

TEST_F(ManageCore, RestoreAndUnarchiveTakeTheItemBackAndSaySo) {
    toTrash("Club");
    toArchive("Visa");
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileManagePage* trash = open(w, ManageMode::trash);
    ManageRow* club = row(trash, "Club");
    ASSERT_NE(club, nullptr);
    // The order of the actions is a rule the other tests lean on: 0 restores, 1 deletes for good.
    ASSERT_EQ(club->actions().size(), 2);
    EXPECT_EQ(club->actions().at(0)->accessibleName(), "Restore from Trash");
    EXPECT_EQ(club->actions().at(1)->accessibleName(), "Delete permanently");
    click(club->actions().at(0));
    EXPECT_EQ(w.topOverlay(), nullptr);  // asks nothing
    EXPECT_EQ(toastText(w), "Restored from Trash");
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !service()->get(idOf("Club"))->isInTrash(); }));
    // The stored item and the list are waited for separately, since the page may catch up a moment
    // after the service.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return trash->rows().isEmpty(); }));
    EXPECT_TRUE(trash->showsEmptyState());
    EXPECT_FALSE(trash->emptyButton()->isVisible());

    MobileManagePage* archive = open(w, ManageMode::archived);
    ASSERT_EQ(archive->rows().size(), 1);
    // An archived item has one action only, so index 0 means unarchive here and restore on the
    // trash page.
    ASSERT_EQ(archive->rows().at(0)->actions().size(), 1);
    click(archive->rows().at(0)->actions().at(0));
    EXPECT_EQ(toastText(w), "Unarchived");
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !service()->get(idOf("Visa"))->isArchived(); }));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return archive->showsEmptyState(); }));
}

TEST_F(ManageCore, DeleteForGoodQuotesTheTitleAndNeedsConfirmationAndThePassword) {
    toTrash(kEvilTitle);
    toTrash("Club");
    // The quotation marks belong to each language's sentence, while the title inside them has to
    // appear unchanged.
    const struct {
        AppLocale locale;
        QString message;
    } cases[] = {
        {AppLocale::en,
         QLatin1Char('"') + kEvilTitle + "\" will be permanently deleted and cannot be recovered."},
        {AppLocale::zh,
         QStringLiteral("「") + kEvilTitle + QStringLiteral("」将被永久删除,无法恢复。")},
    };
    for (const auto& c : cases) {
        UiWindow w(c.locale, VeltoTheme::light(), {390, 800});
        MobileManagePage* trash = open(w, ManageMode::trash);
        click(row(trash, kEvilTitle)->actions().at(1));
        ASSERT_NE(w.topOverlay(), nullptr);
        EXPECT_TRUE(overlayText(w).contains(c.message)) << overlayText(w).toStdString();
        // Each language round ends in a cancel, which must leave the item in the trash; the next
        // round and the real deletion below need it there.
        click(w.topOverlay()->findChild<QWidget*>("cancelButton"));
        settle();
        EXPECT_TRUE(service()->get(idOf(kEvilTitle))->isInTrash());
    }
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileManagePage* trash = open(w, ManageMode::trash);
    // Taken before the deletion: afterwards idOf() finds nothing for the title, and the id is
    // still needed to ask the service.
    const QString id = idOf(kEvilTitle);
    // Confirmed, then the master password: deleted for good.
    click(row(trash, kEvilTitle)->actions().at(1));
    click(w.find<VeltoButton>("confirmButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return w.find<VeltoInput>("passwordConfirmInput"); }));
    w.find<VeltoInput>("passwordConfirmInput")->setText(services_test::kMasterPassword);
    // The warning and the password prompt both name their button "confirmButton", so the prompt
    // has to be up before this click.
    click(w.find<VeltoButton>("confirmButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return idOf(kEvilTitle).isEmpty(); }));
    EXPECT_FALSE(service()->get(id).has_value());
    EXPECT_EQ(toastText(w), "Permanently deleted");
    // The other trashed item is still listed: deleting from one row touches that row's item alone.
    EXPECT_EQ(titles(trash), QStringList({"Club"}));
}

TEST_F(ManageCore, EmptyDeletesExactlyTheItemsListedWhenPressed) {
    for (const char* title : {"Club", "Miles", "Visa"})
        toTrash(title);
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileManagePage* trash = open(w, ManageMode::trash);
    ASSERT_TRUE(trash->emptyButton()->isVisible());
    click(trash->emptyButton());
    ASSERT_NE(w.topOverlay(), nullptr);
    EXPECT_TRUE(overlayText(w).contains(
        "This permanently deletes 3 item(s) in the trash. This cannot be undone."));
    // An item trashed while the question is open is not part of this press.
    toTrash("Licence");
    click(w.find<VeltoButton>("confirmButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return w.find<VeltoInput>("passwordConfirmInput"); }));
    w.find<VeltoInput>("passwordConfirmInput")->setText(services_test::kMasterPassword);
    click(w.find<VeltoButton>("confirmButton"));
    // Four items are in the trash by now. The three listed at the press go, and the one added
    // while the question was open stays.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return titles(trash) == QStringList({"Licence"}); }));
    // The count matches the three announced in the question, not the four present when it was
    // confirmed.
    EXPECT_EQ(toastText(w), "Permanently deleted 3 item(s)");
    for (const char* title : {"Club", "Miles", "Visa"})
        EXPECT_TRUE(idOf(title).isEmpty()) << title;
    EXPECT_TRUE(service()->get(idOf("Licence"))->isInTrash());
}

TEST_F(ManageCore, DeletedVaultsStandInAnEmptyTrashWithoutTheEmptyState) {
    UiWindow w(AppLocale::zh, VeltoTheme::dark(), {390, 800});
    MobileManagePage* trash = open(w, ManageMode::trash);
    EXPECT_TRUE(trash->showsEmptyState());
    auto* state = trash->findChild<VeltoEmptyState*>("manageEmptyState");
    ASSERT_NE(state, nullptr);
    auto vaults = ref->read(vaultInfoServiceProvider);
    // The inner wait fetches a new vault id first, because the vault is created under an id the
    // caller supplies.
    const VaultListEntry work =
        wait(vaults->createNamedVault("Work", wait(vaults->newVaultId()), ""));
    wait(vaults->deleteVault(work.id));
    // The vault was deleted through the service directly, so the provider is told to load its list
    // again; the open page has to pick that up without being reopened.
    ref->invalidate(deletedVaultsProvider);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return trash->deletedVaults()->hasEntries(); }));
    // Waited for separately from the section's entries, since the page may drop its empty state
    // only after the section has filled.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !trash->showsEmptyState(); }));
    EXPECT_TRUE(trash->deletedVaults()->isVisible());
    EXPECT_FALSE(trash->emptyButton()->isVisible());  // the vaults have their own actions
}
