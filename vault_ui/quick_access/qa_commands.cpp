#include "vault_ui/quick_access/qa_commands.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/core_services.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro {

using qa::QaCmd;

QaCommands::QaCommands(state::ProviderContainer& ref, QWidget* view,
                       std::function<void(bool)> dismiss, std::function<Shown()> shown)
    : QObject(view),
      _ref(ref),
      _view(view),
      _dismiss(std::move(dismiss)),
      _shown(std::move(shown)) {}

const ui::AppLocalizations& QaCommands::l10n() const {
    if (const auto* l = ui::AppLocalizations::maybeOf(_view))
        return *l;
    return ui::appLocalizationsFor(AppLocale::en);
}

void QaCommands::toast(const QString& message) {
    if (_view)
        ToastManager::show(_view, message);
}

QCoro::Task<void> QaCommands::openAndFill(std::optional<VaultItem> row) {
    const std::optional<VaultItem> shown = _shown().record;
    // Nothing until the record shown is the row's.
    if (!shown || !row || shown->id != row->id)
        co_return;
    const VaultItem& record = *shown;
    const auto& l = l10n();
    if (record.urls.isEmpty()) {
        toast(l.pick(QStringLiteral("This item has no website to open"),
                     QStringLiteral("该条目没有网址,无法打开")));
        co_return;
    }
    const QString first = record.urls.first();
    // Only web addresses are opened or filled; the fill is for the page's origin.
    const std::optional<QUrl> target = ui::itemUrlTarget(first);
    if (!target) {
        toast(
            l.pick(QStringLiteral("Invalid website address: %1"), QStringLiteral("网址格式无效:%1"))
                .arg(first));
        co_return;
    }
    QPointer<QaCommands> self(this);
    try {
        auto bridge = _ref.read(autofillBridgeServiceProvider);
        const QString origin = target
                                   ->adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                              QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                   .toString();
        const std::optional<QString> anyField;
        co_await bridge->enqueueAutofill(record.id, origin, anyField);
    } catch (const std::exception& e) {
        if (self)
            self->toast(
                ui::friendlyError(e, {.context = QStringLiteral("autofill"), .ctx = self->_view}));
        co_return;
    }
    if (!self)
        co_return;
    bool opened = false;
    try {
        opened = self->_ref.read(ui::itemUrlOpenerProvider)(*target);
    } catch (const std::exception& e) {
        self->toast(
            ui::friendlyError(e, {.context = QStringLiteral("open url"), .ctx = self->_view}));
        co_return;
    }
    if (!opened) {
        self->toast(l.pick(QStringLiteral("Could not open your default browser"),
                           QStringLiteral("无法打开默认浏览器")));
        co_return;
    }
    self->_dismiss(false);
}

QCoro::Task<void> QaCommands::moveToTrash(VaultItem item) {
    QPointer<QaCommands> self(this);
    const auto& l = l10n();
    const QString confirm = l.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
    const QString message =
        l.pick(QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → "
                              "Trash (auto-deleted after 30 days). Continue?"),
               QStringLiteral(
                   "「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?"))
            .arg(item.title);
    const QString title = l.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
    const ConfirmDialogOptions options{
        .dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger};
    // What an awaited call takes is named first: g++ 12 can destroy a temporary made in the
    // awaiting expression a second time once the coroutine resumes (so throughout this file).
    QWidget* over = _view;
    const std::optional<bool> confirmed =
        co_await ConfirmDialog::show(over, confirm, message, title, options);
    if (!self || !self->_view || confirmed != true)
        co_return;
    auto vault = self->_ref.notifier(vaultServiceProvider);
    vault->deleteItem(item.id);
    QWidget* root = self->_view->window();
    self->_dismiss(true);
    ToastManager::show(root,
                       l.pick(QStringLiteral("Moved to Trash"), QStringLiteral("已移到回收站")),
                       {.actionLabel = l.pick(QStringLiteral("Undo"), QStringLiteral("撤销")),
                        .durationMs = 5000,
                        .icon = VeltoIcons::trash,
                        .onAction = [vault, id = item.id] { vault->restore(id); }});
}

