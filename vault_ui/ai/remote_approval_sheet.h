#pragma once

// The phone side of remote approval: the sheet in which the user reads who asks for what while
// the computer is locked and answers (hand over this one item, allow just this once, allow the
// verified client for some minutes, or deny), and the sheet that sums up a finished grant. The
// texts that name the requester and describe the request serve the AI center's rows too.
//
//   co_await showRemoteApprovalSheet(context, ref, request);
//   co_await showRemoteSummarySheet(context, summary);

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/remote_approval.h"
#include "app_core/state/state.h"

class VeltoButton;

namespace tessaro::ui {

class AppLocalizations;

// "Unrecognized program", or the client's name with its detail after " · ".
QString remoteWho(const AppLocalizations& l10n, const RemoteApprovalRequest& request);
// What the request wants, in the user's words; `itemTitle` names the item a read hands over.
QString remoteWhat(const AppLocalizations& l10n, const RemoteApprovalRequest& request,
                   std::optional<QString> itemTitle = std::nullopt);
// Why a grant ended, by its end code.
QString remoteSummaryReason(const AppLocalizations& l10n, const QString& endCode);
// The grant length the user chose: the preference, 10 when unset, within 1 to 30 minutes.
int remoteGrantMinutes(state::ProviderContainer& ref);

struct RemoteButton {
    bool shown = false;
    bool enabled = false;
    bool operator==(const RemoteButton&) const = default;
};
// Which answers the sheet offers, and which of them can be pressed now.
struct RemoteSheetButtons {
    RemoteButton itemOnly;  // "Allow this item only"
    RemoteButton once;      // "Allow just this once"
    RemoteButton timed;     // "Allow <client> for N min"
    RemoteButton deny;
    bool operator==(const RemoteSheetButtons&) const = default;
};
RemoteSheetButtons remoteSheetButtons(const RemoteApprovalRequest& request, bool hasPreview,
                                      bool previewFailed, bool busy, const QDateTime& now);

// The approval sheet's content; the sheet closes itself after an answer that settled the
// request.
class RemoteApprovalSheet : public QWidget {
    Q_OBJECT
public:
    RemoteApprovalSheet(state::ProviderContainer& ref, RemoteApprovalRequest request,
                        QWidget* toastContext, QWidget* parent = nullptr);

    const RemoteApprovalRequest& request() const { return _request; }
    const std::optional<RemoteApprovalPreview>& preview() const { return _preview; }
    bool previewFailed() const { return _loadFailed; }
    bool busy() const { return _busy; }
    RemoteSheetButtons buttons() const;

    QCoro::Task<void> answerItem();
    QCoro::Task<void> allowOnce();
    QCoro::Task<void> allowFor();
    QCoro::Task<void> deny();
    // Asks for the preview of a "get" request (the sheet does it when it starts).
    QCoro::Task<void> loadPreview();

signals:
    // The request was settled by this sheet (or elsewhere: 409/410); the sheet should close.
    void closeRequested();

private:
    enum class Answer { item, once, timed, deny };
    QCoro::Task<void> _run(Answer answer, QString success);
    void _clearIncoming();
    void _rebuild();

    state::ProviderContainer& _ref;
    RemoteApprovalRequest _request;
    QPointer<QWidget> _toastContext;
    std::optional<RemoteApprovalPreview> _preview;
    bool _loadFailed = false;
    bool _busy = false;
    QWidget* _content = nullptr;
};

QCoro::Task<void> showRemoteApprovalSheet(QWidget* context, state::ProviderContainer& ref,
                                          RemoteApprovalRequest request);
QCoro::Task<void> showRemoteSummarySheet(QWidget* context, RemoteApprovalSummary summary);

}  // namespace tessaro::ui
