#pragma once

// The actions on one item that several views share: copying its username or password (always
// from its loaded detail), its quick-action menu, moving it to another vault and choosing what
// AI clients may do with it.

#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_core/models/ai_access.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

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

}  // namespace tessaro::ui
