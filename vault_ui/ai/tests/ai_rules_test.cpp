// The assistants' rules block and set-up prompt, character for character where it matters to
// the files other tools compare, and the access log's wording.
#include <gtest/gtest.h>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/ai/ai_rules_text.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

// Both languages must have the same line layout; only the length differs. size() counts UTF-16
// units, so an added or dropped character fails here, and a deliberate change of wording must
// update these two numbers.
TEST(AiRules, BlocksHaveTheirFixedShapeInBothLanguages) {
    for (const bool chinese : {false, true}) {
        const QString block = aiRulesBlock(chinese);
        EXPECT_EQ(block.size(), chinese ? 2153 : 5053);
        const QStringList lines = block.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 17);
        EXPECT_EQ(lines.first(), McpSetupService::kStartMarker);
        // The last piece of the split being the end marker itself also proves that the block has
        // no trailing newline: 17 lines means 16 newlines. Whoever embeds the block supplies the
        // newline after it.
        EXPECT_EQ(lines.last(), McpSetupService::kEndMarker);
        EXPECT_TRUE(lines.at(2).isEmpty());
        // Installed in this language, the block is not outdated; in the other it is.
        EXPECT_FALSE(McpSetupService::rulesBlockOutdated("# mine\n" + block + "\ntail", block));
        EXPECT_TRUE(McpSetupService::rulesBlockOutdated(aiRulesBlock(!chinese), block));
    }
    // The Chinese block has the arrow character, hence fromUtf8, while the English one keeps to
    // the ASCII "->".
    EXPECT_TRUE(aiRulesBlock(true).contains(QString::fromUtf8("vault_status → project_get")));
    EXPECT_TRUE(aiRulesBlock(false).contains(QStringLiteral("vault_status -> project_get")));
}

TEST(AiRules, ThePromptPutsTheOneToolPathInEveryPlace) {
    struct Case {
        bool chinese;
        QString cli;
        const char* firstLine;
        const char* rulesLine;
    };
    // One case passes a full path and the other a bare command name, so the prompt must insert
    // whatever it is given, unchanged.
    const std::vector<Case> cases = {
        {false, "/opt/tessaro/bin/tessaro",
         "Please connect Tessaro to your global rules and confirm the MCP server is reachable. Do "
         "it according to which tool you are:",
         "Here are the rules:"},
        {true, "tessaro",
         "请把 Tessaro(泰萨罗)接进你的全局规则并确认 MCP 已连上,按你自己是哪个工具来做:",
         "以下是规则内容:"},
    };
    for (const Case& c : cases) {
        const QString prompt = aiInstallPrompt(c.chinese, c.cli);
        EXPECT_TRUE(prompt.startsWith(QString::fromUtf8(c.firstLine) + '\n'));
        // A placeholder left behind would reach the assistant as a literal part of the command.
        EXPECT_FALSE(prompt.contains(QStringLiteral("{cli}")));
        // Eight marks: six in quotes after a registration command, the bare last one, and one
        // more quoted in WorkBuddy's command.
        EXPECT_EQ(prompt.count("\"" + c.cli + "\" mcp"), 7) << c.chinese;
        // The block closes the prompt, followed by the one newline that the prompt adds. Text
        // after the end marker would fail here.
        EXPECT_TRUE(prompt.endsWith('\n' + aiRulesBlock(c.chinese) + '\n'));
        EXPECT_TRUE(prompt.contains(QString::fromUtf8(c.rulesLine) + "\n\n" +
                                    McpSetupService::kStartMarker));
    }
    // Inside a shell command the tool path is quoted, so that a path with spaces stays one
    // argument.
    EXPECT_TRUE(aiInstallPrompt(false, "tessaro")
                    .contains("`claude mcp add tessaro --scope user -- \"tessaro\" mcp`"));
    // In running prose the same value stands bare, without quotes.
    EXPECT_TRUE(aiInstallPrompt(false, "tessaro")
                    .contains("with command tessaro and args mcp. A restart may be needed"));
}

TEST(AiAccessLog, WhatWasReadAndByWhom) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    struct Case {
        QString action;
        std::optional<QString> field;
        std::optional<QString> detail;
        const char* en;
        const char* zh;
    };
    // Without a field the action picks the label; with one, the field does. A field without a
    // translation, such as api_key, is shown by its raw name in both languages, and a detail
    // follows after " · ".
    const std::vector<Case> cases = {
        {"vault_get", std::nullopt, std::nullopt, "Whole item", "整个条目"},
        {"project_get", std::nullopt, std::nullopt, "Project variables", "项目变量"},
        {"vault_get", "password", std::nullopt, "Password", "密码"},
        {"vault_get", "username", "ok", "Username · ok", "用户名 · ok"},
        {"vault_get", "totp", std::nullopt, "One-Time Password", "一次性密码"},
        {"vault_get", "api_key", std::nullopt, "api_key", "api_key"},
    };
    for (const Case& c : cases) {
        AiAccessEntry e;
        e.action = c.action;
        e.field = c.field;
        e.detail = c.detail;
        EXPECT_EQ(aiAccessWhat(en, e), QString::fromUtf8(c.en));
        EXPECT_EQ(aiAccessWhat(zh, e), QString::fromUtf8(c.zh));
    }
    // An entry that names no client still gets a readable label.
    AiAccessEntry unknown;
    EXPECT_EQ(aiAccessClientLabel(en, unknown), "AI client");
    EXPECT_EQ(aiAccessClientLabel(zh, unknown), QString::fromUtf8("AI 客户端"));
    // Single digits show the padding: hour 9 and minute 5 become 09:05, while day 7 stays
    // unpadded.
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
    EXPECT_EQ(aiAccessAbsoluteTime(en, at), "Mar 7 09:05");
    EXPECT_EQ(aiAccessAbsoluteTime(zh, at), QString::fromUtf8("3月7日 09:05"));
}
