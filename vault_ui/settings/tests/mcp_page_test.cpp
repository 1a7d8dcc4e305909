// The AI assistants page in a temporary home with the real command-line tool: each client is
// connected and disconnected through its row, the files it writes are read back by Python's own
// parsers (json, tomllib), keep what belongs to the client, and start a working `tessaro mcp`;
// a file that is not a JSON object, or one that cannot be read, is named and left alone. The
// rows' texts, the groups shown and the summary come from what is on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "vault_ui/ai/ai_rules_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/mcp_page.h"
#include "vault_ui/settings/tests/settings_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;

namespace {

const AppLocalizationsEn en;
const AppLocalizationsZh zh;

QString binDir() {
    return qEnvironmentVariable("TESSARO_BIN_DIR");
}

void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Where each client keeps its server entry, as the checks below read it.
struct ConfigPlace {
    AiClient client;
    const char* file;  // under the home
    const char* format;
    const char* servers;  // the dotted path of the servers object
};
const ConfigPlace kPlaces[] = {
    {AiClient::claudeCode, ".claude.json", "json", "mcpServers"},
    {AiClient::codex, ".codex/config.toml", "toml", "mcp_servers"},
    {AiClient::grokBuild, ".grok/config.toml", "toml", "mcp_servers"},
    {AiClient::geminiCli, ".gemini/settings.json", "json", "mcpServers"},
    {AiClient::kimiCode, ".kimi-code/mcp.json", "json", "mcpServers"},
    {AiClient::qwenCode, ".qwen/settings.json", "json", "mcpServers"},
    {AiClient::deepCode, ".deepcode/settings.json", "json", "mcpServers"},
    {AiClient::minimaxCode, ".minimax/mcp.json", "json", "mcpServers"},
    {AiClient::zcode, ".zcode/cli/config.json", "json", "mcp.servers"},
    {AiClient::qoder, ".qoder/settings.json", "json", "mcpServers"},
    {AiClient::workBuddy, ".workbuddy/mcp.json", "json", "mcpServers"},
    {AiClient::cursor, ".cursor/mcp.json", "json", "mcpServers"},
    {AiClient::vscode, ".config/Code/User/mcp.json", "json", "servers"},
};

// Reads every config back with Python's parsers; for each: the tessaro entry (or its absence),
// the members planted beforehand, and, when asked, the entry's program started as an AI client
// would start it, answering an MCP initialize request.
const char* kCheckScript = R"PY(
import json, os, subprocess, sys, tomllib
home, expect, launch = sys.argv[1], sys.argv[2], sys.argv[3] == "launch"
places = json.loads(sys.argv[4])
for place in places:
    path = os.path.join(home, place["file"])
    with open(path, "rb") as f:
        data = tomllib.load(f) if place["format"] == "toml" else json.load(f)
    assert data["keep"] == {"nested": [1, 2, 3]}, (path, "lost a member it does not own")
    servers = data
    for part in place["servers"].split("."):
        servers = servers[part]
    assert servers["other"]["command"] == "other-server", (path, "lost the other server")
    if expect == "absent":
        assert "tessaro" not in servers, (path, "still holds tessaro")
        continue
    entry = servers["tessaro"]
    assert entry["args"] == ["mcp"], (path, entry)
    assert os.path.isabs(entry["command"]) and os.access(entry["command"], os.X_OK), (path, entry)
    if launch:
        request = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                   "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                              "clientInfo": {"name": "check", "version": "1"}}}
        env = dict(os.environ, HOME=home, TESSARO_MCP_NO_WAKE="1",
                   TESSARO_DATA_DIR=os.path.join(home, "tessaro-data"))
        out = subprocess.run([entry["command"]] + entry["args"], input=json.dumps(request) + "\n",
                             capture_output=True, text=True, timeout=20, env=env)
        reply = json.loads(out.stdout.splitlines()[0])
        assert reply["id"] == 1 and "protocolVersion" in reply["result"], (path, out.stdout, out.stderr)
print("ok")
)PY";