QCoro::Task<std::optional<VaultItem>> QaCommands::record(VaultItem item) {
    if (std::optional<VaultItem> shown = _shown().record; shown && shown->id == item.id) {
        // A copy: a Task moves from what co_return names, and the record stays shown.
        co_return shown;
    }
    try {
        auto vault = _ref.notifier(vaultServiceProvider);
        std::optional<VaultItem> loaded = co_await vault->fetchDetail(item.id);
        co_return loaded;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> QaCommands::copyPasswordAndClose(VaultItem item) {
    QPointer<QaCommands> self(this);
    const std::optional<VaultItem> whole = co_await record(item);
    if (!self)
        co_return;
    QString password = whole ? whole->password.value_or(QString()) : QString();
    if (password.isEmpty())
        password = item.password.value_or(QString());
    // An item without a password gives what stands for its kind (a token, a card number).
    if (password.isEmpty() && whole)
        password = qaStandInValue(*whole).value_or(QString());
    if (!password.isEmpty() && self->_view) {
        try {
            const std::optional<QString> itemId = item.id;
            QWidget* view = self->_view;
            co_await ui::copySensitiveWithToast(view, self->_ref, item.title, password, itemId);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] copy failed: ") +
                               platform::errorText(e));
        }
    }
    if (self)
        self->_dismiss(false);
}

QCoro::Task<void> QaCommands::fillIntoPageAndClose(VaultItem item, QString field) {
    QPointer<QaCommands> self(this);
    const auto origin = _ref.read(qaFillOriginProvider);
    const auto host = _ref.read(qaBrowserOriginProvider);
    if (origin) {
        if (host && !host->isEmpty() && qa::sameSite(item, *host)) {
            try {
                auto bridge = _ref.read(autofillBridgeServiceProvider);
                const QString& fillOrigin = *origin;
                const std::optional<QString> fillField = field;
                co_await bridge->enqueueAutofill(item.id, fillOrigin, fillField);
            } catch (const std::exception& e) {
                platform::debugLog(QStringLiteral("[Tessaro][qa] autofill failed: ") +
                                   platform::errorText(e));
                if (self)
                    self->toast(ui::friendlyError(
                        e, {.context = QStringLiteral("autofill"), .ctx = self->_view}));
                co_return;
            }
            if (self)
                self->_dismiss(false);
            co_return;
        }
        toast(l10n().pick(
            QStringLiteral(
                "This login is for a different site, so it can't be filled here. Password copied."),
            QStringLiteral("这个账号的网址和当前网站不一致,不能直接填入,已复制密码")));
    }
    co_await copyPasswordAndClose(item);
}

QCoro::Task<void> QaCommands::copyValueAndClose(QString value, QString labelText,
                                                std::optional<QString> id) {
    QPointer<QaCommands> self(this);
    try {
        QWidget* view = _view;
        if (view)
            co_await ui::copySensitiveWithToast(view, _ref, labelText, value, id);
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro][qa] copy failed: ") + platform::errorText(e));
    }
    if (self)
        self->_dismiss(false);
}

