// Connecting AI clients against a temporary home with real files, and a stand-in tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/ai_setup/tests/setup_fixture.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace tessaro::test_support;
using bridge_test::awaitTask;

namespace {

// The markers delimit the block that later calls find, replace or remove. The text has no final
// line break, so the expectations below add one.
const QString kRules = "<!-- tessaro:start -->\nUse tessaro for secrets.\n<!-- tessaro:end -->";

// service() builds a new object for each call, so nothing is remembered between steps: what a
// later call sees comes from the files in the temporary home.
class McpSetupTest : public ::testing::Test, public SetupFixture {
protected:
    McpSetupTest() { cli = tool(); }
    McpSetupService service() const { return McpSetupService(env()); }
    McpSetupResult connect(AiClient c, const QString& rules = kRules) {
        return awaitTask(service().connect(c, rules));
    }
    McpSetupResult disconnect(AiClient c) { return awaitTask(service().disconnect(c)); }
    // Indexing by the enum value relies on detectClients() returning its entries in enum order,
    // which DetectionListsEveryClientInOrder checks.
    bool configured(AiClient c) { return service().detectClients()[int(c)].configured; }
    QString cli;
};

TEST_F(McpSetupTest, ClaudeCodeGetsItsEntryAndRulesInANewFile) {
    const auto r = connect(AiClient::claudeCode);
    EXPECT_EQ(r.status, McpSetupStatus::ok);
    // On success the message holds the path of the rules file, not that of the configuration.
    EXPECT_EQ(r.message, home + "/.claude/CLAUDE.md");
    // The whole file is compared byte for byte: two-space indentation, command before args, and no
    // line break at the end.
    const QByteArray expected =
        "{\n  \"mcpServers\": {\n    \"tessaro\": {\n      \"command\": \"" + cli.toUtf8() +
        "\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}";
    EXPECT_EQ(read(home + "/.claude.json"), expected);
    EXPECT_EQ(read(home + "/.claude/CLAUDE.md"), kRules.toUtf8() + "\n");
    EXPECT_TRUE(configured(AiClient::claudeCode));
    EXPECT_TRUE(service().rulesInstalled(AiClient::claudeCode));
    EXPECT_FALSE(service().rulesOutdated(AiClient::claudeCode, kRules));
    // Both blocks have the same markers and differ only in the text between them, so that text
    // must be what decides whether the rules are outdated.
    EXPECT_TRUE(service().rulesOutdated(AiClient::claudeCode,
                                        "<!-- tessaro:start -->v2<!-- tessaro:end -->"));
}

TEST_F(McpSetupTest, EveryMemberTheClientOwnsStaysInItsOrderAndTheFileKeepsItsModeAndLink) {
    // The configuration lives outside the home, which holds only a link to it. Replacing the link
    // with a new file would leave this one stale, so the write has to go through to the target.
    const QString real = root.path() + "/dotfiles/claude.json";
    write(
        real,
        R"({"zeta": 1, "oauthAccount": {"token": "t"}, "mcpServers": {"other": {"command": "x"}}, "alpha": [1]})");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(real, home + "/.claude.json"));
    ASSERT_EQ(connect(AiClient::claudeCode).status, McpSetupStatus::ok);
    EXPECT_TRUE(QFileInfo(home + "/.claude.json").isSymLink());
    // ordered_json keeps members in file order. A plain json object sorts its keys and could not
    // show that "zeta" still stands before "alpha".
    const auto j = nlohmann::ordered_json::parse(read(real).toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "oauthAccount", "mcpServers", "alpha"}));
    EXPECT_EQ(j["mcpServers"]["other"]["command"], "x");
    EXPECT_EQ(j["mcpServers"]["tessaro"]["args"], nlohmann::ordered_json::array({"mcp"}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. 0600 matters here
    // because the file also holds the client's account token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Disconnecting takes out the one entry and leaves the client's own members, such as
    // oauthAccount, as they were.
    ASSERT_EQ(disconnect(AiClient::claudeCode).status, McpSetupStatus::ok);
    const auto after = nlohmann::ordered_json::parse(read(real).toStdString());
    EXPECT_FALSE(after["mcpServers"].contains("tessaro"));
    EXPECT_EQ(after["oauthAccount"]["token"], "t");
    // Without front matter the emptied rules file stays, empty.
    EXPECT_EQ(read(home + "/.claude/CLAUDE.md"), "");
}

TEST_F(McpSetupTest, AnUnreadableConfigurationIsReportedAndNeverOverwritten) {
    // Three ways to be unusable: valid JSON whose root is an array, an object that breaks off in
    // the middle, and bytes that are not valid UTF-8.
    for (const QByteArray& bad :
         {QByteArray(R"(["tessaro"])"), QByteArray("{\"mcpServers\": {\"tessaro\": "),
          QByteArray("\xff\xfe{}")}) {
        write(home + "/.gemini/settings.json", bad);
        const auto r = connect(AiClient::geminiCli);
        EXPECT_EQ(r.status, McpSetupStatus::configUnreadable);
        EXPECT_EQ(r.message, home + "/.gemini/settings.json");
        EXPECT_EQ(read(home + "/.gemini/settings.json"), bad);
        // Disconnecting follows the same rule as connecting: a file that cannot be read as an
        // object is reported and keeps its bytes.
        EXPECT_EQ(disconnect(AiClient::geminiCli).status, McpSetupStatus::configUnreadable);
        EXPECT_EQ(read(home + "/.gemini/settings.json"), bad);
    }
    // Detection falls back to the raw text.
    write(home + "/.gemini/settings.json", R"(["tessaro"])");
    EXPECT_TRUE(configured(AiClient::geminiCli));
    // This text does not contain the name, so the same fallback answers no.
    write(home + "/.gemini/settings.json", "not json at all");
    EXPECT_FALSE(configured(AiClient::geminiCli));
}

TEST_F(McpSetupTest, AServersMemberThatIsNoObjectIsReplaced) {
    // An array cannot hold a named entry, so it gives way to an object whose single member is the
    // new entry. The theme beside it shows that the rest of the file survives.
    write(home + "/.qwen/settings.json", R"({"theme": "dark", "mcpServers": [1, 2]})");
    ASSERT_EQ(connect(AiClient::qwenCode).status, McpSetupStatus::ok);
    const auto j = nlohmann::json::parse(read(home + "/.qwen/settings.json").toStdString());
    EXPECT_EQ(j["theme"], "dark");
    EXPECT_EQ(j["mcpServers"].size(), 1u);
}

TEST_F(McpSetupTest, CodexKeepsOneSectionItsCommentsAndEverythingElseValidToml) {
    // The old section has a comment inside it, a sub-table after it and a foreign section behind
    // that, so removal has to stop at the right header.
    write(home + "/.codex/config.toml",
          "model = \"o3\"\n\n[mcp_servers.tessaro]\n# my note\ncommand = \"/old/tessaro\"\nargs = "
          "[\"mcp\"]\n\n"
          "[mcp_servers.tessaro.env]\nX = \"1\"\n\n[profiles.fast]\nmodel = \"mini\"\n");
    ASSERT_EQ(connect(AiClient::codex).status, McpSetupStatus::ok);
    // The second run has to replace the section and not append another: TOML forbids defining the
    // same table twice, and the parse below would throw.
    ASSERT_EQ(connect(AiClient::codex).status, McpSetupStatus::ok);
    const QString text = QString::fromUtf8(read(home + "/.codex/config.toml"));
    EXPECT_EQ(text.count("[mcp_servers.tessaro]"), 1);
    EXPECT_TRUE(text.contains("# my note"));
    EXPECT_FALSE(text.contains("/old/tessaro"));
    // The env sub-table belongs to the old entry and goes with it.
    EXPECT_FALSE(text.contains("X = \"1\""));
    // The new section is written at the end of the file. As its header occurs once and just these
    // two lines follow it, the kept comment must now stand somewhere above it.
    EXPECT_TRUE(
        text.endsWith("[mcp_servers.tessaro]\ncommand = \"" + cli + "\"\nargs = [\"mcp\"]\n"));
    const toml::table t = toml::parse(text.toStdString());
    EXPECT_EQ(t["profiles"]["fast"]["model"].value<std::string>(), "mini");
    EXPECT_EQ(t["mcp_servers"]["tessaro"]["command"].value<std::string>(), cli.toStdString());
    EXPECT_TRUE(configured(AiClient::codex));

    ASSERT_EQ(disconnect(AiClient::codex).status, McpSetupStatus::ok);
    const QString after = QString::fromUtf8(read(home + "/.codex/config.toml"));
    EXPECT_FALSE(after.contains("mcp_servers.tessaro"));
    // The blank line that separated the section from the text before it is gone too, so connecting
    // and disconnecting leaves no growing gap at the end.
    EXPECT_TRUE(after.endsWith("model = \"mini\"\n"));
    EXPECT_FALSE(configured(AiClient::codex));
}

TEST_F(McpSetupTest, TomlThatDoesNotParseOrHoldsTheEntryInlineIsLeftAlone) {
    // The string and the brackets are never closed, so the text does not parse as TOML and must be
    // left as it is.
    const QByteArray broken = "model = \"o3\n[[[";
    write(home + "/.grok/config.toml", broken);
    EXPECT_EQ(connect(AiClient::grokBuild).status, McpSetupStatus::configUnreadable);
    EXPECT_EQ(read(home + "/.grok/config.toml"), broken);

    // This is valid TOML and counts as configured, but it has no section header of its own that
    // could be replaced. Appending one would define the same key twice, so connect fails and its
    // message tells the user to edit the file by hand.
    const QByteArray inlineEntry = "[mcp_servers]\ntessaro = { command = \"/x\" }\n";
    write(home + "/.grok/config.toml", inlineEntry);
    EXPECT_TRUE(configured(AiClient::grokBuild));
    const auto r = connect(AiClient::grokBuild);
    EXPECT_EQ(r.status, McpSetupStatus::failed);
    EXPECT_TRUE(r.message->contains("by hand"));
    EXPECT_EQ(read(home + "/.grok/config.toml"), inlineEntry);
}

TEST_F(McpSetupTest, RulesBlocksAreReplacedInPlaceOrAppended) {
    const QString path = home + "/.qoder/AGENTS.md";
    // With text on both sides of the block, only the part from marker to marker may change. The
    // blank lines around it are compared as well.
    write(path, "# Mine\n\n<!-- tessaro:start -->\nold\n<!-- tessaro:end -->\n\nafter\n");
    connect(AiClient::qoder);
    EXPECT_EQ(read(path), "# Mine\n\n" + kRules.toUtf8() + "\n\nafter\n");

    // The end marker comes before the start marker, so they enclose no block. The stray markers
    // stay as ordinary text, and a complete block is appended after a blank line.
    write(path, "notes<!-- tessaro:end --> x <!-- tessaro:start -->");
    connect(AiClient::qoder);
    EXPECT_EQ(read(path),
              "notes<!-- tessaro:end --> x <!-- tessaro:start -->\n\n" + kRules.toUtf8() + "\n");
}

TEST_F(McpSetupTest, CursorGetsFrontMatterAnAllowRuleAndLosesBothAgain) {
    // The raw string needs its own delimiter j, because the text contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    write(home + "/.cursor/cli-config.json",
          R"j({"permissions": {"allow": ["Shell(ls)"]}, "editor": {}})j");
    ASSERT_EQ(connect(AiClient::cursor).status, McpSetupStatus::ok);
    const QString rules = home + "/.cursor/rules/tessaro.mdc";
    // Front matter has to be the very first thing in the file, hence startsWith and not contains.
    EXPECT_TRUE(read(rules).startsWith(
        "---\ndescription: Tessaro(泰萨罗):账号、密钥、环境变量从这里读写\nalwaysApply: "
        "true\n---\n"));
    auto allow = nlohmann::json::parse(
        read(home + "/.cursor/cli-config.json").toStdString())["permissions"]["allow"];
    EXPECT_EQ(allow, nlohmann::json::array({"Shell(ls)", "Mcp(tessaro:*)"}));
    // Connecting again must find the rule already present: the list stays at two entries and does
    // not grow to three.
    connect(AiClient::cursor);
    allow = nlohmann::json::parse(
        read(home + "/.cursor/cli-config.json").toStdString())["permissions"]["allow"];
    EXPECT_EQ(allow.size(), 2u);

    ASSERT_EQ(disconnect(AiClient::cursor).status, McpSetupStatus::ok);
    // The file held nothing but front matter and the block, so it is deleted, and read() returns
    // its marker for a file that cannot be opened. Claude Code's rules file, which has no front
    // matter, is left empty instead.
    EXPECT_EQ(read(rules), "<missing>");
    allow = nlohmann::json::parse(
        read(home + "/.cursor/cli-config.json").toStdString())["permissions"]["allow"];
    EXPECT_EQ(allow, nlohmann::json::array({"Shell(ls)"}));

    // Other rules above the block stay, ending with one line break.
    write(rules, (*McpSetupService::frontMatter(AiClient::cursor) + "Be brief.\n\n" + kRules + "\n")
                     .toUtf8());
    disconnect(AiClient::cursor);
    // The front matter is kept as well, since the rules that remain still need it.
    EXPECT_EQ(read(rules),
              McpSetupService::frontMatter(AiClient::cursor)->toUtf8() + "Be brief.\n");
}