class McpPageTest : public ::testing::Test {
protected:
    McpPageTest() {
        QDir().mkpath(home);
        auto env = std::make_shared<SetupEnvironment>();
        env->home = home;
        // The program runs from the build's bin folder: the tool is the one beside it.
        env->executablePath = binDir() + "/tessaro-desktop";
        env->applicationFolders = {apps};
        environment = env;
        frame = std::make_unique<fakes::FrameTestWindow>(std::vector<state::Override>{
            setupEnvironmentProvider.overrideWithValue(
                std::shared_ptr<const SetupEnvironment>(environment)),
        });
    }
    state::ProviderContainer& ref() { return *frame->container; }
    QWidget* window() { return frame->window.get(); }
    McpPage* show() {
        auto* layout = new QVBoxLayout(window());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new McpPage(ref(), window());
        layout->addWidget(page);
        frame->show();
        settle();
        return page;
    }
    QWidget* clientRow(AiClient client) {
        return page->findChild<QWidget*>(QStringLiteral("mcpClient:") +
                                         aiClientLabel(client).remove(QLatin1Char(' ')));
    }
    VeltoButton* button(AiClient client, const char* name) {
        QWidget* row = clientRow(client);
        return row ? row->findChild<VeltoButton*>(QLatin1String(name)) : nullptr;
    }
    // Presses the button and waits for the operation's toast.
    QString press(VeltoButton* b) {
        ToastHost::of(window())->dismiss();
        click(b);
        fakes::runEventsUntil([&] { return !toastText(window()).isEmpty(); }, 30s);
        settle();
        return toastText(window());
    }
    QString check(const QList<ConfigPlace>& places, const char* expect, bool launch) {
        QString json = "[";
        for (int i = 0; i < places.size(); ++i) {
            if (i)
                json += ",";
            json += QString(R"({"file":"%1","format":"%2","servers":"%3"})")
                        .arg(places[i].file, places[i].format, places[i].servers);
        }
        json += "]";
        QProcess p;
        p.start("python3", {"-c", kCheckScript, home, expect, launch ? "launch" : "no", json});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(p.readAllStandardError()).trimmed();
    }
    // A config of the client with members of its own, before anything is connected.
    void plant(const ConfigPlace& place) {
        const QString path = home + "/" + place.file;
        if (QLatin1String(place.format) == QLatin1String("toml")) {
            write(path,
                  "keep = { nested = [1, 2, 3] }\n\n[mcp_servers.other]\ncommand = "
                  "\"other-server\"\n");
        } else if (QLatin1String(place.servers) == QLatin1String("mcp.servers")) {
            write(
                path,
                R"({"keep":{"nested":[1,2,3]},"mcp":{"servers":{"other":{"command":"other-server"}}}})");
        } else {
            write(path,
                  QStringLiteral(
                      R"({"keep":{"nested":[1,2,3]},"%1":{"other":{"command":"other-server"}}})")
                      .arg(place.servers)
                      .toUtf8());
        }
    }

    QTemporaryDir root;
    QString home = root.path() + "/home";
    QString apps = root.path() + "/applications";
    std::shared_ptr<const SetupEnvironment> environment;
    std::unique_ptr<fakes::FrameTestWindow> frame;
    McpPage* page = nullptr;
};

