#pragma once

// The AI access log as a dialog: every read of an item by an AI or command-line client, newest
// first, each with the item, what was read, the client and when. The dialog follows the item
// list and the log while it is open.
//
//   co_await showAiAccessLogDialog(context, ref);

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/ai_access.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class VeltoOverlay;

namespace tessaro::ui {

class AppLocalizations;

// What an entry read: "Password", "Whole item", "Project variables" or the field's own name,
// followed by " · " and the detail when there is one.
QString aiAccessWhat(const AppLocalizations& l10n, const AiAccessEntry& entry);
// The client's display name, or "AI client" when it has none we know.
QString aiAccessClientLabel(const AppLocalizations& l10n, const AiAccessEntry& entry);
// "Dec 16 14:05" / "12月16日 14:05".
QString aiAccessAbsoluteTime(const AppLocalizations& l10n, const QDateTime& at);
// "just now", "5 min ago", "3 h ago", "2 d ago" (whole units, truncated).
QString aiAccessRelativeTime(const AppLocalizations& l10n, const QDateTime& at,
                             const QDateTime& now);

// The log's rows in one surface block: with `showItem`, each row names its item (or "Deleted
// item") with the item's icon; the time is absolute or relative to `now`.
QWidget* buildAiAccessList(state::ProviderContainer& ref, const AppLocalizations& l10n,
                           const QList<AiAccessEntry>& entries, const QList<VaultItem>& items,
                           bool showItem, bool absoluteTime, const QDateTime& now);

// Opens the dialog without waiting (tests and pictures use the overlay).
VeltoOverlay* openAiAccessLogDialog(QWidget* context, state::ProviderContainer& ref);
// Opens it and completes when it is closed.
QCoro::Task<void> showAiAccessLogDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
