// The history screens against the real core: the timeline of an item saved several times,
// restoring one field (and its Undo, which keeps what changed meanwhile), restoring a whole
// version (and Undo), and the field history's runs.

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app_core/services/providers.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "testing/real_core/core_fixture.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/utils/mobile_sheet.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using services_test::awaitTask;

class HistoryCore : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        vault = std::make_shared<FfiVaultService>(bridge(), FfiVaultService::Callbacks{},
                                                  platform::systemClock(), false);
        awaitTask(vault->refresh());
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            vaultServiceProvider.overrideWith(
                [this](state::Ref) { return std::static_pointer_cast<VaultService>(vault); }),
        });
    }

    VaultItem current(const QString& id) { return *awaitTask(vault->fetchDetail(id)); }

    // Version 1: title "Mail", password "one"; 2: password "two"; 3: tags only; 4: title
    // "Mail box".
    QString seedVersions() {
        VaultItem i{.id = "draft-h", .kind = ItemKind::login, .title = "Mail", .password = "one"};
        QString id = awaitTask(vault->createAndWait(i));
        VaultItem v = current(id);
        v.password = "two";
        awaitTask(vault->updateAndWait(v));
        v = current(id);
        v.tags = {"home"};
        awaitTask(vault->updateAndWait(v));
        v = current(id);
        v.title = "Mail box";
        awaitTask(vault->updateAndWait(v));
        return id;
    }

    // The timeline row of version 1, or -1.
    static int firstVersionRow(const ItemHistorySection& section) {
        for (int i = 0; i < section.timeline().size(); ++i)
            if (section.timeline()[i].version == 1)
                return i;
        return -1;
    }

    ToastBody* toast() {
        const auto all = win->get()->findChildren<ToastBody*>();
        return all.isEmpty() ? nullptr : all.last();
    }

    std::shared_ptr<FfiVaultService> vault;
    std::unique_ptr<state::ProviderContainer> ref;
    std::unique_ptr<ui::testing::UiWindow> win = std::make_unique<ui::testing::UiWindow>(
        AppLocale::en, VeltoTheme::light(), QSize(900, 900));
};

TEST_F(HistoryCore, TimelineRowsOfSeveralSaves) {
    const QString id = seedVersions();
    auto* section = new ItemHistorySection(*ref, current(id), {}, win->get());
    section->resize(460, 600);
    section->show();
    waitUntil([&] { return !section->isLoading(); });
    ui::testing::settle();
    QStringList titles;
    for (auto* l : section->findChildren<VeltoLabel*>())
        if (l->objectName() == "historyRowTitle" || l->objectName() == "historyCaption")
            titles << l->text();
    EXPECT_EQ(titles,
              (QStringList{"Changed Title", "1 more change to favorites, tags or other settings",
                           "Changed Password", "Created"}));
}

TEST_F(HistoryCore, RestoringAFieldAndUndoKeepsOtherChanges) {
    const QString id = seedVersions();
    auto timeline = awaitTask(loadHistoryTimeline(vault, id));
    const auto v1 = std::find_if(timeline.begin(), timeline.end(),
                                 [](const HistoryNode& n) { return n.version == 1; });
    ASSERT_NE(v1, timeline.end());
    awaitTask(restoreHistoryField(win->get(), *ref, id, "password", "Password", v1->item));
    ui::testing::settle();
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->message(), "Restored \"Password\"");
    VaultItem now = current(id);
    EXPECT_EQ(now.password, "one");
    EXPECT_EQ(now.title, "Mail box");  // the rest is as it was
    // A change made meanwhile survives the Undo, which puts back only the password.
    now.notes = "meanwhile";
    awaitTask(vault->updateAndWait(now));
    toast()->options().onAction();
    waitUntil([&] { return current(id).password == QStringLiteral("two"); });
    EXPECT_EQ(current(id).notes, "meanwhile");
    EXPECT_EQ(current(id).title, "Mail box");
}

