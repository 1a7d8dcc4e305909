#pragma once

// The AI access center: which items AI clients may read, how often they read them, and which
// requests went to the user's phone while the computer was locked. Three statistic cards, a
// segmented control over the three lists (shared items, recent reads, remote approvals), the
// full access log (of one item or of all) and the full remote-approval log pushed on top.
// The route "/settings/ai-readable".

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/ai_access.h"
#include "app_core/models/remote_approval.h"
#include "app_core/models/vault_item.h"
#include "app_core/services/providers.h"
#include "app_core/state/state.h"

class QStackedLayout;
class QVBoxLayout;

namespace tessaro::ui {

class AppLocalizations;
class FeatureTourScope;
struct TourStep;

// The past remote-approval requests, newest first, as the relay service keeps them.
extern const state::FutureProvider<QList<RemoteApprovalRecord>> remoteApprovalHistoryProvider;

enum class AiTab { granted, reads, remote };
enum class RemoteTone { success, danger, warning, neutral, pending };

// The records whose grant was not folded into a later one.
QList<RemoteApprovalRecord> visibleRemoteRecords(const QList<RemoteApprovalRecord>& records);
// The status line of a remote record, with "notification not delivered" when it was not.
QString remoteStatusText(const AppLocalizations& l10n, const RemoteApprovalRecord& record);
RemoteTone remoteTone(const RemoteApprovalRecord& record, const QDateTime& now);
// "M/D HH:MM" in local time.
QString remoteRecordTime(const QDateTime& at);

// What the page derives from the vault, the log and the history on every change.
struct AiCenterFacts {
    QList<VaultItem> shared;  // open to AI, newest update first
    int readsIn7Days = 0;
    QList<RemoteApprovalRecord> remote;
};
AiCenterFacts aiCenterFacts(const VaultService& service, const QList<VaultItem>& items,
                            const QList<AiAccessEntry>& log,
                            const QList<RemoteApprovalRecord>& history, const QDateTime& now);

// Asks, then takes AI access away from every given item; says how many were revoked (and how
// many the store refused).
QCoro::Task<void> revokeAllAiAccess(QWidget* context, state::ProviderContainer& ref,
                                    QList<VaultItem> items);

class AiCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit AiCenterPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    AiTab tab() const { return _tab; }
    void selectTab(AiTab tab);
    const AiCenterFacts& facts() const { return _facts; }
    // Pushes the access log (of `item`, or of every item) or the remote log on top; the back
    // control of the pushed page takes it off again.
    void openAccessLog(std::optional<VaultItem> item);
    void openRemoteLog();
    void popPage();
    int pageDepth() const;

    FeatureTourScope* tour() const { return _tour; }

private:
    void _rebuild();
    QList<TourStep> _tourSteps() const;
    QWidget* _grantedTab(QWidget* parent);
    QWidget* _readsTab(QWidget* parent);
    QWidget* _remoteTab(QWidget* parent);

    state::ProviderContainer& _ref;
    AiTab _tab = AiTab::granted;
    AiCenterFacts _facts;
    QStackedLayout* _stack;
    QWidget* _main;
    QWidget* _body = nullptr;
    FeatureTourScope* _tour = nullptr;
    QVBoxLayout* _bodyHolder;
};

}  // namespace tessaro::ui
