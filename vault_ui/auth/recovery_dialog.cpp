/*
 * Runs a master password reset or a local erase from one overlay, as coroutines. Both paths turn
 * away a start while _busy is set, raise it before they await the vault-info service, lower it
 * afterwards, and then either finish the overlay with a result or show the failure in the error
 * line. A QPointer is tested after each await in the dialog's methods, because the dialog can be
 * destroyed while they are suspended. The question and the erase itself are free functions that
 * need no dialog, so another page can run the same two steps.
 */
#include "vault_ui/auth/recovery_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

// Only asks; nothing is erased here. Callers compare the answer with true, so an empty result and
// false both mean stop.
QCoro::Task<std::optional<bool>> askEraseLocalData(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    ConfirmDialogOptions options;
    options.cancelLabel = l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消"));
    options.tone = HintToneSeed::danger;
    options.dangerConfirm = true;
    // What the awaited call takes is named first: g++ 12 can destroy a temporary made in the
    // awaiting expression a second time once the coroutine resumes.
    const QString confirm = l10n.pick(QStringLiteral("Erase"), QStringLiteral("抹掉"));
    const QString message =
        l10n.pick(QStringLiteral("The account record and all vault data will be removed from this "
                                 "device and cannot be recovered in the app. Data on other devices "
                                 "and sync destinations is not affected."),
                  QStringLiteral("账户记录和全部保险库数据将从这台设备移除,且无法在 App "
                                 "内找回。不影响其他设备与同步端的数据。"));
    const QString title =
        l10n.pick(QStringLiteral("Erase local data?"), QStringLiteral("抹掉本机数据?"));
    co_return co_await ConfirmDialog::show(context, confirm, message, title, options);
}

// The coroutine keeps only a reference to the container, so the container must outlive the erase.
QCoro::Task<void> eraseLocalData(state::ProviderContainer& ref) {
    auto service = ref.read(vaultInfoServiceProvider);
    co_await service->eraseLocalData();
    // The flags change only once the service call has returned. Set any earlier, they would deny
    // an account whose record is still on the device if the erase then failed.
    ref.set(hasAccountProvider, false);
    ref.set(hasVaultProvider, false);
    ref.set(isUnlockedProvider, false);
}

RecoveryResetDialog* RecoveryResetDialog::open(QWidget* context, state::ProviderContainer& ref) {
    return new RecoveryResetDialog(context, ref);
}

