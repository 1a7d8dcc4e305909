#pragma once

// Results and states of the set-up helpers: AI clients, the command-line link and the browser
// native-messaging hosts.

#include <QString>
#include <optional>

namespace tessaro {

enum class AiClient {
    claudeCode,
    codex,
    grokBuild,
    geminiCli,
    kimiCode,
    qwenCode,
    deepCode,
    minimaxCode,
    zcode,
    qoder,
    workBuddy,
    cursor,
    vscode,
    claudeDesktop,
};

enum class AiClientGroup { assistant, china, editor, other };

QString aiClientLabel(AiClient client);  // "Claude Code", ...
AiClientGroup aiClientGroup(AiClient client);

struct AiClientState {
    AiClient client = AiClient::claudeCode;
    bool installed = false;
    bool configured = false;
    bool operator==(const AiClientState&) const = default;
};

enum class McpSetupStatus { ok, cliNotFound, configUnreadable, failed };

struct McpSetupResult {
    McpSetupStatus status = McpSetupStatus::ok;
    // The rules file after a connect, the error text after a failure, the unreadable path.
    std::optional<QString> message;
    bool operator==(const McpSetupResult&) const = default;
};

enum class CliInstallStatus { ok, cliNotFound, occupied, failed };

struct CliInstallResult {
    CliInstallStatus status = CliInstallStatus::ok;
    std::optional<QString> linkPath;  // on ok
    std::optional<QString> message;   // on failed
    bool operator==(const CliInstallResult&) const = default;
};

enum class ExtensionSetupStatus { ok, cliNotFound, failed };

struct ExtensionSetupResult {
    ExtensionSetupStatus status = ExtensionSetupStatus::ok;
    std::optional<QString> output;  // the tool's output on failed
    bool operator==(const ExtensionSetupResult&) const = default;
};

// Chromium has no place on the Mac; it is where Chromium-family browsers live on Debian.
enum class BrowserKind { chrome, safari, firefox, edge, brave, chromium };

QString browserApplicationName(BrowserKind kind);  // "Google Chrome", ...
// The application-support folder that holds its native-messaging hosts; none for Safari.
std::optional<QString> browserSupportFolder(BrowserKind kind);

struct BrowserStatus {
    BrowserKind kind = BrowserKind::chrome;
    bool installed = false;
    bool hostInstalled = false;  // the native-messaging manifest is present
    bool operator==(const BrowserStatus&) const = default;
};

}  // namespace tessaro
