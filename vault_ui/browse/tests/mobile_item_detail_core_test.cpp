// The phone layout's item view over the real core: the item page shows it while the window is
// phone-sized (the desktop panel once widened), its More sheet offers what the item allows, its
// sections follow the kind and the item's health, and its actions reach the core: trash after a
// confirmation with Undo, duplicate in both languages, archive, restore, permanent deletion
// behind the password, favourite, AI access, history and a move to another vault.
#include <QApplication>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "vault_ui/browse/item_detail_page.h"
#include "vault_ui/browse/mobile_item_detail_view.h"
#include "vault_ui/browse/tests/recording_nav.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/item_detail_views.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/change_password.h"
#include "vault_ui/utils/mobile_sheet.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

QStringList keysOf(const QList<AdaptiveMenuItem<QString>>& items) {
    QStringList keys;
    for (const auto& i : items)
        keys << i.value;
    return keys;
}

class MobileItemDetailCore : public SeededVaultTest {
protected:
    // The provider gets the very object `nav` points at, so every push or pop the view makes
    // through it can be read back from nav->steps. gtest builds a new fixture for each test, so
    // the steps start out empty.
    std::vector<state::Override> extraOverrides() override {
        return {navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav))};
    }
    // The item page of `title`, selected as the phone's rows open it.
    ItemDetailPage* openPage(UiWindow& w, const QString& title) {
        // The id is looked up by title before anything opens. It feeds both the selection and the
        // page, so the two name the same item; later tests read selectedItemIdProvider to see that
        // leaving the item cleared it.
        const QString id = idOf(title);
        ref->set(selectedItemIdProvider, std::optional<QString>(id));
        // The page is handed the window, and no test removes a page it opened, so a second call in
        // one window adds another page beside the first. Look widgets up from the returned view,
        // not from the window, or an earlier page's widget may be found.
        auto* page = new ItemDetailPage(*ref, id, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        return page;
    }
    // Can return null: a value-returning helper can't use ASSERT, so the failure here doesn't stop
    // the test. That is why callers check the result again before they use it.
    MobileItemDetailView* openView(UiWindow& w, const QString& title) {
        ItemDetailPage* page = openPage(w, title);
        EXPECT_NE(page->mobileView(), nullptr) << "no phone view at " << w.get()->width();
        return page->mobileView();
    }
    // The More sheet's rows, as shown.
    QList<AdaptiveMenuRow*> openMore(UiWindow& w, MobileItemDetailView* view) {
        // The rows are collected from the whole window, not from the new sheet alone. Dismiss a
        // sheet left open before calling this again, or its rows turn up in the list as well.
        click(view->findChild<QWidget*>("mobileDetailMore"));
        settle();
        return w.get()->findChildren<AdaptiveMenuRow*>();
    }
    // Opens the sheet itself and matches the whole label in the window's language. It returns
    // straight after the click, because the choice may close the sheet and the remaining row
    // pointers shouldn't be touched after that.
    void choose(UiWindow& w, MobileItemDetailView* view, const QString& label) {
        for (AdaptiveMenuRow* row : openMore(w, view)) {
            if (row->label() == label) {
                click(row);
                settle();
                return;
            }
        }
        // Reached only when no row matched. The failure is recorded but the calling test runs on,
        // so its later checks may fail too; this message is the one to read first.
        ADD_FAILURE() << "no row " << label.toStdString();
    }
    // Null while no toast is up, so tests assert it or test it before reading the message.
    ToastBody* toast(UiWindow& w) { return ToastHost::of(w.get())->current(); }

    std::shared_ptr<RecordingNav> nav = std::make_shared<RecordingNav>();
};

}  // namespace

