#pragma once

// The AI assistants page ("/settings/mcp"): how much of the vault is open to AI callers, the AI
// clients found on this computer with their connection state and a one-click connect (the
// server entry in the client's configuration plus the rules block in its instructions file),
// the server entry as JSON for any other client, the set-up prompt card, and what the access
// model is behind "Learn more". The set-up service does the file work; the page decides what
// to show and which operation to run, and says how it went.
//
//   auto* page = new McpPage(container, parent);
//   McpClientRowSpec spec = mcpClientRow(l10n, state, setup, block);   // one row's texts

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/ai_access.h"
#include "app_core/models/setup_models.h"
#include "app_core/state/state.h"

class VeltoButton;

namespace tessaro {
class McpSetupService;
}

namespace tessaro::ui {

class AppLocalizations;

// ---- what the page shows, worked out from the detection and the files

struct McpClientRowSpec {
    AiClient client = AiClient::claudeCode;
    QString label;
    QString status;
    bool healthy = false;
    bool rulesMissing = false;
    bool outdated = false;
    QString actionLabel;
    bool primaryAction = false;
    QString subtitle;
    bool showDisconnect = false;
    bool operator==(const McpClientRowSpec&) const = default;
};

// `block` is the rules block of the window's language.
McpClientRowSpec mcpClientRow(const AppLocalizations& l10n, const AiClientState& state,
                              const McpSetupService& setup, const QString& block);

// "Not connected · 3 items shared", "Connected to Codex / Cursor · 1 item shared".
QString mcpAccessSummary(const AppLocalizations& l10n, const QStringList& connected, int shared);
// Entries strictly after `now` minus seven days.
int mcpRecentReads(const QList<AiAccessEntry>& log, const QDateTime& now);

struct McpClientGroup {
    AiClientGroup group = AiClientGroup::assistant;
    QList<AiClientState> clients;
};
// The groups shown, in order: only installed clients unless all are asked for (or none is
// installed); a group without a client is left out, but "Other" always stands.
QList<McpClientGroup> mcpVisibleGroups(const QList<AiClientState>& all, bool showAll);
// The number of clients that are not installed when some are; 0 hides "More clients".
int mcpHiddenClientCount(const QList<AiClientState>& all);
QString mcpGroupHeading(const AppLocalizations& l10n, AiClientGroup group);

// The manual snippet's path: the tool when found, else where the application would keep it.
QString mcpSnippetPath(const McpSetupService& setup);

// The page-local state: it starts over each time the page opens.
struct McpPageState {
    int tick = 0;
    bool showAll = false;
    bool learnMoreOpen = false;
};

class McpPage : public QWidget {
    Q_OBJECT
public:
    explicit McpPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    const McpPageState& pageState() const { return _state; }
    void setShowAll(bool showAll);
    void setLearnMoreOpen(bool open);

    QCoro::Task<void> connectClient(AiClient client);
    QCoro::Task<void> disconnectClient(AiClient client);
    QCoro::Task<void> setUpClaudeDesktop();
    void copyServerJson();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void markEntrySeen();
    void scheduleRebuild();
    void rebuildBody();
    QWidget* buildBody();
    // After an operation: probe again, tell the checklist, say how it went.
    void finishOperation(const McpSetupResult& result, const QString& okText);

    state::ProviderContainer& _ref;
    McpPageState _state;
    QWidget* _holder = nullptr;
    QWidget* _body = nullptr;
    bool _rebuildPending = false;
};

}  // namespace tessaro::ui
