/*
 * Runs one user action on one vault item: the coroutines ask through a menu or dialog, call the
 * notifier of vaultServiceProvider, then report with a toast. The widget passed in may be
 * destroyed while a coroutine is suspended, so those that touch it after an await hold it in a
 * QPointer and look again on resuming. Copying a field and duplicating both start from
 * wholeRecord, while the quick-action menu hands its copy entries on to copyItemField. The two
 * delete confirmations share confirmDangerous and only return an answer; the deletion itself is
 * left to the caller.
 */
#include "vault_ui/items/item_actions.h"

#include <QDateTime>
#include <QPointer>

#include "app_core/services/providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_menu.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

// Has no default branch, so a compiler with switch warnings on can point here when AiAccess gains
// a value.
QString aiAccessLabel(const AppLocalizations& l10n, AiAccess level) {
    switch (level) {
        case AiAccess::none:
            return l10n.pick(QStringLiteral("No access"), QStringLiteral("无权限"));
        case AiAccess::use:
            return l10n.pick(QStringLiteral("Use, hidden"), QStringLiteral("可用不可见"));
        case AiAccess::read:
            return l10n.pick(QStringLiteral("Use & view"), QStringLiteral("可用可见"));
    }
    // Reached only for a number outside the three levels, for instance from a cast; the label is
    // then a null QString.
    return {};
}

namespace {

// The whole record of `itemId` (the list's entry has no secrets), or nothing when the core could
// not answer it; the callers say so in their own words.
QCoro::Task<std::optional<VaultItem>> wholeRecord(state::ProviderContainer& ref, QString itemId) {
    // The container is used only before the first suspension here, but the callers go on using it
    // after theirs, so it has to outlive them.
    auto service = ref.notifier(vaultServiceProvider);
    try {
        auto fetch = service->fetchDetail(itemId);
        std::optional<VaultItem> detail = co_await fetch;
        co_return detail;
    } catch (...) {
    }
    // Reached after an exception. A thrown error and an empty answer from fetchDetail thus look
    // the same to the callers, and neither needs a try block around this call.
    co_return std::nullopt;
}

}  // namespace