QCoro::Task<void> QaCommands::run(QaCmd cmd, VaultItem item) {
    QPointer<QaCommands> self(this);
    const auto& l = l10n();
    switch (cmd) {
        case QaCmd::copyUser: {
            const auto whole = co_await record(item);
            if (!self)
                co_return;
            QString user = whole ? whole->username.value_or(QString()) : QString();
            if (user.isEmpty())
                user = item.username.value_or(QString());
            if (user.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no username"),
                                   QStringLiteral("该条目没有用户名")));
            } else {
                const QString what = l.pick(QStringLiteral("Username"), QStringLiteral("用户名"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(user, what, itemId);
            }
            co_return;
        }
        case QaCmd::copyPass:
            co_await copyPasswordAndClose(item);
            co_return;
        case QaCmd::copyTotp: {
            const Shown shown = _shown();
            QString code = shown.totp && shown.totp->secondsRemaining > 2 && shown.record &&
                                   shown.record->id == item.id
                               ? shown.totp->code
                               : QString();
            if (code.isEmpty()) {
                const auto whole = co_await record(item);
                if (!self)
                    co_return;
                QString secret = whole ? whole->totp.value_or(QString()) : QString();
                if (secret.isEmpty())
                    secret = item.totp.value_or(QString());
                if (!secret.isEmpty()) {
                    try {
                        auto totp = self->_ref.read(totpServiceProvider);
                        code = (co_await totp->generate(secret)).code;
                    } catch (...) {
                        if (self) {
                            if (const auto latest = self->_shown().totp)
                                code = latest->code;
                        }
                    }
                }
            }
            if (!self)
                co_return;
            if (code.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no code (TOTP)"),
                                   QStringLiteral("该条目没有验证码 (TOTP)")));
            } else {
                const QString what = l.pick(QStringLiteral("Code"), QStringLiteral("验证码"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(code, what, itemId);
            }
            co_return;
        }
        case QaCmd::copyUrl: {
            const auto whole = co_await record(item);
            if (!self)
                co_return;
            const QStringList urls = whole && !whole->urls.isEmpty() ? whole->urls : item.urls;
            if (urls.isEmpty()) {
                self->toast(l.pick(QStringLiteral("This item has no website"),
                                   QStringLiteral("该条目没有网址")));
            } else {
                const QString& url = urls.first();
                const QString what = l.pick(QStringLiteral("Website"), QStringLiteral("网址"));
                const std::optional<QString> itemId = item.id;
                co_await self->copyValueAndClose(url, what, itemId);
            }
            co_return;
        }
        case QaCmd::edit: {
            auto open = _ref.read(qaOpenMainAppProvider);
            state::ProviderContainer& ref = _ref;
            _dismiss(false);
            if (open) {
                const std::optional<QString> itemId = item.id;
                co_await (*open)(itemId);
            } else {
                ref.set(selectedItemIdProvider, std::optional<QString>(item.id));
                ref.set(editingItemIdProvider, std::optional<QString>(item.id));
            }
            co_return;
        }
        case QaCmd::favorite: {
            _ref.notifier(vaultServiceProvider)->toggleFavorite(item.id);
            toast(item.favorite ? l.pick(QStringLiteral("Removed from favorites"),
                                         QStringLiteral("已取消收藏"))
                                : l.pick(QStringLiteral("Favorited"), QStringLiteral("已收藏")));
            _dismiss(false);
            co_return;
        }
        case QaCmd::remove:
            co_await moveToTrash(item);
            co_return;
        case QaCmd::share: {
            // The share dialog opens over the panel's window, which stays on screen while it
            // shows (the panel's view itself closes first).
            QPointer<QWidget> root = _view ? _view->window() : nullptr;
            state::ProviderContainer& ref = _ref;
            _dismiss(true);
            if (root)
                co_await ui::ShareItemDialog::show(root, ref, item.id, item.title);
            co_return;
        }
    }
}

QCoro::Task<void> QaCommands::generateAndCopy() {
    QPointer<QaCommands> self(this);
    try {
        auto generator = _ref.read(passwordGeneratorServiceProvider);
        const PasswordGenOptions defaults{};
        const GeneratedPassword generated = co_await generator->generate(defaults);
        const QString password = generated.value;
        if (!self || !self->_view)
            co_return;
        const QString what =
            self->l10n().pick(QStringLiteral("Generated password"), QStringLiteral("生成的密码"));
        const std::optional<QString> noItem;
        QWidget* view = self->_view;
        co_await ui::copySensitiveWithToast(view, self->_ref, what, password, noItem);
    } catch (const std::exception& e) {
        if (self)
            self->toast(
                ui::friendlyError(e, {.context = QStringLiteral("generate"), .ctx = self->_view}));
    }
}

void QaCommands::openFullApp() {
    auto open = _ref.read(qaOpenMainAppProvider);
    _dismiss(false);
    if (open)
        (*open)(std::nullopt);
}

}  // namespace tessaro