TEST_F(McpSetupTest, TheAllowRuleIsOnlyAddedWhereCursorsCliConfigExists) {
    // Nothing has created the CLI configuration in this home, and connecting must not create it
    // merely to add a permission.
    connect(AiClient::cursor);
    EXPECT_FALSE(QFile::exists(home + "/.cursor/cli-config.json"));
}

TEST_F(McpSetupTest, VsCodeAndZCodeEntriesHaveTheirOwnForm) {
    connect(AiClient::vscode);
    // begin() gives the first member as written only with ordered_json. Plain json sorts its keys,
    // so the check that "type" comes first would not test the file.
    const auto vs =
        nlohmann::ordered_json::parse(read(home + "/.config/Code/User/mcp.json").toStdString());
    EXPECT_EQ(vs["servers"]["tessaro"].begin().key(), "type");
    EXPECT_EQ(vs["servers"]["tessaro"]["type"], "stdio");
    EXPECT_TRUE(
        read(home + "/.copilot/instructions/tessaro.instructions.md").contains("applyTo: \"**\""));

    // One of the tool's permissions is already listed here, next to a foreign one that has to
    // survive both calls.
    write(
        home + "/.zcode/cli/config.json",
        R"({"permission": {"allowedTools": ["Read", "mcp__tessaro__vault_get"]}, "mcp": {"servers": {}}})");
    connect(AiClient::zcode);
    auto z = nlohmann::json::parse(read(home + "/.zcode/cli/config.json").toStdString());
    EXPECT_TRUE(z["mcp"]["servers"].contains("tessaro"));
    // Nine entries are "Read" in its old first place plus eight for the tool. Disconnecting
    // removes all eight, including the one that was listed beforehand.
    EXPECT_EQ(z["permission"]["allowedTools"].size(), 9u);
    EXPECT_EQ(z["permission"]["allowedTools"][0], "Read");
    disconnect(AiClient::zcode);
    z = nlohmann::json::parse(read(home + "/.zcode/cli/config.json").toStdString());
    EXPECT_EQ(z["permission"]["allowedTools"], nlohmann::json::array({"Read"}));
    EXPECT_FALSE(z["mcp"]["servers"].contains("tessaro"));
}

