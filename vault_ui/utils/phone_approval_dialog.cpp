/*
 * Builds an overlay in which an account token is typed, stored or removed through the remote
 * approval service. The constructor lays out the widgets and starts load(), which asks the service
 * whether a token is already there. save() and remove() both go through setAccountToken() and
 * share _busy, so one never starts while the other waits. The coroutines put their outcome in
 * _stored, _busy and _error, and refresh() turns those fields into what the widgets show. The
 * dialog can be destroyed during a wait, so each of them checks a QPointer to itself before it
 * touches a member again.
 */
#include "vault_ui/utils/phone_approval_dialog.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app_core/services/core_services.h"
#include "app_core/services/providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

// The constructor is private, so a dialog comes only from here and lives on the heap.
PhoneApprovalDialog* PhoneApprovalDialog::open(QWidget* context, state::ProviderContainer& ref) {
    return new PhoneApprovalDialog(context, ref);
}

// The container is kept as a reference and read again by each coroutine, so it must outlive the
// dialog. The barrier colour is ARGB: alpha 0x8A is 138 of 255, which gives black at about 54%.
PhoneApprovalDialog::PhoneApprovalDialog(QWidget* context, state::ProviderContainer& ref)
    : VeltoOverlay(context, QColor::fromRgba(0x8A000000)), _ref(ref) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto* body = new QWidget;
    body->setMaximumWidth(420);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QString titleText = l.pick(QStringLiteral("Phone approval"), QStringLiteral("手机确认"));
    auto* title = new VeltoLabel(titleText, &VeltoText::cardTitle);
    title->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(title);
    col->addSpacing(10);
    col->addWidget(new VeltoBalancedText(
        l.pick(QStringLiteral("While this computer is locked, what the command line and AI "
                              "assistants ask to read can be approved on your phone. Enter the "
                              "token of your Tessaro account to connect this computer; it is kept "
                              "in the keyring, never in a plain file."),
               QStringLiteral("这台电脑锁定时,命令行和 AI 助手请求读取的内容可以在手机上确认。"
                              "输入泰萨罗账户的令牌来连接这台电脑;令牌保存在钥匙串里,"
                              "不会写进普通文件。")),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.6); }));
    col->addSpacing(14);
    // Starts empty; refresh() sets the text from _stored.
    _state = new VeltoLabel(QString(), &VeltoText::caption);
    _state->setObjectName(QStringLiteral("phoneApprovalState"));
    col->addWidget(_state);
    col->addSpacing(8);
    VeltoInputOptions token;
    token.hint = l.pick(QStringLiteral("Account token"), QStringLiteral("账户令牌"));
    token.obscure = true;
    token.monospace = true;
    token.autocorrect = false;
    token.autofocus = true;
    token.controller = new VeltoTextController(QString(), this);
    // Whether Save is enabled depends on the text, so each edit runs refresh() again.
    token.onChanged = [this](const QString&) { refresh(); };
    // Enter reaches save() without passing the button, so save() checks for an empty token itself.
    // Dropping the task does not cancel it: a QCoro task starts at once and runs to its end.
    token.onSubmitted = [this](const QString&) { (void)save(); };
    _token = new VeltoInput(token);
    _token->setObjectName(QStringLiteral("phoneApprovalToken"));
    _token->setAccessibleName(*token.hint);
    col->addWidget(_token);
    _errorLine = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    _errorLine->setObjectName(QStringLiteral("phoneApprovalError"));
    _errorLine->setWrap(true);
    _errorLine->hide();
    col->addSpacing(8);
    col->addWidget(_errorLine);

    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    _save = new VeltoButton(
        l.pick(QStringLiteral("Save"), QStringLiteral("保存")), [this] { (void)save(); }, primary);
    _save->setObjectName(QStringLiteral("phoneApprovalSave"));
    VeltoButtonOptions danger;
    danger.variant = VeltoButtonVariant::ghost;
    danger.destructive = true;
    _remove = new VeltoButton(
        l.pick(QStringLiteral("Remove token"), QStringLiteral("移除令牌")),
        [this] { (void)remove(); }, danger);
    _remove->setObjectName(QStringLiteral("phoneApprovalRemove"));
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    auto* cancel = new VeltoButton(
        l.pick(QStringLiteral("Close"), QStringLiteral("关闭")), [this] { dismiss(); }, ghost);
    cancel->setObjectName(QStringLiteral("phoneApprovalClose"));
    auto* frame =
        new VeltoDialogFrame(body, new VeltoButtonBar({_save, _remove, cancel}), 320, 460);
    frame->setObjectName(QStringLiteral("phoneApprovalDialog"));
    frame->setAccessibleName(titleText);
    setCard(frame);
    // Must come after all the widgets are made, since refresh() dereferences each of them. Until
    // load() has its answer, the dialog says that no token is stored.
    refresh();
    _token->editor()->setFocus();
    (void)load();
}