TEST_F(MobileItemDetailCore, ThePageShowsThePhoneViewWhileTheWindowIsNarrow) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    ItemDetailPage* page = openPage(w, "GitHub");
    ASSERT_NE(page->mobileView(), nullptr);
    // Null, not merely hidden: the panel doesn't exist until the window has been wide. The phone
    // view is treated differently; once widened it is kept and only hidden, which is why it can
    // still be dereferenced below.
    EXPECT_EQ(page->panel(), nullptr);
    EXPECT_TRUE(page->mobileView()->isVisible());
    // Widened past the phone breakpoint: the desktop panel; narrowed again: the phone view.
    w.get()->resize(1100, 800);
    // openPage sized the page by hand, so it is resized by hand again, after the window whose
    // width decides the layout.
    page->resize(w.get()->size());
    settle();
    ASSERT_NE(page->panel(), nullptr);
    EXPECT_TRUE(page->panel()->isVisible());
    EXPECT_FALSE(page->mobileView()->isVisible());
    w.get()->resize(390, 800);
    page->resize(w.get()->size());
    settle();
    EXPECT_TRUE(page->mobileView()->isVisible());

    // Back and edit go through the router; the star toggles the favourite in the core.
    MobileItemDetailView* view = page->mobileView();
    click(view->findChild<QWidget*>("mobileDetailEdit"));
    click(view->findChild<QWidget*>("mobileDetailBack"));
    // The steps stand in click order, the edit route carrying the item's id. A recorded pop
    // doesn't take the page away here, so the star can still be clicked on the same view.
    EXPECT_EQ(nav->steps, QStringList({"push /item/" + idOf("GitHub") + "/edit", "pop"}));
    QWidget* star = view->findChild<QWidget*>("mobileDetailFavorite");
    EXPECT_EQ(star->accessibleName(), "Favorite");
    click(star);
    // The toggle is waited for on the view's own copy of the item, and only then is the item
    // fetched afresh, so both the display and the stored state are checked.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return view->item().favorite; }));
    EXPECT_TRUE(wait(service()->fetchDetail(idOf("GitHub")))->favorite);
    for (const char* name :
         {"mobileDetailBack", "mobileDetailFavorite", "mobileDetailEdit", "mobileDetailMore"})
        EXPECT_FALSE(view->findChild<QWidget*>(name)->accessibleName().isEmpty()) << name;
}