TEST_F(McpSetupTest, ClaudeDesktopIsRegisteredByTheToolAndRemovedHere) {
    // connect() refuses this client. Its entry is made by installHost(), which runs the tool with
    // "install-mcp-host".
    EXPECT_EQ(connect(AiClient::claudeDesktop),
              (McpSetupResult{McpSetupStatus::failed, QString("unsupported client")}));
    EXPECT_EQ(awaitTask(service().installHost()).status, McpSetupStatus::ok);
    EXPECT_EQ(read(appDir + "/ran"), "install-mcp-host\n");
    // When the tool fails, its trimmed error output becomes the message of the result.
    tool("echo 'cannot write config' >&2; exit 1");
    EXPECT_EQ(awaitTask(service().installHost()),
              (McpSetupResult{McpSetupStatus::failed, QString("cannot write config")}));

    const QString config = home + "/.config/Claude/claude_desktop_config.json";
    write(config, R"({"mcpServers": {"tessaro": {"command": "/x"}, "fs": {}}})");
    installApp("claude-desktop");
    EXPECT_TRUE(service().detectClients()[int(AiClient::claudeDesktop)].installed);
    EXPECT_TRUE(configured(AiClient::claudeDesktop));
    disconnect(AiClient::claudeDesktop);
    EXPECT_FALSE(configured(AiClient::claudeDesktop));
    EXPECT_TRUE(nlohmann::json::parse(read(config).toStdString())["mcpServers"].contains("fs"));
}

