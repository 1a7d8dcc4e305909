/*
 * Puts a secret on the clipboard with an expiry and confirms it with a toast. When an item id is
 * given, the vault and the usage statistics record the use first, and the copy follows. The
 * toast's action starts a second coroutine that clears the clipboard early. Both coroutines check
 * the widget again after waiting, since it may have been destroyed meanwhile.
 */
#include "vault_ui/utils/sensitive_copy.h"

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// Without a chosen clearing time the copy still expires, after a day.
constexpr int kFallbackSeconds = 86'400;

QCoro::Task<void> clearNow(QPointer<QWidget> view,
                           std::shared_ptr<ClipboardSecurityService> clipboard) {
    const bool cleared = co_await clipboard->clearIfStillOwned();
    // False means nothing was cleared by this call, so no toast may claim it.
    if (!cleared || !view)
        co_return;
    ToastManager::show(view, AppLocalizations::of(view).pick(QStringLiteral("Clipboard cleared"),
                                                             QStringLiteral("剪贴板已清除")));
}

}  // namespace

QCoro::Task<void> copySensitiveWithToast(QWidget* context, state::ProviderContainer& ref,
                                         QString label, QString value,
                                         std::optional<QString> itemId) {
    const QPointer<QWidget> view(context);
    auto clipboard = ref.notifier(clipboardSecurityServiceProvider);
    // Read before the awaits, so a setting changed while the use is being recorded does not affect
    // this copy.
    const int setting = ref.read(clipboardClearSecondsProvider);
    if (itemId) {
        auto vault = ref.notifier(vaultServiceProvider);
        co_await vault->recordUse(*itemId);
        auto usage = ref.read(usageStatsServiceProvider);
        co_await usage->recordUse(*itemId);
    }
    // A setting of 0 or below gives 86,400 seconds; a setting of 30 stays 30. `setting` is kept
    // beside it because the toast depends on whether a time was chosen.
    const int seconds = setting < 1 ? kFallbackSeconds : setting;
    co_await clipboard->copySensitive(value, seconds);
    if (!view)
        co_return;

    const AppLocalizations& l10n = AppLocalizations::of(view);
    if (setting <= 0) {
        ToastManager::show(
            view, l10n.pick(QStringLiteral("Copied ") + label, QStringLiteral("已复制") + label));
        co_return;
    }
    ToastOptions options;
    options.durationMs = 4000;
    options.actionLabel = l10n.pick(QStringLiteral("Clear now"), QStringLiteral("立即清除"));
    // The captures are copies because the click can come after this coroutine has ended. The
    // returned task is dropped, but a QCoro task starts at once and runs on without its handle.
    options.onAction = [view, clipboard] { clearNow(view, clipboard); };
    const QString n = QString::number(seconds);
    ToastManager::show(view,
                       l10n.pick(QStringLiteral("Copied ") + label +
                                     QStringLiteral(" · clears in ") + n + QStringLiteral("s"),
                                 QStringLiteral("已复制") + label + QStringLiteral(" · ") + n +
                                     QStringLiteral(" 秒后自动清除")),
                       options);
}

}  // namespace tessaro::ui
