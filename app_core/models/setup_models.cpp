/*
 * Maps each AI client to its display name and group, and each browser to its application name and
 * support folder. The functions are independent switches without shared state, so a new client or
 * browser has to be added to each one that concerns it.
 */
#include "app_core/models/setup_models.h"

namespace tessaro {

QString aiClientLabel(AiClient client) {
    switch (client) {
        case AiClient::claudeCode:
            return QStringLiteral("Claude Code");
        case AiClient::codex:
            return QStringLiteral("Codex");
        case AiClient::grokBuild:
            return QStringLiteral("Grok Build");
        case AiClient::geminiCli:
            return QStringLiteral("Gemini CLI");
        case AiClient::kimiCode:
            return QStringLiteral("Kimi Code");
        case AiClient::qwenCode:
            return QStringLiteral("Qwen Code");
        case AiClient::deepCode:
            return QStringLiteral("Deep Code");
        case AiClient::minimaxCode:
            return QStringLiteral("MiniMax Code");
        case AiClient::zcode:
            return QStringLiteral("ZCode");
        case AiClient::qoder:
            return QStringLiteral("Qoder");
        case AiClient::workBuddy:
            return QStringLiteral("WorkBuddy");
        case AiClient::cursor:
            return QStringLiteral("Cursor");
        case AiClient::vscode:
            return QStringLiteral("VS Code");
        case AiClient::claudeDesktop:
            return QStringLiteral("Claude Desktop");
    }
    // Reached only for a value without a case above; the caller then gets an empty label rather
    // than an error.
    return {};
}

AiClientGroup aiClientGroup(AiClient client) {
    switch (client) {
        case AiClient::claudeCode:
        case AiClient::codex:
        case AiClient::grokBuild:
        case AiClient::geminiCli:
            return AiClientGroup::assistant;
        case AiClient::cursor:
        case AiClient::vscode:
            return AiClientGroup::editor;
        case AiClient::claudeDesktop:
            return AiClientGroup::other;
        // The clients not named above, such as Kimi Code and Qoder, get their group here. A newly
        // added client lands in it silently unless it is given a case of its own.
        default:
            return AiClientGroup::china;
    }
}

// These names are not interchangeable with the support folders below: Chrome is "Google Chrome"
// here but "Google/Chrome" there, and Firefox becomes "Mozilla".
QString browserApplicationName(BrowserKind kind) {
    switch (kind) {
        case BrowserKind::chrome:
            return QStringLiteral("Google Chrome");
        case BrowserKind::safari:
            return QStringLiteral("Safari");
        case BrowserKind::firefox:
            return QStringLiteral("Firefox");
        case BrowserKind::edge:
            return QStringLiteral("Microsoft Edge");
        case BrowserKind::brave:
            return QStringLiteral("Brave");
        case BrowserKind::chromium:
            return QStringLiteral("Chromium");
    }
    return {};
}

// The result is a relative path, possibly with two levels, that the caller must join to a base
// directory. Safari has none, so the caller has to handle absence before building a path.
std::optional<QString> browserSupportFolder(BrowserKind kind) {
    switch (kind) {
        case BrowserKind::chrome:
            return QStringLiteral("Google/Chrome");
        case BrowserKind::safari:
            return std::nullopt;
        case BrowserKind::firefox:
            return QStringLiteral("Mozilla");
        case BrowserKind::edge:
            return QStringLiteral("Microsoft Edge");
        case BrowserKind::brave:
            return QStringLiteral("BraveSoftware/Brave-Browser");
        case BrowserKind::chromium:
            return QStringLiteral("Chromium");
    }
    return std::nullopt;
}

}  // namespace tessaro