// The dialog stores ref as a reference and reads the service from it on each run, so the container
// must outlive the dialog.
RecoveryResetDialog::RecoveryResetDialog(QWidget* context, state::ProviderContainer& ref)
    : VeltoOverlay(context, QColor::fromRgba(0x8A000000)), _ref(ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    body->setMaximumWidth(400);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString titleText = l10n.pick(QStringLiteral("Reset with Recovery Key"),
                                        QStringLiteral("用恢复密钥重设主密码"));
    auto* title = new VeltoLabel(titleText,
                                 [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); });
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
    column->addSpacing(12);
    column->addWidget(new VeltoBalancedText(
        l10n.pick(QStringLiteral("Enter the Recovery Key from your Emergency Kit and set a new "
                                 "master password. All data is preserved."),
                  QStringLiteral("输入应急套件上的恢复密钥,并设置一个新的主密码。数据全部保留。")),
        [](const VeltoColorScheme& c) { return authBodyStyle(c); }));
    column->addSpacing(16);

    VeltoInputOptions key;
    key.hint = QStringLiteral("TQ-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
    key.monospace = true;
    key.textCapitalization = VeltoTextCapitalization::characters;
    key.autocorrect = false;
    key.autofocus = true;
    // Each field gets the dialog's own text: an input with neither a controller nor a change
    // handler is display-only and would take no typing.
    key.controller = new VeltoTextController(QString(), this);
    _key = new VeltoInput(key);
    _key->setObjectName(QStringLiteral("recoveryKeyField"));
    _key->setAccessibleName(l10n.pick(QStringLiteral("Recovery Key"), QStringLiteral("恢复密钥")));
    column->addWidget(_key);
    column->addSpacing(12);

    VeltoInputOptions next;
    next.hint = l10n.pick(QStringLiteral("New master password (12+ characters)"),
                          QStringLiteral("新主密码(至少 12 位)"));
    next.obscure = true;
    next.autocorrect = false;
    next.controller = new VeltoTextController(QString(), this);
    _newPassword = new VeltoInput(next);
    _newPassword->setObjectName(QStringLiteral("recoveryNewPasswordField"));
    _newPassword->setAccessibleName(*next.hint);
    column->addWidget(_newPassword);
    column->addSpacing(12);

    VeltoInputOptions confirm;
    confirm.hint =
        l10n.pick(QStringLiteral("Confirm new master password"), QStringLiteral("确认新主密码"));
    confirm.obscure = true;
    confirm.autocorrect = false;
    // Return in this last field acts like the primary button. The returned task is dropped: a
    // QCoro task starts at once and runs on without its handle, so submit has to catch its own
    // failures, as no caller awaits them.
    confirm.onSubmitted = [this](const QString&) { submit(); };
    confirm.controller = new VeltoTextController(QString(), this);
    _confirm = new VeltoInput(confirm);
    _confirm->setObjectName(QStringLiteral("recoveryConfirmField"));
    _confirm->setAccessibleName(*confirm.hint);
    column->addWidget(_confirm);

    _errorLine = new VeltoBalancedText(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    _errorLine->setObjectName(QStringLiteral("recoveryError"));
    // The gap of 12 belongs to the error line instead of being layout spacing, so it disappears
    // together with the line while that is hidden.
    _errorLine->setContentsMargins(0, 12, 0, 0);
    _errorLine->hide();
    column->addWidget(_errorLine);
    column->addSpacing(16);

    const QString eraseText =
        l10n.pick(QStringLiteral("No Recovery Key? Erase local data and start over"),
                  QStringLiteral("没有恢复密钥?抹掉本机数据重新开始"));
    // This style and the danger colour are worked out once from the context's theme, while the
    // labels above take a function of the colour scheme.
    VeltoTextStyle eraseStyle = VeltoText::rowSubtitle(velto(context)).withSize(11).withWeight(400);
    eraseStyle = eraseStyle.withHeight(1.4);
    _erase = new VeltoTextLink(
        eraseText, [this] { eraseLocal(); }, eraseStyle, velto(context).danger);
    _erase->setObjectName(QStringLiteral("recoveryEraseLink"));
    _erase->setAccessibleName(eraseText);
    column->addWidget(_erase, 0, Qt::AlignHCenter);

    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    _primary = new VeltoButton(
        l10n.pick(QStringLiteral("Reset master password"), QStringLiteral("重设主密码")),
        [this] { submit(); }, primary);
    _primary->setObjectName(QStringLiteral("recoveryResetButton"));
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    _cancel = new VeltoButton(
        l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消")), [this] { dismiss(); }, ghost);
    _cancel->setObjectName(QStringLiteral("recoveryCancelButton"));

    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({_primary, _cancel}), 300, 448);
    frame->setObjectName(QStringLiteral("recoveryDialog"));
    frame->setAccessibleName(titleText);
    setCard(frame);
    // Focus is requested only after setCard, when the field already sits inside the overlay.
    _key->editor()->setFocus();
}

// Checks the two passwords locally, then lets the service judge the key. A refusal returns before
// setBusy, so the form stays usable and no service call is made.
QCoro::Task<void> RecoveryResetDialog::submit() {
    // One call at a time: a second Return while one runs starts nothing.
    if (_busy)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The password is copied into the coroutine, so the text that was checked is the text that is
    // sent, even if the field changes during the await.
    const QString password = _newPassword->text();
    // The key is not part of this check. A wrong one shows up as an exception from the service
    // call below.
    if (auto refusal = recoveryResetRefusal(l10n, password, _confirm->text())) {
        setError(*refusal);
        co_return;
    }
    // Removes the message of an earlier try, which would otherwise stand beside the loading
    // button.
    setError(std::nullopt);
    setBusy(true);
    QPointer<RecoveryResetDialog> self(this);
    auto service = _ref.read(vaultInfoServiceProvider);
    // The exception is stored and handled after the try block, so one test of self covers success
    // and failure before any member is used.
    std::exception_ptr failure;
    try {
        const QString key = _key->text();
        co_await service->resetMasterPasswordWithRecoveryKey(key, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure) {
        // Unlike an erase, a reset sets none of the account, vault or unlock flags.
        finish(QVariant(true));
        co_return;
    }
    setError(friendlyError(failure, {.context = QStringLiteral("recovery"), .ctx = this}));
}

// The question comes before setBusy and before the old error is cleared, so declining leaves the
// typed text and any shown message as they were.
QCoro::Task<void> RecoveryResetDialog::eraseLocal() {
    if (_busy)
        co_return;
    QPointer<RecoveryResetDialog> self(this);
    const std::optional<bool> confirmed = co_await askEraseLocalData(this);
    // Comparing the optional itself matters: empty != true and false != true both hold and stop
    // here, while testing only for a value would let a contained false go on to the erase.
    if (!self || confirmed != true)
        co_return;
    setError(std::nullopt);
    setBusy(true);
    // The erase works on the container and not on the dialog, so the flags are still set if the
    // dialog goes away meanwhile.
    state::ProviderContainer& ref = _ref;
    std::exception_ptr failure;
    try {
        co_await eraseLocalData(ref);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure) {
        // The result is text here and a bool after a reset. Tell them apart by type or text:
        // toBool() on "erased" also gives true.
        finish(QVariant(QStringLiteral("erased")));
        co_return;
    }
    setError(friendlyError(failure, {.context = QStringLiteral("recovery"), .ctx = this}));
}

// Accepting the press keeps it from the base class and from the parent widget while a run is in
// progress.
void RecoveryResetDialog::mousePressEvent(QMouseEvent* event) {
    if (_busy) {
        event->accept();
        return;
    }
    VeltoOverlay::mousePressEvent(event);
}

// Only Escape is held back during a run; other keys still reach the base class.
void RecoveryResetDialog::keyPressEvent(QKeyEvent* event) {
    if (_busy && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    VeltoOverlay::keyPressEvent(event);
}

// Every start and end of a run goes through here, so the flag and the three controls change
// together.
void RecoveryResetDialog::setBusy(bool busy) {
    _busy = busy;
    _primary->setLoading(busy);
    _cancel->setDisabled(busy);
    // An empty function takes the link's action away. Naming std::function in the first branch
    // gives both branches one type, to which the lambda converts.
    _erase->setOnTap(busy ? std::function<void()>() : [this] { eraseLocal(); });
}

// An empty optional clears the text and hides the line, and error() then reports none.
void RecoveryResetDialog::setError(std::optional<QString> error) {
    _error = std::move(error);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

}  // namespace tessaro::ui