TEST_F(McpSetupTest, WithoutTheToolNothingIsWritten) {
    // The tool is looked up before any file is written, so its absence must not leave a half-made
    // configuration behind.
    QFile::remove(appDir + "/tessaro");
    EXPECT_EQ(connect(AiClient::claudeCode).status, McpSetupStatus::cliNotFound);
    EXPECT_EQ(awaitTask(service().installHost()).status, McpSetupStatus::cliNotFound);
    EXPECT_FALSE(QFile::exists(home + "/.claude.json"));
}

TEST_F(McpSetupTest, ClientHomesComeFromTheirVariables) {
    SetupEnvironment e = env();
    // The two variables are treated differently: the first is used exactly as given, with its
    // trailing space, while the second is trimmed at both ends.
    e.variables["KIMI_CODE_HOME"] = root.path() + "/kimi ";
    e.variables["MINIMAX_DATA_DIR"] = "  " + root.path() + "/mm  ";
    McpSetupService s(e);
    EXPECT_EQ(s.kimiHome(), root.path() + "/kimi ");
    EXPECT_EQ(s.minimaxHome(), root.path() + "/mm");
    EXPECT_EQ(s.workBuddyHome(), home + "/.workbuddy");
    // The second folder name is chosen once this directory exists. Until then the home falls back
    // to ".workbuddy".
    QDir().mkpath(home + "/.workbuddy-ai/app");
    EXPECT_EQ(s.workBuddyHome(), home + "/.workbuddy-ai");
    EXPECT_TRUE(s.detectClients()[int(AiClient::workBuddy)].installed);
    EXPECT_FALSE(s.detectClients()[int(AiClient::kimiCode)].installed);
    // The space is part of the folder's name, so detection and the rules path below must both keep
    // it to reach the same directory.
    QDir().mkpath(root.path() + "/kimi ");
    EXPECT_TRUE(s.detectClients()[int(AiClient::kimiCode)].installed);
    EXPECT_EQ(awaitTask(s.connect(AiClient::kimiCode, kRules)).message,
              root.path() + "/kimi /AGENTS.md");
}