TEST_F(McpPageTest, EveryClientIsConnectedAndDisconnectedFromItsRow) {
    ASSERT_FALSE(binDir().isEmpty()) << "TESSARO_BIN_DIR names the build's programs";
    for (const auto& place : kPlaces)
        plant(place);
    show();
    // The planted files make some clients count as installed; the rest are a press away.
    if (auto* more = page->findChild<VeltoButton*>("mcpMoreClients"))
        click(more);
    for (const auto& place : kPlaces) {
        const QString label = aiClientLabel(place.client);
        VeltoButton* connect = button(place.client, "mcpClientAction");
        ASSERT_NE(connect, nullptr) << label.toStdString();
        EXPECT_EQ(connect->label(), "Connect") << label.toStdString();
        EXPECT_EQ(press(connect), "Connected. Restart " + label + " to take effect.");
        // Drawn again from the files: connected, rules written, the disconnect button.
        const auto* status = clientRow(place.client)->findChild<QWidget*>("mcpClientStatus");
        EXPECT_EQ(status->accessibleName(), "Connected") << label.toStdString();
        EXPECT_EQ(button(place.client, "mcpClientAction")->label(), "Reconnect");
        EXPECT_NE(button(place.client, "mcpClientDisconnect"), nullptr);
    }
    EXPECT_TRUE(ref().read(aiConfiguredProvider));
    EXPECT_EQ(check(QList<ConfigPlace>(std::begin(kPlaces), std::end(kPlaces)), "present", true),
              "ok");
    // Every rules file holds the block of the window's language.
    auto setup = ref().read(mcpSetupServiceProvider);
    for (const auto& place : kPlaces) {
        EXPECT_TRUE(setup->rulesInstalled(place.client))
            << aiClientLabel(place.client).toStdString();
        EXPECT_FALSE(setup->rulesOutdated(place.client, aiRulesBlock(false)));
    }

    for (const auto& place : kPlaces) {
        const QString label = aiClientLabel(place.client);
        EXPECT_EQ(press(button(place.client, "mcpClientDisconnect")),
                  "Disconnected from " + label + ". Restart it to take effect.");
        EXPECT_EQ(button(place.client, "mcpClientDisconnect"), nullptr) << label.toStdString();
        EXPECT_FALSE(setup->rulesInstalled(place.client)) << label.toStdString();
    }
    EXPECT_EQ(check(QList<ConfigPlace>(std::begin(kPlaces), std::end(kPlaces)), "absent", false),
              "ok");
    ref().invalidate(aiConfiguredProvider);
    EXPECT_FALSE(ref().read(aiConfiguredProvider));
}

TEST_F(McpPageTest, AConfigThatCannotBeReadIsNamedAndLeftAsItWas) {
    // Not a JSON object: named in the danger tone.
    const QByteArray broken = "{ \"mcpServers\": { // my own comment\n } }";
    write(home + "/.gemini/settings.json", broken);
    // Not readable at all (a folder where the file should be): the failure's sentence.
    QDir().mkpath(home + "/.qwen/settings.json");
    show();
    const QString toast = press(button(AiClient::geminiCli, "mcpClientAction"));
    EXPECT_EQ(toast, "Couldn't read " + home +
                         "/.gemini/settings.json (invalid format or contains comments). Left it "
                         "untouched; please edit it by hand.");
    EXPECT_EQ(toastTone(window()), ToastTone::danger);
    EXPECT_EQ(read(home + "/.gemini/settings.json"), broken);
    EXPECT_FALSE(QFile::exists(home + "/.gemini/GEMINI.md"));

    const QString failed = press(button(AiClient::qwenCode, "mcpClientAction"));
    EXPECT_TRUE(failed.startsWith("mcp-setup failed: cannot read " + home))
        << "toast: [" << failed.toStdString() << "]";
    EXPECT_NE(toastTone(window()), ToastTone::danger);
    EXPECT_TRUE(QFileInfo(home + "/.qwen/settings.json").isDir());
    EXPECT_FALSE(QFile::exists(home + "/.qwen/QWEN.md"));
}

