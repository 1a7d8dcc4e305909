#pragma once

// The actions on one item that several views share: copying its username or password (always
// from its loaded detail), its quick-action menu, moving it to another vault and choosing what
// AI clients may do with it, and the More menu's steps the desktop panel and the phone view
// take alike.

#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_core/models/ai_access.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "design_system/controls/toast_manager.h"

namespace tessaro::ui {

class AppLocalizations;

QString aiAccessLabel(const AppLocalizations& l10n, AiAccess level);

// Copies the detail's password (or username) through the sensitive copy, or says it has none.
QCoro::Task<void> copyItemField(QWidget* context, state::ProviderContainer& ref, VaultItem item,
                                bool password);
// Copy username, copy password, favourite, edit; anchored at `anchor`.
QCoro::Task<void> showItemQuickActions(QWidget* anchor, state::ProviderContainer& ref,
                                       VaultItem item, std::function<void()> onEdit);
QCoro::Task<void> moveItemToVault(QWidget* anchor, state::ProviderContainer& ref, VaultItem item);
QCoro::Task<void> pickAiAccess(QWidget* anchor, state::ProviderContainer& ref, VaultItem item);
// Creates a copy of the whole record titled "… (copy)" and says so (or why not) on `context`.
QCoro::Task<void> duplicateItem(QWidget* context, state::ProviderContainer& ref, VaultItem item);
// Flips whether the Security Check ignores the item and says which on `context`.
void toggleWatchtowerIgnored(QWidget* context, state::ProviderContainer& ref,
                             const VaultItem& item);
// Asks on `context` before the item goes to the trash; true when the user agreed and `context`
// is still there.
QCoro::Task<bool> confirmMoveToTrash(QWidget* context, VaultItem item);
// Asks on `context` before the item is deleted for good, then for the user's own confirmation;
// true when both agreed. A cancelled confirmation is toasted with `cancelledToast` while
// `context` is still there.
QCoro::Task<bool> confirmPermanentDelete(QWidget* context, state::ProviderContainer& ref,
                                         VaultItem item, ToastOptions cancelledToast);

}  // namespace tessaro::ui