TEST_F(MobileItemDetailCore, TheMoreSheetOffersWhatTheItemAllows) {
    const AppLocalizations& en = appLocalizationsFor(AppLocale::en);
    VaultItem live = detail("Visa");
    // The history entry is expected only above version 1, so the cases below rest on this item
    // never having been edited. The assertion stops the test if the seed changes.
    ASSERT_EQ(live.version, 1);
    // These variants are local copies and are never saved; the menu is worked out from the item it
    // is given, not from the stored one.
    VaultItem ignored = live;
    ignored.watchtowerIgnored = true;
    VaultItem archived = live;
    archived.archivedAt = QDateTime::currentDateTime();
    VaultItem trashed = live;
    trashed.deletedAt = QDateTime::currentDateTime();
    struct Case {
        const char* what;
        VaultItem item;
        int vaults;
        bool alert;
        QStringList keys;
    };
    // Each case changes one input of the first. Two vaults add "move" between "ai_toggle" and
    // "archive"; an alert adds "watchtower_ignore", and so does an item already ignored, even
    // without an alert, so the choice can be taken back. The trashed item is given two vaults and
    // an alert on purpose: neither adds an entry, and only duplicate, restore and permanent
    // deletion are left.
    const Case cases[] = {
        {"first version", live, 1, false, {"duplicate", "share", "ai_toggle", "archive", "trash"}},
        {"second version",
         detail("GitHub"),
         1,
         false,
         {"history", "duplicate", "share", "ai_toggle", "archive", "trash"}},
        {"two vaults",
         live,
         2,
         false,
         {"duplicate", "share", "ai_toggle", "move", "archive", "trash"}},
        {"an alert",
         live,
         1,
         true,
         {"duplicate", "share", "ai_toggle", "watchtower_ignore", "archive", "trash"}},
        {"ignored",
         ignored,
         1,
         false,
         {"duplicate", "share", "ai_toggle", "watchtower_ignore", "archive", "trash"}},
        {"in the trash", trashed, 2, true, {"duplicate", "restore", "permanent_delete"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysOf(mobileItemMoreItems(en, c.item, c.vaults, c.alert)), c.keys) << c.what;
    // The alert is passed as true so that the watchtower entry is present for an item that isn't
    // ignored. A key that isn't offered yields an empty string, which fails the comparison with
    // the expected label.
    const auto labelOf = [&](const VaultItem& item, const QString& key) {
        for (const auto& entry : mobileItemMoreItems(en, item, 1, true))
            if (entry.value == key)
                return entry.label;
        return QString();
    };
    // One key serves both directions of a toggle and only the label changes with the item's state,
    // so code that handles a choice has to look at the item as well as the key.
    EXPECT_EQ(labelOf(live, "watchtower_ignore"), "Ignore in Security Check");
    EXPECT_EQ(labelOf(ignored, "watchtower_ignore"), "Include in Security Check");
    EXPECT_EQ(labelOf(archived, "archive"), "Unarchive");
    EXPECT_EQ(labelOf(live, "archive"), "Archive");
    // The current level is part of the label, so choosing this row by label needs the whole text,
    // level included.
    EXPECT_EQ(labelOf(live, "ai_toggle"), "AI access · No access");

    // An item in the trash: no edit button, and the sheet's rows in order, the last one red.
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    service()->deleteItem(idOf("Miles"));
    // Opening the view waits for this: its edit button and menu depend on the item already being
    // in the trash.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(idOf("Miles"))->isInTrash(); }));
    MobileItemDetailView* view = openView(w, "Miles");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->findChild<QWidget*>("mobileDetailEdit")->isVisible());
    const QList<AdaptiveMenuRow*> rows = openMore(w, view);
    QStringList labels;
    for (AdaptiveMenuRow* row : rows)
        labels << row->label();
    EXPECT_EQ(labels, QStringList({"Duplicate item", "Restore from Trash", "Delete permanently"}));
    // Stops the test before rows[1] and rows[2] are indexed in a list that might be shorter.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[1]->isDestructive());
    EXPECT_TRUE(rows[2]->isDestructive());
    // Clears the trash sheet's rows out of the way before another item is opened in the same
    // window.
    VeltoOverlay::dismissAll(w.get());
    settle();

    // Edited once through the core, the shown item gets its history entry.
    MobileItemDetailView* card = openView(w, "Visa");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(keysOf(card->moreItems()).contains("history"));
    // The edit starts from the full stored item, so the update changes the notes and carries the
    // other fields along unchanged.
    VaultItem edited = detail("Visa");
    edited.notes = QStringLiteral("lost once");
    wait(service()->updateAndWait(edited));
    // The view isn't reopened: its item has to move past version 1 by itself, following the change
    // in the core.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return card->item().version > 1; }));
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    EXPECT_EQ(keysOf(card->moreItems()).value(0), "history");
}

TEST_F(MobileItemDetailCore, SectionsFollowTheKindAndTheItemsHealth) {
    // The values are picked for the last part of this test: a three-character password to bring up
    // the hint card, and more tags than the view shows as badges.
    VaultItem weak;
    weak.kind = ItemKind::login;
    weak.title = "Forum";
    weak.username = "bob";
    weak.password = "abc";
    weak.urls = {"https://forum.example.org"};
    weak.tags = {"one", "two", "three", "four", "five"};
    weak.notes = "Asked for a new password every year";
    wait(service()->createAndWait(weak));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    // Climbs from the section through its parents until it meets a widget that sits directly in
    // the body's layout, and returns that widget's position. A label inside a card therefore
    // counts at the card's place. The result is -1 for a null section or one outside the body. The
    // cast is unchecked, so the body must keep a QVBoxLayout.
    const auto indexIn = [](QWidget* body, QWidget* section) {
        auto* col = static_cast<QVBoxLayout*>(body->layout());
        for (QWidget* w = section; w; w = w->parentWidget())
            if (const int i = col->indexOf(w); i >= 0)
                return i;
        return -1;
    };
    const auto bodyOf = [](MobileItemDetailView* view) {
        return view->findChild<QWidget*>("mobileDetailBody");
    };

    // A secure note's notes come before its fields; a login's after them.
    MobileItemDetailView* note = openView(w, kEvilTitle);
    ASSERT_NE(note, nullptr);
    EXPECT_LT(indexIn(bodyOf(note), note->findChild<ItemNotesView*>()),
              indexIn(bodyOf(note), note->fieldsView()));
    // The label has to return the title character for character, with nothing escaped, stripped or
    // shortened in its text.
    EXPECT_EQ(note->findChild<VeltoLabel*>("mobileDetailTitle")->text(), kEvilTitle);

    // A healthy login: no hint card, the quiet line under its fields.
    MobileItemDetailView* github = openView(w, "GitHub");
    ASSERT_NE(github, nullptr);
    // The card is absent altogether, not present and hidden; the weak login below makes the same
    // demand of the quiet line.
    EXPECT_EQ(github->findChild<HintCard*>("mobileDetailHint"), nullptr);
    auto* quiet = github->findChild<VeltoLabel*>("mobileDetailQuietText");
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->text(), "This account looks healthy");
    EXPECT_GT(indexIn(bodyOf(github), quiet), indexIn(bodyOf(github), github->fieldsView()));
    EXPECT_GT(indexIn(bodyOf(github), github->findChild<ItemNotesView*>()),
              indexIn(bodyOf(github), github->fieldsView()));
    // The subtitle is read only once the vault info has arrived and the view has had a chance to
    // take it in. Only its beginning is compared: the site's host and the separator, not what
    // follows.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return ref->read(vaultInfoProvider).hasData(); }));
    settle();
    const QString subtitle = github->findChild<VeltoLabel*>("mobileDetailSubtitle")->text();
    EXPECT_TRUE(subtitle.startsWith("github.com · ")) << subtitle.toStdString();
    EXPECT_NE(github->findChild<VeltoBadge*>(), nullptr);  // 2FA enabled

    // A weak login: the danger card and the change-password button above its fields, no quiet
    // line; of five tags two badges.
    MobileItemDetailView* forum = openView(w, "Forum");
    ASSERT_NE(forum, nullptr);
    auto* hint = forum->findChild<HintCard*>("mobileDetailHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_LT(indexIn(bodyOf(forum), hint), indexIn(bodyOf(forum), forum->fieldsView()));
    EXPECT_NE(forum->findChild<ChangePasswordButton*>(), nullptr);
    EXPECT_EQ(forum->findChild<QWidget*>("mobileDetailQuiet"), nullptr);
    EXPECT_EQ(forum->findChildren<VeltoBadge*>("mobileDetailTag").size(), 2);
}

TEST_F(MobileItemDetailCore, TrashAsksFirstThenLeavesAndUndoBringsTheItemBack) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    const QString id = idOf("Visa");
    MobileItemDetailView* view = openView(w, "Visa");
    ASSERT_NE(view, nullptr);
    // Cancelled: nothing changes.
    choose(w, view, "Move to Trash");
    ASSERT_NE(w.find<VeltoButton>("confirmButton"), nullptr);
    // Dismissing the overlay without pressing a button has to count as a refusal.
    VeltoOverlay::dismissAll(w.get());
    settle();
    EXPECT_FALSE(service()->get(id)->isInTrash());
    EXPECT_TRUE(nav->steps.isEmpty());

    choose(w, view, "Move to Trash");
    click(w.find<VeltoButton>("confirmButton"));
    settle();
    // A single pop although the row was chosen twice: the cancelled round added none, and the
    // confirmed one leaves exactly once.
    EXPECT_EQ(nav->steps, QStringList({"pop"}));
    // Leaving also drops the selection that openPage made, so no trashed item stays selected.
    EXPECT_EQ(ref->read(selectedItemIdProvider), std::nullopt);
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return wait(service()->fetchDetail(id))->isInTrash(); }));
    ToastBody* shown = toast(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->message(), "Moved to Trash");
    EXPECT_EQ(shown->options().durationMs, 5000);
    ASSERT_TRUE(shown->hasAction());
    // Undo is run through the toast's own callback after the view has already asked to be left, so
    // it can't depend on the item still being selected.
    shown->options().onAction();
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return !wait(service()->fetchDetail(id))->isInTrash(); }));
}

