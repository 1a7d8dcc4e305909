// The command-line dialog's one-click link and its copyable commands, the shortcuts dialog, and
// the set-up checklist's browser step writing the browsers' real native-messaging manifests
// through the command-line tool, all in a temporary home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/integration_dialogs.h"
#include "vault_ui/settings/tests/settings_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;

namespace {

// Both languages as plain objects, so that the shortcut lines can be compared without opening a
// window.
const AppLocalizationsEn dialogsEn;
const AppLocalizationsZh dialogsZh;

// Empty when the variable is not set; paths built from it would then start at the root, as in
// "/tessaro". The tests that run or link the real tool therefore assert first that it is not
// empty.
QString programsDir() {
    return qEnvironmentVariable("TESSARO_BIN_DIR");
}

// Every test gets a fresh fixture, so a temporary folder of its own. window() and ref()
// dereference the frame, so start() must run before either is used.
class SetupDialogsTest : public ::testing::Test {
protected:
    // withHome is only what the environment reports: with std::nullopt the home folder is still
    // made on disk, but the dialogs are told of none. With withTool false the executable path
    // points into a folder that is never made, so no tool can be found beside it.
    void start(std::optional<QString> withHome, bool withTool = true) {
        QDir().mkpath(home);
        QDir().mkpath(apps);
        auto env = std::make_shared<SetupEnvironment>();
        env->home = withHome;
        env->executablePath =
            withTool ? programsDir() + "/tessaro-desktop" : root.path() + "/empty/tessaro-desktop";
        env->applicationFolders = {apps};
        // The override goes in with the window's construction, so whatever reads the provider
        // later gets this environment and not the real user's home.
        frame = std::make_unique<fakes::FrameTestWindow>(std::vector<state::Override>{
            setupEnvironmentProvider.overrideWithValue(
                std::shared_ptr<const SetupEnvironment>(env)),
        });
        frame->show();
    }
    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }
    // The old toast is dismissed first. Two presses in a row can give the same text, and without
    // this the wait would end at once on the message of the press before.
    QString installAndToast(VeltoOverlay* dialog) {
        ToastHost::of(window())->dismiss();
        click(dialog->findChild<VeltoButton*>("cliInstallButton"));
        fakes::runEventsUntil([&] { return !toastText(window()).isEmpty(); });
        return toastText(window());
    }

    // Order matters here: home and apps are built from root.path(), so root must come first.
    // Members are destroyed in reverse, so the window is gone before the temporary folder is
    // removed.
    QTemporaryDir root;
    QString home = root.path() + "/home";
    QString apps = root.path() + "/applications";
    std::unique_ptr<fakes::FrameTestWindow> frame;
};

// A single quote cannot be escaped inside single quotes, so the quoted form closes, adds \' and
// opens again: o'neil becomes 'o'\''neil'.
TEST(CliCommands, TheInstallCommandNamesBothPathsAndQuotesOnlyWhatTheShellWouldSplit) {
    EXPECT_EQ(cliInstallCommand("/opt/tessaro/bin/tessaro", "/home/ann/.local/bin/tessaro"),
              "install -d \"$(dirname /home/ann/.local/bin/tessaro)\" && ln -sf "
              "/opt/tessaro/bin/tessaro /home/ann/.local/bin/tessaro");
    // Without a home the link's place is the shell's own "~".
    EXPECT_EQ(cliLinkPathText(std::nullopt), "~/.local/bin/tessaro");
    // The tilde must stay unquoted: a shell expands it only outside quotes, and a quoted one would
    // name a folder called "~". Inside $( ) quoting starts afresh, so the outer double quotes do
    // not stop it.
    EXPECT_EQ(cliInstallCommand("/opt/t/tessaro", "~/.local/bin/tessaro"),
              "install -d \"$(dirname ~/.local/bin/tessaro)\" && ln -sf /opt/t/tessaro "
              "~/.local/bin/tessaro");
    // A path with a space or a shell character stays one word and runs nothing.
    EXPECT_EQ(cliInstallCommand("/Apps/My Tools/tessaro", "/home/o'neil/.local/bin/tessaro"),
              "install -d \"$(dirname '/home/o'\\''neil/.local/bin/tessaro')\" && ln -sf "
              "'/Apps/My Tools/tessaro' '/home/o'\\''neil/.local/bin/tessaro'");
}

TEST_F(SetupDialogsTest, InstallLinksTheToolAgainAndAgainButNeverOverAFile) {
    ASSERT_FALSE(programsDir().isEmpty());
    start(home);
    VeltoOverlay* dialog = openCliSetupDialog(window(), ref());
    settle();
    const QString link = home + "/.local/bin/tessaro";
    const auto* command = dialog->findChild<CodeBlock*>("cliInstallCommand");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), cliInstallCommand(programsDir() + "/tessaro", link));
    // The second press meets the link that the first one left, and must end in the same message
    // and the same target.
    for (int press = 0; press < 2; ++press) {
        EXPECT_EQ(installAndToast(dialog), "Installed to " + link);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(),
                  QFileInfo(programsDir() + "/tessaro").absoluteFilePath());
    }
    EXPECT_FALSE(dialog->isFinished());
    // A file of the user's at that place is left alone.
    QFile::remove(link);
    // The link had to go before this open: QFile follows symbolic links, so writing through it
    // would overwrite the tool itself.
    QFile mine(link);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("my own script");
    mine.close();
    EXPECT_EQ(installAndToast(dialog), "Install failed — use the command below instead");
    EXPECT_EQ(toastTone(window()), ToastTone::danger);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "my own script");
    // Reading the text follows links too, so this check is what shows that the place still holds a
    // plain file.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(SetupDialogsTest, WithoutAHomeTheCommandUsesTheTildeAndInstallFails) {
    start(std::nullopt);
    VeltoOverlay* dialog = openCliSetupDialog(window(), ref());
    settle();
    EXPECT_EQ(dialog->findChild<CodeBlock*>("cliInstallCommand")->text(),
              cliInstallCommand(programsDir() + "/tessaro", "~/.local/bin/tessaro"));
    EXPECT_EQ(installAndToast(dialog), "Install failed — use the command below instead");
}

