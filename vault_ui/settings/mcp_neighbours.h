#pragma once

// What the AI assistants page takes from the AI access screens: revoking AI access on every
// shared item, the phone approvals this computer sent (without the records folded into a later
// grant) and their log dialog.
//
//   co_await revokeAllAiAccess(context, ref, items);
//   QList<RemoteApprovalRecord> shown = visibleRemoteRecords(history);

#include <QList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/remote_approval.h"
#include "app_core/models/vault_item.h"
#include "app_core/services/providers.h"
#include "app_core/state/state.h"

class VeltoOverlay;

namespace tessaro::ui {

// Asks first ("Revoke AI access to all items?"); then no AI access on each item and a toast
// with the count. Nothing for an empty list.
QCoro::Task<void> revokeAllAiAccess(QWidget* context, state::ProviderContainer& ref,
                                    QList<VaultItem> items);

QList<RemoteApprovalRecord> visibleRemoteRecords(
    const std::optional<QList<RemoteApprovalRecord>>& records);

inline const state::FutureProvider<QList<RemoteApprovalRecord>> remoteApprovalHistoryProvider{
    "remoteApprovalHistoryProvider",
    [](state::Ref ref) -> QCoro::Task<QList<RemoteApprovalRecord>> {
        auto service = ref.read(remoteApprovalServiceProvider);
        co_return co_await service->history();
    },
    state::Lifetime::autoDispose};

VeltoOverlay* openRemoteApprovalLogDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
