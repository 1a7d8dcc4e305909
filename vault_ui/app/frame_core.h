#pragma once

// The core operations the window's coordinator calls itself (everything else goes through the
// services): the socket server's confirmation queue and lock state, the AI inbox, and the
// maintenance after an unlock. The App library binds the bridge's calls (apps/tessaro).

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

// A command-line request waiting for the user: "read", "create", "edit", "delete" or another
// write, and the core's description of it.
struct CliConfirmRequest {
    quint64 id = 0;
    QString op;
    QString detail;
    bool operator==(const CliConfirmRequest&) const = default;
};

// An AI write that waited while the vault was locked and was applied at the unlock.
struct AiInboxEntry {
    qint64 at = 0;  // epoch ms
    QString title;
    bool saved = false;
    QString detail;
    bool operator==(const AiInboxEntry&) const = default;
};

class FrameCore {
public:
    virtual ~FrameCore() = default;
    virtual QCoro::Task<void> pushLockState(bool unlocked) = 0;
    // True once after the vault was changed through the socket.
    virtual QCoro::Task<bool> takeExternalMutation() = 0;
    virtual QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm() = 0;
    virtual QCoro::Task<void> resolveCliConfirm(quint64 id, bool allowed) = 0;
    virtual QCoro::Task<QList<AiInboxEntry>> takeAiInboxReport() = 0;
    // Each answers how many items it changed.
    virtual QCoro::Task<quint32> purgeExpiredTrash(quint32 days) = 0;
    virtual QCoro::Task<quint32> backfillItemHosts() = 0;
    virtual QCoro::Task<quint32> migrateAiReadableTags() = 0;
    virtual QCoro::Task<quint32> backfillItemCreatedAt() = 0;
    virtual QCoro::Task<void> warmPasswordScorer() = 0;
};

extern const state::Provider<std::shared_ptr<FrameCore>> frameCoreProvider;

}  // namespace tessaro