TEST_F(McpPageTest, RowsSayWhatIsOnDiskAndFollowTheLanguage) {
    auto setup = std::make_shared<McpSetupService>(*environment);
    const QString enBlock = aiRulesBlock(false);
    const auto row = [&](AiClient c, const AppLocalizations& l10n, const QString& block) {
        const auto states = setup->detectClients();
        return mcpClientRow(l10n, states[int(c)], *setup, block);
    };
    // Nothing there.
    auto r = row(AiClient::codex, en, enBlock);
    EXPECT_EQ(r.status, "Not detected");
    EXPECT_EQ(r.actionLabel, "Connect");
    EXPECT_TRUE(r.primaryAction);
    EXPECT_FALSE(r.showDisconnect);
    EXPECT_EQ(r.subtitle, "Writes the MCP config and adds the rules to its global rules file");
    // Installed, then connected without the rules.
    QDir().mkpath(home + "/.codex");
    EXPECT_EQ(row(AiClient::codex, en, enBlock).status, "Installed · not connected");
    write(home + "/.codex/config.toml",
          "[mcp_servers.tessaro]\ncommand = \"/x/tessaro\"\nargs = [\"mcp\"]\n");
    r = row(AiClient::codex, en, enBlock);
    EXPECT_EQ(r.status, "Connected · rules missing");
    EXPECT_EQ(r.actionLabel, "Add rules");
    EXPECT_TRUE(r.primaryAction);
    EXPECT_FALSE(r.healthy);
    EXPECT_TRUE(r.showDisconnect);
    // With the English rules: healthy; in Chinese they are out of date.
    McpSetupService::writeRulesBlock(home + "/.codex/AGENTS.md", enBlock, std::nullopt);
    r = row(AiClient::codex, en, enBlock);
    EXPECT_EQ(r.status, "Connected");
    EXPECT_TRUE(r.healthy);
    EXPECT_EQ(r.actionLabel, "Reconnect");
    EXPECT_FALSE(r.primaryAction);
    EXPECT_EQ(r.subtitle, "MCP configured, rules written to " + home + "/.codex/AGENTS.md");
    r = row(AiClient::codex, zh, aiRulesBlock(true));
    EXPECT_TRUE(r.outdated);
    EXPECT_EQ(r.actionLabel, "更新规则");
    EXPECT_EQ(r.subtitle, "规则有更新,点一下同步到本地");
    // The entry removed by hand, the rules still there.
    QFile::remove(home + "/.codex/config.toml");
    r = row(AiClient::codex, en, enBlock);
    EXPECT_EQ(r.status, "Installed · not connected");
    EXPECT_EQ(r.actionLabel, "Connect");
    EXPECT_EQ(r.subtitle, "MCP configured, rules written to " + home + "/.codex/AGENTS.md");
    EXPECT_TRUE(r.showDisconnect);
    // Claude Code's row adds its model advice; Claude Desktop has no rules file.
    EXPECT_TRUE(row(AiClient::claudeCode, en, enBlock)
                    .subtitle.endsWith("\nUse Sonnet or above — with many MCP servers installed, "
                                       "smaller models often fail to use Tessaro"));
    r = row(AiClient::claudeDesktop, en, enBlock);
    EXPECT_EQ(r.actionLabel, "Set it up");
    EXPECT_EQ(r.subtitle, "Writes the Claude Desktop config — restart it to apply");
    EXPECT_FALSE(r.showDisconnect);
}

TEST_F(McpPageTest, InstalledClientsComeFirstAndTheRestBehindMoreClients) {
    auto setup = std::make_shared<McpSetupService>(*environment);
    const auto none = setup->detectClients();
    auto groups = mcpVisibleGroups(none, false);
    ASSERT_EQ(groups.size(), 4);
    int listed = 0;
    for (const auto& g : groups)
        listed += int(g.clients.size());
    EXPECT_EQ(listed, 14);
    EXPECT_EQ(mcpHiddenClientCount(none), 0);

    QDir().mkpath(home + "/.codex");
    QDir().mkpath(home + "/.qwen");
    const auto some = setup->detectClients();
    groups = mcpVisibleGroups(some, false);
    ASSERT_EQ(groups.size(), 3);  // assistants, China, and Other (always there)
    EXPECT_EQ(groups[0].group, AiClientGroup::assistant);
    EXPECT_EQ(groups[0].clients.size(), 1);
    EXPECT_EQ(groups[2].group, AiClientGroup::other);
    EXPECT_TRUE(groups[2].clients.isEmpty());
    EXPECT_EQ(mcpHiddenClientCount(some), 12);
    EXPECT_EQ(mcpVisibleGroups(some, true).size(), 4);

    show();
    auto* more = page->findChild<VeltoButton*>("mcpMoreClients");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->label(), "More clients (12)");
    EXPECT_EQ(clientRow(AiClient::cursor), nullptr);
    EXPECT_NE(page->findChild<QWidget*>("mcpOtherClients"), nullptr);
    click(more);
    settle();
    EXPECT_NE(clientRow(AiClient::cursor), nullptr);
    EXPECT_EQ(page->findChild<VeltoButton*>("mcpMoreClients")->label(), "Show less");
}

