// The AI section of the vault screen over the real core: the set-up prompt card and the strip's
// copy link put the prompt on the clipboard and say so, the strip and the hint follow a language
// switch, and the access-log line loads the log again and opens it as a dialog.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/ai/ai_rules_card.h"
#include "vault_ui/ai/ai_rules_text.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/shell/sidebar_selection.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// Runs the vault page over the seeded core. The tests change state through `ref` or by clicking,
// let the page settle, then read what the widgets, the clipboard or the toast show.
class AiPiecesCore : public SeededVaultTest {
protected:
    // The page takes the window's size before it is shown, and the tests delete it themselves when
    // they are done.
    VaultHomePage* home(UiWindow& w) {
        auto* page = new VaultHomePage(*ref, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        return page;
    }
    // An empty string stands for no toast, so a missing one fails the comparison instead of being
    // dereferenced.
    QString toastText(UiWindow& w) {
        ToastBody* toast = ToastHost::of(w.get())->current();
        return toast ? toast->message() : QString();
    }
};

}  // namespace

TEST_F(AiPiecesCore, TheEmptyAiPaneAndTheStripCopyThePromptOfTheWindowsLanguage) {
    struct Case {
        AppLocale locale;
        const char* toast;
    };
    // Both languages run against the same `ref`, each with its own window and page, so the section
    // and the empty selection are set again in each round.
    for (const Case& c : {Case{AppLocale::en, "Copied. Paste it into any AI assistant chat."},
                          Case{AppLocale::zh, "已复制,粘到任何 AI 助手的对话里即可"}}) {
        UiWindow w(c.locale, VeltoTheme::light(), {1100, 760});
        auto* page = home(w);
        ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
        // With no item selected, the pane has room for the prompt card.
        ref->set(selectedItemIdProvider, std::optional<QString>());
        settle();
        auto* card = w.find<AiRulesCard>("aiRulesCard");
        ASSERT_NE(card, nullptr);
        // The pane shows the introduction itself, so the card leaves its own out.
        EXPECT_EQ(card->findChild<QWidget*>("aiRulesIntro"), nullptr);
        const bool chinese = c.locale == AppLocale::zh;
        // Where no command-line tool is located the plain name stands in, so the expected prompt
        // does not depend on the machine running the test.
        const QString cli =
            ref->read(mcpSetupServiceProvider)->locateCli().value_or(QStringLiteral("tessaro"));
        const QString expected = aiInstallPrompt(chinese, cli);
        EXPECT_EQ(card->promptText(), expected);

        // Emptied first, so that text left by an earlier copy cannot pass for this one.
        QApplication::clipboard()->clear();
        click(card->copyButton());
        EXPECT_EQ(QApplication::clipboard()->text(), expected);
        EXPECT_EQ(toastText(w), QString::fromUtf8(c.toast));

        // The strip above the list copies the same prompt.
        ToastHost::of(w.get())->dismiss();
        // The card has just copied the same prompt and raised the same toast; with both gone, a
        // match below can only come from the strip's own click.
        QApplication::clipboard()->clear();
        auto* strip = w.find<AiSetupBanner>("aiSetupBanner");
        ASSERT_NE(strip, nullptr);
        // The strip shows only while AI is not configured. Visibility is checked against the
        // provider, and the click is tried only when there is a strip to click.
        ASSERT_EQ(strip->isVisible(), !ref->read(aiConfiguredProvider));
        if (strip->isVisible()) {
            click(w.find<QWidget>("aiSetupCopyPrompt"));
            EXPECT_EQ(QApplication::clipboard()->text(), expected);
            EXPECT_EQ(toastText(w), QString::fromUtf8(c.toast));
        }
        delete page;
    }
}