TEST_F(MobileItemDetailCore, DuplicateNamesTheCopyInTheWindowsLanguage) {
    struct Case {
        AppLocale locale;
        const char* label;
        QString title;
        const char* toast;
    };
    // Both rounds run in the same vault, and the first copy is still there during the second. The
    // titles differ by language, so the second round can't mistake the first copy for its own.
    const Case cases[] = {{AppLocale::en, "Duplicate item", "GitHub (copy)", "Copied"},
                          {AppLocale::zh, "复制条目", "GitHub(副本)", "已复制"}};
    for (const Case& c : cases) {
        // A new window for each language also means a new toast host, so the message checked below
        // can't be left over from the round before.
        UiWindow w(c.locale, VeltoTheme::light(), {390, 800});
        MobileItemDetailView* view = openView(w, "GitHub");
        ASSERT_NE(view, nullptr);
        choose(w, view, QString::fromUtf8(c.label));
        // Finding the title isn't enough: an id starting with "draft-" is turned down, and the
        // wait goes on until the copy has a different one. The details are read only after that.
        ASSERT_TRUE(fakes::runEventsUntil([&] {
            const QString copy = idOf(c.title);
            return !copy.isEmpty() && !copy.startsWith("draft-");
        })) << c.title.toStdString();
        const VaultItem copy = detail(c.title);
        // The copy is an item of its own with its own id, yet it carries the password and user
        // name of the source.
        EXPECT_NE(copy.id, idOf("GitHub"));
        EXPECT_EQ(copy.password, kLoginPassword);
        EXPECT_EQ(copy.username, QString("octocat"));
        ASSERT_NE(toast(w), nullptr);
        EXPECT_EQ(toast(w)->message(), QString::fromUtf8(c.toast));
        EXPECT_TRUE(nav->steps.isEmpty());  // a copy stays on the item
    }
}

