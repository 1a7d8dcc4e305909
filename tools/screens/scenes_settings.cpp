// The settings area's scenes: the settings page from top to bottom, its picker sheets, the
// master-password change and its report, the command-line and shortcut dialogs, the AI
// assistants page and the set-up checklist as a settings sub-page.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/settings/change_master_password_dialog.h"
#include "vault_ui/settings/integration_dialogs.h"
#include "vault_ui/settings/mcp_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/phone_approval_dialog.h"

namespace tessaro::screens {
namespace {

// The settings page as the router shows it, with the host's answers a desktop would give.
ui::SettingsPage* settingsPage(Screen& s) {
    // Both answers are set before the navigation, so they are already in the container when the
    // route's page is built. The set-up checklist scene sets launchAtLoginProvider to the opposite
    // value in the same way.
    s.container().set(launchAtLoginProvider, std::optional<bool>(true));
    s.container().set(registeredHotkeyLabelProvider, std::optional<QString>("Super+\\"));
    s.go("/settings");
    settleFor(300);
    // Null when the window holds no settings page; picker() and scrollToEnd() test for that.
    return s.window()->findChild<ui::SettingsPage*>();
}

// Takes any page, so the settings page and the MCP page share it, and does nothing for null. The
// search is recursive: scroll areas nested inside the page are moved too.
void scrollToEnd(QWidget* page) {
    if (!page)
        return;
    // The maximum follows from the laid-out content: 2000 high in an 800 high viewport gives 1200.
    // Callers therefore let the page settle first, or the scroll would stop short.
    for (auto* scroll : page->findChildren<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleFor(100);
}

// Asks the page itself for the sheet instead of clicking a row, so the scene does not depend on
// where that row is scrolled to.
void picker(Screen& s, ui::SettingsAction which) {
    if (auto* page = settingsPage(s))
        page->openPicker(which);
    settleFor(200);
}

// The folders come first because QFile does not create missing ones. WriteOnly truncates, so
// seeding a second time leaves the same content and appends nothing.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// A home with a few AI clients in it: Claude Code connected with its rules, Codex and Cursor
// installed, VS Code with the server entry but no rules.
void seedClients() {
    // On Unix this follows the HOME variable of the process, and write() replaces files of the
    // same name there.
    const QString home = QDir::homePath();
    write(home + "/.claude.json",
          R"({"mcpServers":{"tessaro":{"type":"stdio","command":"tessaro","args":["mcp"]}}})");
    write(home + "/.claude/CLAUDE.md", "<!-- tessaro:start -->\nold rules\n<!-- tessaro:end -->\n");
    // These two get a bare folder and no configuration file, hence no server entry; that is what
    // sets them apart from the clients with a file.
    QDir().mkpath(home + "/.codex");
    QDir().mkpath(home + "/.cursor");
    // This client's file lists servers under "servers", where the one above uses "mcpServers"; the
    // path is the Linux one.
    write(home + "/.config/Code/User/mcp.json",
          R"({"servers":{"tessaro":{"type":"stdio","command":"tessaro","args":["mcp"]}}})");
}

// Building the list runs no scene: each entry carries a function that sets its picture up from the
// start when it is called with a screen.
QList<Scene> settingsScenes() {
    using ui::SettingsAction;
    return {
        {"settings-top", kAll, [](Screen& s) { settingsPage(s); }},
        {"settings-bottom", kAll, [](Screen& s) { scrollToEnd(settingsPage(s)); }},
        {"settings-picker-auto-lock", kAll,
         [](Screen& s) { picker(s, SettingsAction::pickAutoLock); }},
        {"settings-picker-hotkey", kAll, [](Screen& s) { picker(s, SettingsAction::pickHotkey); }},
        {"settings-picker-clipboard", kAll,
         [](Screen& s) { picker(s, SettingsAction::pickClipboardSeconds); }},
        {"settings-picker-language", kAll,
         [](Screen& s) { picker(s, SettingsAction::pickLocale); }},
        {"change-master-password", kAll,
         [](Screen& s) {
             auto* page = settingsPage(s);
             auto* dialog = ui::ChangeMasterPasswordDialog::open(page, s.container());
             dialog->currentField()->setText("old password");
             dialog->newField()->setText("new password");
             // Differs from the new password in one letter (o became e), so submit() gets a pair
             // that does not match.
             dialog->confirmField()->setText("new passwerd");
             dialog->setRotateKeys(true);
             // submit() is a coroutine: it is started here and left to run while settleFor() gives
             // it time.
             runDetached(dialog->submit());
             settleFor(200);
         }},
        {"key-change-report", kAll,
         [](Screen& s) {
             // The report is opened directly, so no master password is changed to reach it.
             ui::openKeyChangeReport(settingsPage(s), true, true);
             settleFor(200);
         }},
        {"cli-setup", kAll,
         [](Screen& s) {
             ui::openCliSetupDialog(settingsPage(s), s.container());
             settleFor(200);
         }},
        {"phone-approval", kAll,
         [](Screen& s) {
             auto* dialog = ui::PhoneApprovalDialog::open(settingsPage(s), s.container());
             // As typed: insert() counts as an edit, setText() would not.
             dialog->tokenField()->lineEdit()->insert(QStringLiteral("account-token"));
             settleFor(200);
         }},
        {"shortcuts", kAll,
         [](Screen& s) {
             ui::openShortcutsDialog(settingsPage(s), hotkeyChoiceGlyph(HotkeyChoice::autoChoice));
             settleFor(200);
         }},
        {"mcp", kAll,
         [](Screen& s) {
             // The files have to exist before the navigation, since the page shows what it finds
             // in them.
             seedClients();
             s.go("/settings/mcp");
             settleFor(300);
         }},
        {"mcp-all-clients", kAll,
         [](Screen& s) {
             seedClients();
             s.go("/settings/mcp");
             settleFor(200);
             if (auto* page = s.window()->findChild<ui::McpPage*>())
                 page->setShowAll(true);
             settleFor(200);
         }},
        {"mcp-learn-more", kAll,
         [](Screen& s) {
             seedClients();
             s.go("/settings/mcp");
             settleFor(200);
             auto* page = s.window()->findChild<ui::McpPage*>();
             if (page)
                 page->setLearnMoreOpen(true);
             // Opening the section makes the page longer, so it settles before scrollToEnd() reads
             // the new maximum.
             settleFor(200);
             scrollToEnd(page);
         }},
        {"setup-checklist-settings", kAll,
         [](Screen& s) {
             s.container().set(launchAtLoginProvider, std::optional<bool>(false));
             s.go("/settings/macos-setup");
             settleFor(300);
         }},
    };
}

// Constructing this object at program start is what hands the scenes over; nothing else refers to
// settingsScenes.
const SceneArea settingsArea(30, settingsScenes);

}  // namespace
}  // namespace tessaro::screens