TEST_F(McpSetupTest, DetectionListsEveryClientInOrder) {
    installApp("code");
    // Desktop file names are case-sensitive on Linux, and this one is found with its capital
    // letter.
    installApp("Cursor");
    QDir().mkpath(home + "/.codex");
    const auto states = service().detectClients();
    ASSERT_EQ(states.size(), 14);
    // The enum values must run from 0 to 13 without gaps and match the list order, since
    // configured() and other tests use them as indexes. A new client changes both counts here.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(states[i].client, AiClient(i));
    EXPECT_TRUE(states[int(AiClient::vscode)].installed);
    EXPECT_TRUE(states[int(AiClient::cursor)].installed);
    EXPECT_TRUE(states[int(AiClient::codex)].installed);
    EXPECT_FALSE(states[int(AiClient::geminiCli)].installed);
    SetupEnvironment noHome = env();
    // A home that is set but empty still yields a full list, with this client not configured.
    noHome.home = QString();
    EXPECT_FALSE(McpSetupService(noHome).detectClients()[int(AiClient::claudeDesktop)].configured);
}

TEST_F(McpSetupTest, TheToolIsTakenFromBesideTheProgramOrATrustedPath) {
    EXPECT_EQ(service().locateCli(), cli);
    QFile::remove(cli);
    EXPECT_FALSE(service().locateCli());
    const QString bin = root.path() + "/pathbin";
    SetupFixture::write(bin + "/tessaro", "#!/bin/sh\n");
    SetupEnvironment e = env();
    e.searchPath = {bin};
    const QByteArray file = QFile::encodeName(bin + "/tessaro");
    // Mode 0757 gives other users write permission, so the file is refused although it is
    // executable. 0755 differs by just that bit and is accepted.
    ASSERT_EQ(::chmod(file.constData(), 0757), 0);
    EXPECT_FALSE(McpSetupService(e).locateCli());  // anyone may replace it
    ASSERT_EQ(::chmod(file.constData(), 0755), 0);
    EXPECT_EQ(McpSetupService(e).locateCli(), bin + "/tessaro");
    // An installed tool under the prefix.
    SetupFixture::write(root.path() + "/app/lib/tessaro/tessaro", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(root.path() + "/app/lib/tessaro/tessaro").constData(), 0755);
    // The program sits in app/bin, so the prefix is app. The search path still offers its own
    // copy, which shows that the installed tool comes first.
    EXPECT_EQ(McpSetupService(e).locateCli(), root.path() + "/app/lib/tessaro/tessaro");
}