TEST_F(HistoryCore, RestoringAWholeVersionAndUndo) {
    const QString id = seedVersions();
    VeltoOverlay* dialog = openItemHistory(win->get(), *ref, current(id));
    auto* section = dialog->findChild<ItemHistorySection*>();
    waitUntil([&] { return !section->isLoading(); });
    const int latest = section->timeline().first().version;
    const int oldest = firstVersionRow(*section);
    ASSERT_GE(oldest, 0);
    VeltoOverlay* version = section->openVersion(oldest);
    ui::testing::settle();
    auto* restore = version->findChild<VeltoButton*>("historyRestoreAll");
    ASSERT_NE(restore, nullptr);
    ui::testing::click(restore);
    waitUntil([&] { return current(id).title == QStringLiteral("Mail"); });
    EXPECT_EQ(current(id).password, "one");
    ui::testing::settle();
    EXPECT_TRUE(VeltoOverlay::openOverlays(win->get()).isEmpty());  // both dialogs closed
    ASSERT_NE(toast(), nullptr);
    EXPECT_TRUE(toast()->message().startsWith("Restored the version from "));
    toast()->options().onAction();
    waitUntil([&] { return current(id).title == QStringLiteral("Mail box"); });
    EXPECT_EQ(current(id).password, "two");
    EXPECT_GT(current(id).version, latest);
}

TEST_F(HistoryCore, FieldHistoryShowsRunsAndRestoresOne) {
    const QString id = seedVersions();
    openFieldHistory(win->get(), *ref, "password", current(id), "Password", true, true);
    waitUntil([&] { return win->get()->findChild<QWidget*>("fieldHistoryRestore_1") != nullptr; });
    // Two runs (two, then one): only the older one can be restored.
    EXPECT_EQ(win->get()->findChild<QWidget*>("fieldHistoryRestore_0"), nullptr);
    ui::testing::click(win->get()->findChild<VeltoPressable*>("fieldHistoryRestore_1"));
    waitUntil([&] { return current(id).password == QStringLiteral("one"); });

    // A field that never changed says so.
    openFieldHistory(win->get(), *ref, "notes", current(id), "Notes", false, false);
    waitUntil([&] { return win->get()->findChild<QWidget*>("fieldHistoryUnchanged") != nullptr; });
}

}  // namespace

// In the phone layout the history is a bottom sheet titled "View history"; a restore from a
// version closes the version dialog and the sheet and reports on the page beneath.
TEST_F(HistoryCore, ThePhoneLayoutShowsTheHistoryInASheet) {
    ui::testing::UiWindow phone(AppLocale::zh, VeltoTheme::dark(), QSize(390, 800));
    const QString id = seedVersions();
    VeltoOverlay* sheet = openItemHistory(phone.get(), *ref, current(id));
    auto* asSheet = qobject_cast<MobileSheetOverlay*>(sheet);
    ASSERT_NE(asSheet, nullptr);
    EXPECT_EQ(asSheet->sheet()->accessibleName(), QString::fromUtf8("查看历史版本"));
    auto* section = sheet->findChild<ItemHistorySection*>();
    ASSERT_NE(section, nullptr);
    waitUntil([&] { return !section->isLoading(); });
    // The sheet grew with the history that arrived after it opened: nothing to scroll.
    ui::testing::settle();
    EXPECT_EQ(asSheet->sheet()->scrollArea()->verticalScrollBar()->maximum(), 0);
    const int oldest = firstVersionRow(*section);
    ASSERT_GE(oldest, 0);
    VeltoOverlay* version = section->openVersion(oldest);
    ui::testing::settle();
    ui::testing::click(version->findChild<VeltoButton*>("historyRestoreAll"));
    waitUntil([&] { return current(id).title == QStringLiteral("Mail"); });
    ui::testing::settle();
    EXPECT_TRUE(VeltoOverlay::openOverlays(phone.get()).isEmpty());
    // At the desktop width the same call opens the dialog.
    VeltoOverlay* dialog = openItemHistory(win->get(), *ref, current(id));
    EXPECT_EQ(qobject_cast<MobileSheetOverlay*>(dialog), nullptr);
    auto* frame = dialog->findChild<QWidget*>("historyDialog");
    ASSERT_NE(frame, nullptr);
    auto* loaded = dialog->findChild<ItemHistorySection*>();
    waitUntil([&] { return !loaded->isLoading(); });
    ui::testing::settle();
    EXPECT_EQ(frame->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
}