TEST_F(MobileItemDetailCore, PermanentDeletionNeedsThePasswordAndLeaves) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    const QString id = idOf("Miles");
    service()->deleteItem(id);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->isInTrash(); }));
    MobileItemDetailView* view = openView(w, "Miles");
    ASSERT_NE(view, nullptr);
    // The password asked for and refused: nothing deleted, and it says so.
    choose(w, view, "Delete permanently");
    click(w.find<VeltoButton>("confirmButton"));
    settle();
    // Confirming the warning only leads on to the password prompt; the cancel button pressed next
    // belongs to that prompt.
    ASSERT_NE(w.find<VeltoInput>("passwordConfirmInput"), nullptr);
    click(w.find<VeltoButton>("cancelButton"));
    // The refusal is reported a little later, so the toast may still be null on the first passes;
    // the null test has to come before the message is read.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        return toast(w) && toast(w)->message() == "Authentication cancelled — action not performed";
    }));
    EXPECT_TRUE(service()->get(id).has_value());
    EXPECT_TRUE(nav->steps.isEmpty());

    choose(w, view, "Delete permanently");
    click(w.find<VeltoButton>("confirmButton"));
    settle();
    w.find<VeltoInput>("passwordConfirmInput")->setText(services_test::kMasterPassword);
    // Both steps name their button "confirmButton", so this click reaches the password prompt only
    // because the warning was confirmed and events were settled first.
    click(w.find<VeltoButton>("confirmButton"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !nav->steps.isEmpty(); }));
    EXPECT_EQ(nav->steps, QStringList({"pop"}));
    // get() no longer has the item by the time the page is left, while fetchDetail() is polled
    // until it agrees.
    EXPECT_FALSE(service()->get(id).has_value());
    EXPECT_TRUE(
        fakes::runEventsUntil([&] { return !wait(service()->fetchDetail(id)).has_value(); }));
    ASSERT_NE(toast(w), nullptr);
    EXPECT_EQ(toast(w)->message(), "Permanently deleted");
}