TEST_F(McpPageTest, TheSummaryCountsSharedItemsAndRecentReads) {
    EXPECT_EQ(mcpAccessSummary(en, {}, 0), "Not connected · 0 items shared");
    EXPECT_EQ(mcpAccessSummary(en, {"Codex", "Cursor"}, 1),
              "Connected to Codex / Cursor · 1 item shared");
    EXPECT_EQ(mcpAccessSummary(zh, {}, 0), "未连接 · 开放 0 个条目");
    EXPECT_EQ(mcpAccessSummary(zh, {"Codex"}, 3), "已连接 Codex · 开放 3 个条目");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<AiAccessEntry> log;
    for (const qint64 ago : {0LL, 3600LL, 604799LL, 604800LL, 900000LL})
        log << AiAccessEntry{now.addSecs(-ago), "id", "t", "vault_get", {}, {}, {}};
    EXPECT_EQ(mcpRecentReads(log, now), 3);

    // The page marks the AI entry as seen on its first showing only.
    EXPECT_FALSE(ref().read(aiEntrySeenProvider));
    show();
    fakes::runEventsUntil([&] { return ref().read(aiEntrySeenProvider); });
    EXPECT_TRUE(ref().read(aiEntrySeenProvider));
    fakes::runEventsUntil([&] { return frame->prefs->aiEntrySeen(); });
    EXPECT_TRUE(frame->prefs->aiEntrySeen());
    EXPECT_EQ(page->findChild<VeltoLabel*>("mcpAccessSummary")->text(),
              "Not connected · 0 items shared");
    EXPECT_EQ(page->findChild<QWidget*>("mcpRevokeAll"), nullptr);
}

TEST_F(McpPageTest, TheSnippetForOtherClientsNamesTheTool) {
    auto setup = std::make_shared<McpSetupService>(*environment);
    const QString tool = binDir() + "/tessaro";
    EXPECT_EQ(mcpSnippetPath(*setup), tool);
    show();
    click(page->findChild<VeltoButton*>("mcpCopyConfig"));
    EXPECT_EQ(toastText(window()), "Config copied");
    EXPECT_EQ(QApplication::clipboard()->text(),
              McpSetupService::serverJson(mcpSnippetPath(*setup)));
    // Without a tool: the derived place, and a warning that it may not exist.
    auto missing = std::make_shared<SetupEnvironment>(*environment);
    missing->executablePath = root.path() + "/nowhere/bin/tessaro-desktop";
    missing->searchPath.clear();
    EXPECT_EQ(mcpSnippetPath(McpSetupService(*missing)), root.path() + "/nowhere/bin/tessaro");
}

}  // namespace

// A client row lays its buttons beside its texts where there is room, and under them (at the
// left) in a phone-wide window, so the client's name is never squeezed into broken lines.
TEST_F(McpPageTest, AClientRowPutsItsButtonsUnderItsTextsWhenNarrow) {
    show();
    const AiClient client = kPlaces[0].client;
    for (const int width : {390, 1100, 390}) {
        window()->resize(width, 800);
        settle();
        QWidget* row = clientRow(client);
        ASSERT_NE(row, nullptr);
        auto* subtitle = row->findChild<QWidget*>("mcpClientSubtitle");
        VeltoButton* action = button(client, "mcpClientAction");
        ASSERT_NE(subtitle, nullptr);
        ASSERT_NE(action, nullptr);
        const QRect text(subtitle->mapTo(row, QPoint(0, 0)), subtitle->size());
        const QRect press(action->mapTo(row, QPoint(0, 0)), action->size());
        if (width < 460) {
            EXPECT_GE(press.top(), text.bottom()) << width;
            EXPECT_LE(press.left(), text.left() + 1) << width;
        } else {
            EXPECT_GT(press.left(), text.right()) << width;
        }
    }
}
