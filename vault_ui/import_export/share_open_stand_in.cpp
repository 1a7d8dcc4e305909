/*
 * Shows an info toast in place of a dialog; the container goes unread.
 */
#include "vault_ui/import_export/share_open_stand_in.h"

#include "design_system/controls/toast_manager.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

QCoro::Task<void> showShareOpenDialog(QWidget* context, state::ProviderContainer&) {
    ToastManager::show(context,
                       AppLocalizations::of(context).pick(
                           "Opening shared items is not available in this version yet",
                           "这个版本还不能打开共享条目"),
                       {.icon = VeltoIcons::info, .tone = ToastTone::info});
    // Nothing is awaited, but this keyword makes the function a coroutine returning a Task.
    co_return;
}

}  // namespace tessaro::ui