TEST(McpTextTest, ManualSnippetAndWireLabels) {
    // This text is for pasting by hand and keeps args on one line, unlike the configuration that
    // connect() writes.
    EXPECT_EQ(McpSetupService::serverJson("/opt/t/tessaro"),
              "{\n  \"mcpServers\": {\n    \"tessaro\": {\n      \"command\": \"/opt/t/tessaro\",\n"
              "      \"args\": [\"mcp\"]\n    }\n  }\n}");
    // Known names match regardless of case and of a version after the slash. An unknown name is
    // passed on trimmed, and a blank one gives no label.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"claude-code/2.0", "Claude Code"},
        {"Claude-AI", "Claude Desktop"},
        {"Visual Studio Code", "VS Code"},
        {"minimax-mcode", "MiniMax Code"},
        {"grok-cli", "Grok Build"},
        {"  My Tool ", "My Tool"},
        {"  ", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(aiClientLabelFromWire(in), out) << in.toStdString();
    // The header is recognised with a quoted key and a comment behind it. The line ["mcp"] does
    // not end the section; removal runs on to [x], which stays.
    EXPECT_EQ(McpSetupService::removeTomlSection(
                  "a = 1\n[mcp_servers.\"tessaro\"] # x\nb = 2\n[\"mcp\"]\nc = 3\n[x]\n"),
              "a = 1\n[x]\n");
}

}  // namespace
