#pragma once

// Connects AI clients to the command-line tool's MCP server: the server entry in the client's
// own configuration file (JSON or TOML), a marked block of usage rules in its instructions
// file and, for Cursor, an allow rule. Files of other programs are rewritten atomically and
// keep every member we do not own; a file we cannot read is reported, never overwritten.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "app_core/models/setup_models.h"
#include "app_core/services/ai_setup/setup_environment.h"
#include "app_core/state/state.h"

namespace tessaro {

// A client's configuration file that is not a JSON object (or not valid TOML).
class McpConfigUnreadable : public std::runtime_error {
public:
    explicit McpConfigUnreadable(const QString& path)
        : std::runtime_error(("McpConfigUnreadable(" + path + ")").toStdString()), _path(path) {}
    const QString& path() const { return _path; }

private:
    QString _path;
};

class McpSetupService {
public:
    static inline const QString kStartMarker = QStringLiteral("<!-- tessaro:start -->");
    static inline const QString kEndMarker = QStringLiteral("<!-- tessaro:end -->");

    explicit McpSetupService(SetupEnvironment environment = SetupEnvironment::fromProcess());

    const SetupEnvironment& environment() const { return _env; }

    QList<AiClientState> detectClients() const;
    QCoro::Task<McpSetupResult> connect(AiClient client, QString rulesText) const;
    QCoro::Task<McpSetupResult> disconnect(AiClient client) const;
    // Claude Desktop: the tool writes its entry ("install-mcp-host").
    QCoro::Task<McpSetupResult> installHost() const;
    std::optional<QString> locateCli() const { return _env.locateCli(); }

    std::optional<QString> mcpConfigPath(AiClient client) const;
    std::optional<QString> rulesFilePath(AiClient client) const;
    bool rulesInstalled(AiClient client) const;
    bool rulesOutdated(AiClient client, const QString& rulesText) const;

    // The homes of three clients that have their own.
    QString kimiHome() const;
    QString minimaxHome() const;
    QString workBuddyHome() const;

    static QString serverJson(const QString& cliPath);
    static bool rulesBlockOutdated(const QString& content, const QString& rulesText);
    static QString removeTomlSection(const QString& text);
    static void writeMcpConfigAt(const QString& path, const QString& cliPath, bool toml,
                                 const QString& key = QStringLiteral("mcpServers"),
                                 const std::optional<QString>& entryType = std::nullopt,
                                 const QStringList& autoAllow = {});
    static void removeMcpConfigAt(const QString& path, const QString& key, bool toml);
    static void writeRulesBlock(const QString& path, const QString& rulesText,
                                const std::optional<QString>& header);
    static void removeRulesBlock(const QString& path, const std::optional<QString>& header);
    static void addAllowRules(const QString& path);
    static void removeAllowRules(const QString& path);
    // Whether the file at `path` holds the tessaro server entry (detection's rule).
    static bool hasServer(const QString& path, bool toml, const QString& key);

    static std::optional<QString> frontMatter(AiClient client);
    static const QStringList& zcodeAutoAllow();

private:
    McpSetupResult connectNow(AiClient client, const QString& rulesText) const;
    McpSetupResult disconnectNow(AiClient client) const;
    bool installed(AiClient client) const;
    QString home(const QString& relative) const {
        return _env.homeText() + QLatin1Char('/') + relative;
    }

    SetupEnvironment _env;
};

// The display label of an MCP client name as the socket reports it ("claude-code/1.2").
std::optional<QString> aiClientLabelFromWire(const QString& name);

extern const state::Provider<std::shared_ptr<McpSetupService>> mcpSetupServiceProvider;

// True when some detected client holds the server entry; screens invalidate it after a change.
extern const state::Provider<bool> aiConfiguredProvider;

}  // namespace tessaro