TEST_F(AiPiecesCore, TheStripTheHintAndTheLogLineFollowALanguageSwitch) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    // One item open to AI, so the section lists it under its hint.
    ref->notifier(vaultServiceProvider)->setAiAccess(idOf("GitHub"), AiAccess::read);
    auto* page = home(w);
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
    settle();
    auto* strip = w.find<AiSetupBanner>("aiSetupBanner");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), "Connect an AI assistant");
    // Looks the hint up anew on each call, so it holds no label pointers across the language
    // switch. A missing or hidden hint gives an empty list.
    const auto hintTexts = [&] {
        QStringList texts;
        auto* hint = w.find<QWidget>("aiReadableHint");
        if (hint && hint->isVisible()) {
            for (auto* l : hint->findChildren<VeltoLabel*>())
                texts << l->text();
        }
        return texts;
    };
    // Stops the test here when there is no hint, since first() below needs a non-empty list.
    ASSERT_FALSE(hintTexts().isEmpty());
    EXPECT_TRUE(hintTexts().first().startsWith("These items are available to AI assistants."));
    // Switches the language of the live window; the page is not built again by the test.
    installAppLocalizations(w.get(), AppLocale::zh);
    settle();
    // Asked of the pointer found before the switch, so the strip has to survive the switch and not
    // be replaced.
    EXPECT_EQ(strip->text(), QString::fromUtf8("接入 AI 助手"));
    // The whole list is compared, so a leftover English label or an extra one fails too.
    EXPECT_EQ(
        hintTexts(),
        QStringList({QString::fromUtf8(
                         "这些条目已开放给 AI 助手,AI 只能读 / 改 / 删这里的,其余账号看不到。"),
                     QString::fromUtf8("了解 ›")}));
    EXPECT_NE(w.find<QWidget>("aiSetupCopyPrompt"), nullptr);
    // Only the start is compared; the count that follows is left to the access-log test.
    EXPECT_TRUE(w.find<QWidget>("aiAccessSummary")
                    ->accessibleName()
                    .startsWith(QString::fromUtf8("访问记录,近 7 天 ")));
    delete page;
}

TEST_F(AiPiecesCore, TheAccessLogLineReloadsTheLogAndOpensIt) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {1100, 760});
    auto* page = home(w);
    ref->set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
    settle();
    auto* line = w.find<VeltoTapTarget>("aiAccessSummary");
    ASSERT_NE(line, nullptr);
    // Waits for the empty log to be shown first, so the count of 2 further down can only come from
    // a later load.
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return line->accessibleName() == "Access log,0 in 7 days"; }));

    // A read the list has not heard of: the tap loads the log again.
    const QString id = idOf("GitHub");
    // Names a seeded item and one field, which the dialog shows as "GitHub,Password · Claude
    // Code".
    core().aiLog().record(
        {0, "claude-code", id.toStdString(), "vault_get", "password", std::nullopt});
    // No item has this id and no field is given, so the row reads "Deleted item,Whole item ·
    // Claude Code".
    core().aiLog().record({0, "claude-code", "gone-item", "vault_get", std::nullopt, std::nullopt});
    click(line);
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return line->accessibleName() == "Access log,2 in 7 days"; }));
    VeltoOverlay* dialog = w.topOverlay();
    ASSERT_NE(dialog, nullptr);
    // The rows may arrive after the dialog has opened, so the test waits for both before reading
    // them.
    ASSERT_TRUE(fakes::runEventsUntil(
        [&] { return dialog->findChildren<QWidget*>("aiAccessRow").size() == 2; }));
    const auto rows = dialog->findChildren<QWidget*>("aiAccessRow");
    QStringList names;
    // Names are gathered and searched with contains(), which leaves the order of the rows open; on
    // failure the joined list is printed.
    for (QWidget* r : rows)
        names << r->accessibleName();
    EXPECT_TRUE(names.contains("Deleted item,Whole item · Claude Code"))
        << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("GitHub,Password · Claude Code")) << names.join("|").toStdString();
    // Closing has to leave no overlay open on the window, not merely hide the rows.
    click(dialog->findChild<QWidget*>("aiAccessLogClose"));
    EXPECT_TRUE(VeltoOverlay::openOverlays(w.get()).isEmpty());
    delete page;
}