TEST_F(SetupDialogsTest, WithoutTheToolTheWarningStandsForStepOne) {
    start(home, false);
    VeltoOverlay* dialog = openCliSetupDialog(window(), ref());
    settle();
    EXPECT_NE(dialog->findChild<HintCard*>("cliMissingHint"), nullptr);
    // Looked up as plain QWidget, so null means that no widget of any type has this name.
    EXPECT_EQ(dialog->findChild<QWidget*>("cliInstallButton"), nullptr);
    EXPECT_EQ(dialog->findChild<QWidget*>("cliInstallCommand"), nullptr);
    // Steps two and three stay; a block copies every line as it is.
    auto* completions = dialog->findChild<CodeBlock*>("cliCompletions");
    ASSERT_NE(completions, nullptr);
    click(completions->copyButton());
    EXPECT_EQ(QApplication::clipboard()->text(),
              "mkdir -p ~/.zfunc\ntessaro completions zsh > ~/.zfunc/_tessaro\n"
              "echo 'fpath+=(~/.zfunc); autoload -Uz compinit && compinit' >> ~/.zshrc");
    EXPECT_EQ(toastText(window()), "Copied");
    EXPECT_FALSE(dialog->isFinished());
    // Finishing may delete the overlay, so a guarded pointer is read afterwards; gone and finished
    // both count as closed.
    QPointer<VeltoOverlay> guard(dialog);
    click(dialog->findChild<QWidget*>("cliDone"));
    EXPECT_TRUE(!guard || guard->isFinished());
}

TEST(ShortcutsDialog, TwelveLinesLedByTheQuickAccessHotkey) {
    // The first line's key text is whatever glyph the caller passes, so it reads the same in both
    // languages below.
    const QString autoGlyph = hotkeyChoiceGlyph(HotkeyChoice::autoChoice);
    for (const AppLocalizations* l10n : {static_cast<const AppLocalizations*>(&dialogsEn),
                                         static_cast<const AppLocalizations*>(&dialogsZh)}) {
        const auto lines = shortcutLines(*l10n, autoGlyph);
        // Fatal on a wrong count, so the indexes used below stay within the list.
        ASSERT_EQ(lines.size(), 12);
        EXPECT_EQ(lines[0].first, "自动(冲突时 fallback)");
        EXPECT_EQ(lines[5].first, "Ctrl+L");
    }
    EXPECT_EQ(shortcutLines(dialogsEn, "⌘\\")[0],
              (QPair<QString, QString>{"⌘\\", "Open Quick Access (global)"}));
    EXPECT_EQ(shortcutLines(dialogsZh, "⌘\\")[11].second, "浏览器扩展:填充当前页");
}

TEST_F(SetupDialogsTest, TheBrowserStepWritesTheManifestsOfTheBrowsersFound) {
    ASSERT_FALSE(programsDir().isEmpty());
    start(home);
    QFile desktop(apps + "/chromium.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nName=Chromium\n");
    desktop.close();
    ref().set(launchAtLoginProvider, std::optional<bool>(true));
    auto* layout = new QVBoxLayout(window());
    auto* page = new MacosSetupPage(ref(), false, window());
    layout->addWidget(page);
    settle();
    // The browser statuses arrive asynchronously; until they do, the checklist cannot name the
    // browsers found.
    fakes::runEventsUntil([&] { return ref().read(browserStatusesProvider).hasData(); });
    settle();
    auto* step = page->findChild<QWidget*>("setupStep:extension");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->isVisible());
    // Not done before the click, so the wait further down can only be ended by what the click set
    // off.
    EXPECT_FALSE(page->checklist().extensionDone);
    EXPECT_EQ(page->checklist().browserNames(), "Chromium");
    click(page->findChild<VeltoButton*>("setupAction:extension"));
    fakes::runEventsUntil([&] { return page->checklist().extensionDone; }, 30s);
    EXPECT_EQ(toastText(window()),
              "Local channel configured — the browser extension can now connect.");
    // Chromium on Linux looks for a user's native-messaging hosts in this folder, and the file
    // must be called after the host's name with ".json" added.
    const QString manifest =
        home + "/.config/chromium/NativeMessagingHosts/local.tessaro.host.json";
    QFile f(manifest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << manifest.toStdString();
    const QJsonObject m = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(m.value("name").toString(), "local.tessaro.host");
    EXPECT_EQ(m.value("type").toString(), "stdio");
    // The browser starts the program at this path itself, so a manifest naming a file that cannot
    // be executed would be of no use.
    EXPECT_TRUE(QFileInfo(m.value("path").toString()).isExecutable())
        << m.value("path").toString().toStdString();
    EXPECT_TRUE(page->checklist().extensionDone);
}

}  // namespace
