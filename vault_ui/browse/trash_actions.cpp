/*
 * Carries out the actions on trashed and archived items and builds the warning texts shown before
 * a permanent delete. Restoring and unarchiving run straight through: one call on the vault
 * service, then a toast. The two permanent deletes are coroutines that pass a danger dialog and
 * then the owner check, and reach the service only when both say yes. The screen can vanish during
 * either wait, so each tracks it with a QPointer and stops without a toast once it is gone.
 */
#include "vault_ui/browse/trash_actions.h"

#include <QPointer>

#include "app_core/services/providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/biometric_guard.h"

namespace tessaro::ui {

namespace {

// Deleting for good asks the owner first (Touch ID, or the master password without it); a
// refusal changes nothing and says so.
QCoro::Task<bool> ownerAllows(QWidget* context, state::ProviderContainer& ref,
                              const QString& reason) {
    QPointer<QWidget> guard(context);
    auto asked = requireBiometricConfirm(context, ref, reason);
    const bool allowed = co_await asked;
    // Tested before the answer is used, because the toast below needs a live widget. A vanished
    // screen therefore counts as a refusal, even if the owner had just agreed.
    if (!guard)
        co_return false;
    if (!allowed) {
        const AppLocalizations& l10n = AppLocalizations::of(context);
        ToastManager::show(context,
                           l10n.pick("Authentication cancelled — action not performed",
                                     "已取消身份验证 — 操作未执行"),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
    }
    co_return allowed;
}

}  // namespace

QString deleteForGoodMessage(const AppLocalizations& l10n, const QString& title) {
    // The title is concatenated rather than put in with arg(), so a title that itself contains
    // "%1" appears as typed.
    return l10n.isChinese()
               ? QStringLiteral("「") + title + QStringLiteral("」将被永久删除,无法恢复。")
               : QLatin1Char('"') + title +
                     QStringLiteral("\" will be permanently deleted and cannot be recovered.");
}

QString emptyTrashMessage(const AppLocalizations& l10n, int count) {
    return l10n.pick(
        QStringLiteral("This permanently deletes %1 item(s) in the trash. This cannot be undone.")
            .arg(count),
        QStringLiteral("将永久删除回收站里的 %1 个条目,无法恢复。").arg(count));
}

// Nothing here suspends, so `context` needs no guard between the service call and the toast.
void restoreFromTrash(QWidget* context, state::ProviderContainer& ref, const QString& id) {
    ref.notifier(vaultServiceProvider)->restore(id);
    ToastManager::show(context,
                       AppLocalizations::of(context).pick("Restored from Trash", "已从回收站还原"));
}

void unarchiveItem(QWidget* context, state::ProviderContainer& ref, const QString& id) {
    ref.notifier(vaultServiceProvider)->setArchived(id, false);
    ToastManager::show(context, AppLocalizations::of(context).pick("Unarchived", "已取消归档"));
}

// `item` is taken by value: the coroutine frame keeps its own copy, so the id and title stay valid
// through both waits whatever the caller does with its own.
QCoro::Task<void> deleteItemForGood(QWidget* context, state::ProviderContainer& ref,
                                    VaultItem item) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const QString label = l10n.pick("Delete permanently", "永久删除");
    auto confirm = ConfirmDialog::show(
        context, label, deleteForGoodMessage(l10n, item.title),
        l10n.pick("Delete permanently?", "永久删除?"),
        {.dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger});
    const std::optional<bool> yes = co_await confirm;
    // An empty optional also differs from true, so a dialog that ends without an answer counts as
    // a no.
    if (yes != true || !guard)
        co_return;
    auto allowed = ownerAllows(context, ref, label);
    // The guard is tested again because the owner check is a second wait; the earlier test says
    // nothing about the screen now.
    if (!co_await allowed || !guard)
        co_return;
    ref.notifier(vaultServiceProvider)->permanentlyDelete(item.id);
    ToastManager::show(context, l10n.pick("Permanently deleted", "已永久删除"),
                       {.icon = VeltoIcons::trash, .tone = ToastTone::danger});
}

QCoro::Task<void> emptyTrash(QWidget* context, state::ProviderContainer& ref, QStringList ids) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Counted once from the coroutine's own copy of the list, so the dialog and the final toast
    // name the same number.
    const int n = int(ids.size());
    // With nothing to delete, neither the dialog nor the owner check appears.
    if (n == 0)
        co_return;
    const QString title = l10n.pick("Empty trash?", "清空回收站?");
    auto confirm = ConfirmDialog::show(
        context, l10n.pick("Empty", "清空"), emptyTrashMessage(l10n, n), title,
        {.dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger});
    const std::optional<bool> yes = co_await confirm;
    if (yes != true || !guard)
        co_return;
    auto allowed = ownerAllows(context, ref, title);
    if (!co_await allowed || !guard)
        co_return;
    // Reached after a single owner check, which covers the whole list: five ids mean one prompt
    // and five delete calls.
    auto service = ref.notifier(vaultServiceProvider);
    for (const QString& id : ids)
        service->permanentlyDelete(id);
    ToastManager::show(context,
                       l10n.pick(QStringLiteral("Permanently deleted %1 item(s)").arg(n),
                                 QStringLiteral("已永久删除 %1 个条目").arg(n)),
                       {.icon = VeltoIcons::trash, .tone = ToastTone::danger});
}

}  // namespace tessaro::ui