// A failed lookup counts as no stored token: the exception is swallowed, stored keeps its false,
// and no error line appears.
QCoro::Task<void> PhoneApprovalDialog::load() {
    QPointer<PhoneApprovalDialog> self(this);
    auto service = _ref.read(remoteApprovalServiceProvider);
    bool stored = false;
    try {
        stored = co_await service->hasAccountToken();
    } catch (...) {
    }
    // Null once the dialog has been destroyed during the wait; writing _stored would then touch
    // freed memory.
    if (!self)
        co_return;
    _stored = stored;
    refresh();
}

// Stores the typed token and closes the dialog on success. Surrounding spaces are cut, so " abc "
// is stored as "abc", and a field with only spaces does nothing.
QCoro::Task<void> PhoneApprovalDialog::save() {
    const QString token = _token->text().trimmed();
    if (token.isEmpty() || _busy)
        co_return;
    QPointer<PhoneApprovalDialog> self(this);
    // Set before the first wait, so a second Enter or a click on Remove in the meantime returns at
    // once.
    _busy = true;
    _error.reset();
    refresh();
    auto service = _ref.read(remoteApprovalServiceProvider);
    // The failure is kept instead of being handled in the catch, so that the self check comes
    // before any use of the dialog on both paths.
    std::exception_ptr failure;
    try {
        const std::optional<QString> value = token;
        co_await service->setAccountToken(value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _busy = false;
    if (failure) {
        // The dialog stays open with the typed token still in the field, so the user can try
        // again.
        _error = friendlyError(failure, {.ctx = this});
        refresh();
        co_return;
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    // Read before finish(), because the dialog may not be usable afterwards. The toast is shown on
    // the window, so it can outlast the dialog.
    QWidget* window = parentWidget();
    finish(QVariant(true));
    if (window)
        ToastManager::show(window, l.pick(QStringLiteral("Saved — phone approval is set up here"),
                                          QStringLiteral("已保存,这台电脑已设好手机确认")));
}

// Works like save(), but leaves the dialog open: refresh() then reports that no token is stored
// and hides the Remove button.
QCoro::Task<void> PhoneApprovalDialog::remove() {
    if (_busy)
        co_return;
    QPointer<PhoneApprovalDialog> self(this);
    _busy = true;
    _error.reset();
    refresh();
    auto service = _ref.read(remoteApprovalServiceProvider);
    std::exception_ptr failure;
    try {
        // An empty optional asks the service to drop the token, where save() passes a value.
        const std::optional<QString> none;
        co_await service->setAccountToken(none);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _busy = false;
    // On failure _stored stays as it was, so Remove remains visible for another try.
    if (failure)
        _error = friendlyError(failure, {.ctx = this});
    else
        _stored = false;
    refresh();
}

// Safe to repeat at any time, as it only copies the current fields into the widgets. Code that
// changes _stored, _busy or _error has to call it, or the dialog keeps showing the old state.
void PhoneApprovalDialog::refresh() {
    const AppLocalizations& l = AppLocalizations::of(this);
    _state->setText(_stored ? l.pick(QStringLiteral("A token is stored on this computer."),
                                     QStringLiteral("这台电脑已保存令牌。"))
                            : l.pick(QStringLiteral("No token is stored on this computer yet."),
                                     QStringLiteral("这台电脑还没有保存令牌。")));
    _save->setLoading(_busy);
    // Follows the text alone; while a call is running, the _busy check in save() is what stops a
    // second one.
    _save->setDisabled(_token->text().trimmed().isEmpty());
    _remove->setVisible(_stored);
    _remove->setDisabled(_busy);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

// The result is dropped, so a caller learns that the dialog has closed but not whether a token was
// saved.
QCoro::Task<void> showPhoneApprovalSetup(QWidget* context, state::ProviderContainer& ref) {
    auto* dialog = PhoneApprovalDialog::open(context, ref);
    auto pending = dialog->result();
    (void)co_await pending;
}

}  // namespace tessaro::ui