TEST_F(MobileItemDetailCore, ArchiveRestoreAndAiAccessReachTheCore) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    const QString club = idOf("Club");
    MobileItemDetailView* view = openView(w, "Club");
    ASSERT_NE(view, nullptr);
    // AI access: the levels in a sheet, the current one ticked; the choice is stored.
    choose(w, view, "AI access · No access");
    QStringList levels;
    // Rows of the More sheet may still be found in the window, so only visible ones count as
    // levels. The tick is added here from isSelected(); it isn't part of the label.
    for (AdaptiveMenuRow* row : w.get()->findChildren<AdaptiveMenuRow*>())
        if (row->isVisible())
            levels << row->label() + (row->isSelected() ? " ✓" : "");
    EXPECT_EQ(levels, QStringList({"No access ✓", "Use, hidden · AI can't see the secret",
                                   "Use & view · AI sees the secret"}));
    for (AdaptiveMenuRow* row : w.get()->findChildren<AdaptiveMenuRow*>())
        if (row->isVisible() && row->label().startsWith("Use & view"))
            click(row);
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return wait(service()->fetchDetail(club))->aiReadable; }));
    settle();

    // The single pop expected next also shows that changing AI access didn't leave the view: only
    // archiving did.
    choose(w, view, "Archive");
    EXPECT_EQ(nav->steps, QStringList({"pop"}));
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return wait(service()->fetchDetail(club))->isArchived(); }));
    ASSERT_NE(toast(w), nullptr);
    EXPECT_EQ(toast(w)->message(), "Archived");

    // Without this the pop from archiving would still be in the list, and the restore check would
    // see two.
    nav->steps.clear();
    const QString mail = idOf("Mail");
    service()->deleteItem(mail);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(mail)->isInTrash(); }));
    MobileItemDetailView* trashed = openView(w, "Mail");
    ASSERT_NE(trashed, nullptr);
    choose(w, trashed, "Restore from Trash");
    EXPECT_EQ(nav->steps, QStringList({"pop"}));
    EXPECT_EQ(ref->read(selectedItemIdProvider), std::nullopt);
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return !wait(service()->fetchDetail(mail))->isInTrash(); }));
    ASSERT_NE(toast(w), nullptr);
    EXPECT_EQ(toast(w)->message(), "Restored from Trash");
}

// History opens the item's timeline in a sheet.
TEST_F(MobileItemDetailCore, HistoryShowsInASheet) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    MobileItemDetailView* github = openView(w, "GitHub");
    ASSERT_NE(github, nullptr);
    choose(w, github, "View history");
    // The cast gives null both when no overlay is open and when the top one is of another kind, so
    // the assertion covers either case.
    auto* sheet = qobject_cast<MobileSheetOverlay*>(w.topOverlay());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheet()->accessibleName(), "View history");
    EXPECT_EQ(sheet->maxHeightFactor(), 0.85);
    auto* section = sheet->findChild<ItemHistorySection*>();
    ASSERT_NE(section, nullptr);
    // The timeline loads after the sheet is up; counting entries earlier could see an empty list.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !section->isLoading(); }));
    // The More menu offers history for this item because it is past its first version, so at least
    // two entries are expected; more are allowed.
    EXPECT_GE(section->timeline().size(), 2);
    VeltoOverlay::dismissAll(w.get());
    settle();
}

TEST_F(MobileItemDetailCore, AMoveToAnotherVaultLeavesTheView) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    wait(ref->read(vaultInfoServiceProvider)->createNamedVault("Other", "phone-other", ""));
    // The new vault was made through the service, past the provider, so the list is invalidated to
    // be read again. This must follow the creation, or the old list with one vault could be loaded
    // once more.
    ref->invalidate(vaultListProvider);
    const QString id = idOf("Checking");
    MobileItemDetailView* view = openView(w, "Checking");
    ASSERT_NE(view, nullptr);
    // The wait comes before the sheet is opened: "move" is offered only once the view knows of two
    // vaults, and choose() looks through the rows just once.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return keysOf(view->moreItems()).contains("move"); }));
    choose(w, view, "Move to vault…");
    // The vault picker may fill after it opens, so its row is polled for.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        for (AdaptiveMenuRow* row : w.get()->findChildren<AdaptiveMenuRow*>())
            if (row->isVisible() && row->label() == "Other")
                return true;
        return false;
    }));
    // The row is looked up afresh instead of being kept from the wait, and the loop stops at the
    // click, since moving on may destroy the other rows.
    for (AdaptiveMenuRow* row : w.get()->findChildren<AdaptiveMenuRow*>())
        if (row->isVisible() && row->label() == "Other") {
            click(row);
            break;
        }
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !nav->steps.isEmpty(); }));
    EXPECT_EQ(nav->steps, QStringList({"pop"}));
    // Unlike a trashed item, which get() still returns, a moved one is gone from this vault's
    // items.
    EXPECT_FALSE(service()->get(id).has_value());
    ASSERT_NE(toast(w), nullptr);
    EXPECT_EQ(toast(w)->message(), "Moved to \"Other\"");
}