// The item is taken by value because the coroutine frame then owns its copy; a reference could
// dangle once the caller moves on during the load.
QCoro::Task<void> copyItemField(QWidget* context, state::ProviderContainer& ref, VaultItem item,
                                bool password) {
    QPointer<QWidget> guard(context);
    auto fetch = wholeRecord(ref, item.id);
    const std::optional<VaultItem> detail = co_await fetch;
    // With the widget gone there is nowhere to show a toast, so the action ends before anything is
    // copied.
    if (!guard)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    const std::optional<QString> value =
        detail ? (password ? detail->password : detail->username) : std::nullopt;
    // An unset field and an empty string are treated alike: both skip the copy and fall through to
    // the warning toast.
    if (value && !value->isEmpty()) {
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        const QString what = password
                                 ? l10n.pick(QStringLiteral("Password"), QStringLiteral("密码"))
                                 : l10n.pick(QStringLiteral("Username"), QStringLiteral("用户名"));
        const std::optional<QString> itemId = item.id;
        co_await copySensitiveWithToast(guard, ref, what, *value, itemId);
        co_return;
    }
    ToastManager::show(guard,
                       password ? l10n.pick(QStringLiteral("This item has no password"),
                                            QStringLiteral("该条目没有密码"))
                                : l10n.pick(QStringLiteral("This item has no username"),
                                            QStringLiteral("该条目没有用户名")),
                       {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
}

QCoro::Task<void> showItemQuickActions(QWidget* anchor, state::ProviderContainer& ref,
                                       VaultItem item, std::function<void()> onEdit) {
    // Needed for the check after the menu closes, since the view that opened it can vanish while
    // it is up.
    QPointer<QWidget> guard(anchor);
    const AppLocalizations& l10n = AppLocalizations::of(anchor);
    // The first string of each entry is the value the menu returns. It is compared literally
    // further down, so an id changed in one place only would make that row do nothing.
    QList<AdaptiveMenuItem<QString>> entries = {
        {QStringLiteral("copyUser"),
         l10n.pick(QStringLiteral("Copy username"), QStringLiteral("复制用户名")),
         VeltoIcons::copy},
        {QStringLiteral("copyPass"),
         l10n.pick(QStringLiteral("Copy password"), QStringLiteral("复制密码")),
         VeltoIcons::password},
        {QStringLiteral("fav"),
         item.favorite
             ? l10n.pick(QStringLiteral("Remove from favorites"), QStringLiteral("取消收藏"))
             : l10n.pick(QStringLiteral("Add to favorites"), QStringLiteral("收藏")),
         VeltoIcons::favorite},
        {QStringLiteral("edit"), l10n.pick(QStringLiteral("Edit"), QStringLiteral("编辑")),
         VeltoIcons::edit},
    };
    auto pending =
        showAdaptiveMenu<QString>(anchor, entries, anchor, 180, std::nullopt, item.title);
    const std::optional<QString> chosen = co_await pending;
    // Order matters: the optional is tested here before anything below dereferences it.
    if (!chosen || !guard)
        co_return;
    // Both copy rows share one branch, and the second comparison supplies the flag: "copyPass"
    // passes true, "copyUser" passes false.
    if (*chosen == QLatin1String("copyUser") || *chosen == QLatin1String("copyPass")) {
        auto copy = copyItemField(guard, ref, item, *chosen == QLatin1String("copyPass"));
        co_await copy;
    } else if (*chosen == QLatin1String("fav"))
        ref.notifier(vaultServiceProvider)->toggleFavorite(item.id);
    else if (*chosen == QLatin1String("edit") && onEdit)
        onEdit();
}

QCoro::Task<void> moveItemToVault(QWidget* anchor, state::ProviderContainer& ref, VaultItem item) {
    QPointer<QWidget> guard(anchor);
    // Declared outside the try block because the menu is built from both values after it.
    QList<VaultListEntry> vaults;
    QString source;
    try {
        // Named, and not awaited inside a condition: g++ 12 can destroy a temporary of an
        // awaiting expression twice.
        auto list = ref.future(vaultListProvider);
        vaults = co_await list;
        if (!guard)
            co_return;
        // An item that names its own vault is trusted over the current one, which is loaded only
        // as a fallback.
        if (item.vaultId) {
            source = *item.vaultId;
        } else {
            auto current = ref.future(currentVaultIdProvider);
            source = co_await current;
        }
    } catch (...) {
        // Failing to load the vaults or the current id ends the action before any menu opens.
        co_return;
    }
    // Repeats the earlier check because the fallback above may have suspended once more.
    if (!guard)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    QList<AdaptiveMenuItem<QString>> entries;
    // Maps id to display name: the menu answers with an id, while the closing toast needs the
    // name.
    QHash<QString, QString> names;
    // Leaves out the vault the item is already in. With vaults A, B and C and an item in B, the
    // menu offers A and C.
    for (const auto& v : vaults) {
        if (v.id == source)
            continue;
        names.insert(v.id, vaultNameLabel(l10n, v.name));
        entries.append({v.id, names.value(v.id), VeltoIcons::shield});
    }
    // Happens when the source is the only vault; no empty menu is opened.
    if (entries.isEmpty())
        co_return;
    // A popup at the control in the wider layouts, a sheet of rows on a phone.
    auto pending = showAdaptiveMenu<QString>(
        guard, entries, guard, 220, std::nullopt,
        l10n.pick(QStringLiteral("Move to vault…"), QStringLiteral("移动到保险库…")));
    const std::optional<QString> target = co_await pending;
    if (!target || !guard)
        co_return;
    try {
        auto service = ref.notifier(vaultServiceProvider);
        auto move = service->moveItem(item.id, *target);
        co_await move;
        // Clears the selection only once the move has completed, so a failed move leaves the item
        // selected. It comes before the widget check because this state lives in the container and
        // must change even if the anchor is gone.
        ref.set(selectedItemIdProvider, std::optional<QString>());
        if (guard)
            ToastManager::show(guard, l10n.pick(QStringLiteral("Moved to \"%1\""),
                                                QStringLiteral("已移动到「%1」"))
                                          .arg(names.value(*target)));
    } catch (...) {
        // std::current_exception is meaningful only while the exception is being handled, so the
        // message has to be built inside this handler.
        if (guard)
            ToastManager::show(guard,
                               friendlyError(std::current_exception(),
                                             {.context = l10n.pick(QStringLiteral("Move item"),
                                                                   QStringLiteral("移动条目")),
                                              .ctx = guard}),
                               {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
    }
}

QCoro::Task<void> pickAiAccess(QWidget* anchor, state::ProviderContainer& ref, VaultItem item) {
    QPointer<QWidget> guard(anchor);
    const AppLocalizations& l10n = AppLocalizations::of(anchor);
    // Kept for two uses: it is handed to the menu as the present value, and compared with the
    // answer afterwards.
    const AiAccess current = item.aiAccess();
    // The levels travel through the menu as ints and are cast back below. These texts are separate
    // from aiAccessLabel, so a change of wording there does not reach this menu.
    QList<AdaptiveMenuItem<int>> entries = {
        {int(AiAccess::none), l10n.pick(QStringLiteral("No access"), QStringLiteral("无权限")),
         VeltoIcons::eyeOff},
        {int(AiAccess::use),
         l10n.pick(QStringLiteral("Use, hidden · AI can't see the secret"),
                   QStringLiteral("可用不可见 · AI 看不到密码")),
         VeltoIcons::shield},
        {int(AiAccess::read),
         l10n.pick(QStringLiteral("Use & view · AI sees the secret"),
                   QStringLiteral("可用可见 · AI 能看到密码")),
         VeltoIcons::eye},
    };
    auto pending = showAdaptiveMenu<int>(anchor, entries, anchor, 220, int(current),
                                         l10n.pick(QStringLiteral("What your AI assistant can "
                                                                  "do with this"),
                                                   QStringLiteral("AI 助手能怎么用这条")));
    const std::optional<int> chosen = co_await pending;
    // Picking the level already in force counts as no change: nothing is written and no toast
    // appears.
    if (!chosen || !guard || AiAccess(*chosen) == current)
        co_return;
    const AiAccess level = AiAccess(*chosen);
    ref.notifier(vaultServiceProvider)->setAiAccess(item.id, level);
    // Read and use are tested by name; whatever remains gets the no-access text, so a fourth level
    // would need its own branch here.
    const QString text =
        level == AiAccess::read ? l10n.pick(QStringLiteral("Use & view: AI can see this secret"),
                                            QStringLiteral("可用可见:AI 能看到这条的密码"))
        : level == AiAccess::use
            ? l10n.pick(QStringLiteral("Use, hidden: AI can use it but can't see the secret"),
                        QStringLiteral("可用不可见:AI 能跑命令、代填登录,看不到密码"))
            : l10n.pick(QStringLiteral("No access: AI can't see this item"),
                        QStringLiteral("无权限:AI 看不到这条"));
    ToastManager::show(guard, text);
}

QCoro::Task<void> duplicateItem(QWidget* context, state::ProviderContainer& ref, VaultItem item) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Built from the whole record, so the copy keeps its secrets.
    auto fetch = wholeRecord(ref, item.id);
    const std::optional<VaultItem> detail = co_await fetch;
    if (!guard)
        co_return;
    // Stops before create is called, so a failed read never produces a copy lacking its secrets.
    if (!detail) {
        ToastManager::show(guard,
                           l10n.pick(QStringLiteral("Could not read the item to copy it"),
                                     QStringLiteral("无法读取条目,未复制")),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    // Fields not listed keep the loaded values. The two cleared dates mean that duplicating an
    // archived or trashed item gives a copy that is neither. "Mail" becomes "Mail (copy)", and
    // duplicating that gives "Mail (copy) (copy)".
    VaultItem copy = detail->copyWith(
        {.title = detail->title + l10n.pick(QStringLiteral(" (copy)"), QStringLiteral("(副本)")),
         .updatedAt = QDateTime::currentDateTime(),
         .archivedAt = kClear,
         .deletedAt = kClear});
    // A provisional id of its own until the core answers with the real one.
    copy.id = QStringLiteral("draft-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The id must be replaced before this call, as the copy still carried the original's id until
    // then.
    ref.notifier(vaultServiceProvider)->create(copy);
    ToastManager::show(guard, l10n.pick(QStringLiteral("Copied"), QStringLiteral("已复制")));
}

// A plain function with no suspension, which is why it can take the item by reference and use the
// widget without a QPointer.
void toggleWatchtowerIgnored(QWidget* context, state::ProviderContainer& ref,
                             const VaultItem& item) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The new state is derived from the item passed in, not from a fresh read, so the caller
    // should hand over an up-to-date one. A flag of true gives false and the "Included" toast.
    const bool ignored = !item.watchtowerIgnored;
    ref.notifier(vaultServiceProvider)->setWatchtowerIgnored(item.id, ignored);
    ToastManager::show(context, ignored
                                    ? l10n.pick(QStringLiteral("Ignored in Security Check"),
                                                QStringLiteral("已从安全监测忽略"))
                                    : l10n.pick(QStringLiteral("Included in Security Check again"),
                                                QStringLiteral("已重新纳入安全监测")));
}

namespace {

// The danger-toned question both deletions ask; true when the user agreed and `context` stayed.
QCoro::Task<bool> confirmDangerous(QWidget* context, QString title, QString message) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The title is passed again after the message, so a caller's wording, such as "Move to Trash",
    // has to suit both places.
    auto confirm = ConfirmDialog::show(
        context, title, message, title,
        {.cancelLabel = l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消")),
         .dangerConfirm = true,
         .icon = VeltoIcons::trash,
         .tone = HintToneSeed::danger});
    const std::optional<bool> yes = co_await confirm;
    // Compares with true on purpose: testing the optional alone would accept a stored false. No
    // answer, a false answer and a vanished widget all give false.
    co_return guard&& yes == true;
}

}  // namespace

QCoro::Task<bool> confirmMoveToTrash(QWidget* context, VaultItem item) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The title is inserted by a single arg call, whose inserted text is not scanned again, so an
    // item title that itself contains "%1" appears unchanged.
    auto confirm = confirmDangerous(
        context, l10n.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站")),
        l10n.pick(QStringLiteral("\"%1\" will be moved to Trash. You can restore it under "
                                 "Settings → Trash (auto-deleted after 30 days). Continue?"),
                  QStringLiteral(
                      "「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?"))
            .arg(item.title));
    const bool yes = co_await confirm;
    co_return yes;
}

// Two gates in a fixed order: the dialog first, then the biometric check, so the user is not asked
// to authenticate for something they then decline.
QCoro::Task<bool> confirmPermanentDelete(QWidget* context, state::ProviderContainer& ref,
                                         VaultItem item, ToastOptions cancelledToast) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const QString title =
        l10n.pick(QStringLiteral("Delete permanently"), QStringLiteral("永久删除"));
    auto confirm = confirmDangerous(
        context, title,
        l10n.pick(QStringLiteral(
                      "“%1” will be permanently deleted and cannot be recovered. Continue?"),
                  QStringLiteral("「%1」将被永久删除,无法恢复。继续吗?"))
            .arg(item.title));
    const bool yes = co_await confirm;
    // Declining the dialog ends here without a toast. A true answer also means the widget still
    // existed, which is what lets the raw pointer be used in the next call.
    if (!yes)
        co_return false;
    auto check = requireBiometricConfirm(context, ref, title);
    const bool allowed = co_await check;
    if (!allowed && guard)
        ToastManager::show(
            guard,
            l10n.pick(QStringLiteral("Authentication cancelled — action not performed"),
                      QStringLiteral("已取消身份验证 — 操作未执行")),
            std::move(cancelledToast));
    // Returned whether or not the widget survived the check, unlike the result of
    // confirmMoveToTrash. A caller that touches the widget after a true answer has to test its own
    // pointer first.
    co_return allowed;
}

}  // namespace tessaro::ui
