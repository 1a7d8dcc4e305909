#include "vault_ui/items/item_actions.h"

#include <QPointer>

#include "app_core/services/providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_menu.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

QString aiAccessLabel(const AppLocalizations& l10n, AiAccess level) {
    switch (level) {
        case AiAccess::none:
            return l10n.pick(QStringLiteral("No access"), QStringLiteral("无权限"));
        case AiAccess::use:
            return l10n.pick(QStringLiteral("Use, hidden"), QStringLiteral("可用不可见"));
        case AiAccess::read:
            return l10n.pick(QStringLiteral("Use & view"), QStringLiteral("可用可见"));
    }
    return {};
}

QCoro::Task<void> copyItemField(QWidget* context, state::ProviderContainer& ref, VaultItem item,
                                bool password) {
    QPointer<QWidget> guard(context);
    auto service = ref.notifier(vaultServiceProvider);
    std::optional<VaultItem> detail;
    try {
        auto fetch = service->fetchDetail(item.id);
        detail = co_await fetch;
    } catch (...) {
    }
    if (!guard)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    const std::optional<QString> value =
        detail ? (password ? detail->password : detail->username) : std::nullopt;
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
    QPointer<QWidget> guard(anchor);
    const AppLocalizations& l10n = AppLocalizations::of(anchor);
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
    if (!chosen || !guard)
        co_return;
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
    QList<VaultListEntry> vaults;
    QString source;
    try {
        // Named, and not awaited inside a condition: g++ 12 can destroy a temporary of an
        // awaiting expression twice.
        auto list = ref.future(vaultListProvider);
        vaults = co_await list;
        if (!guard)
            co_return;
        if (item.vaultId) {
            source = *item.vaultId;
        } else {
            auto current = ref.future(currentVaultIdProvider);
            source = co_await current;
        }
    } catch (...) {
        co_return;
    }
    if (!guard)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    QList<AdaptiveMenuItem<QString>> entries;
    QHash<QString, QString> names;
    for (const auto& v : vaults) {
        if (v.id == source)
            continue;
        names.insert(v.id, vaultNameLabel(l10n, v.name));
        entries.append({v.id, names.value(v.id), VeltoIcons::shield});
    }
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
        ref.set(selectedItemIdProvider, std::optional<QString>());
        if (guard)
            ToastManager::show(guard, l10n.pick(QStringLiteral("Moved to \"%1\""),
                                                QStringLiteral("已移动到「%1」"))
                                          .arg(names.value(*target)));
    } catch (...) {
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
    const AiAccess current = item.aiAccess();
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
    if (!chosen || !guard || AiAccess(*chosen) == current)
        co_return;
    const AiAccess level = AiAccess(*chosen);
    ref.notifier(vaultServiceProvider)->setAiAccess(item.id, level);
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

}  // namespace tessaro::ui
