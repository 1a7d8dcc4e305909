/*
 * Gets the user's consent before an action goes on. The entry coroutine awaits the biometric
 * service when it can be used; otherwise it opens a master-password dialog and awaits the
 * overlay's result. In the dialog, the confirm button and the input's submit signal share one
 * handler, which starts a coroutine that awaits the verifier and then either finishes the overlay
 * with true or shows the refusal for another try. Widgets can vanish during these waits, so the
 * code holds them in QPointers.
 */
#include "vault_ui/utils/biometric_guard.h"

#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

// Copied by value into the submit handler and from there into the frame of check, which can still
// be waiting when the dialog is destroyed. Each QPointer then reads as null instead of dangling.
struct ConfirmParts {
    QPointer<VeltoOverlay> overlay;
    QPointer<VeltoInput> input;
    QPointer<VeltoLabel> error;
    QPointer<VeltoButton> confirm;
};

// Checks the typed password; the dialog stays open (with the reason of the refusal) until a
// password is accepted or the user cancels.
QCoro::Task<void> check(ConfirmParts parts, std::shared_ptr<MasterPasswordVerifier> verifier,
                        QString password) {
    parts.confirm->setLoading(true);
    parts.error->hide();
    // Empty means accepted. A false from the verifier and an exception both fill it, so they share
    // the retry path at the end.
    std::optional<QString> refusal;
    try {
        if (!co_await verifier->verify(password)) {
            refusal = authErrorMessage(AppLocalizations::of(parts.overlay),
                                       AuthErrorKind::invalidCredentials, QStringLiteral("unlock"),
                                       QString());
        }
    } catch (...) {
        // With the overlay gone there is no context for the message and refusal stays empty, which
        // would read as accepted; the overlay test further down returns before refusal is looked
        // at.
        if (parts.overlay) {
            refusal = friendlyError(std::current_exception(), {.ctx = parts.overlay});
        }
    }
    password.fill(QChar(0));
    // The user may have cancelled while the verifier was working. A late answer must not finish an
    // overlay that already has its result.
    if (!parts.overlay || parts.overlay->isFinished())
        co_return;
    if (!refusal) {
        parts.overlay->finish(QVariant(true));
        co_return;
    }
    // Ends the state that makes submit return early, so the next attempt can start.
    parts.confirm->setLoading(false);
    parts.input->setText(QString());
    parts.input->setError(true);
    parts.error->setText(*refusal);
    parts.error->show();
    parts.input->editor()->setFocus();
}

}  // namespace

VeltoOverlay* openMasterPasswordConfirm(QWidget* context,
                                        std::shared_ptr<MasterPasswordVerifier> verifier,
                                        const QString& reason) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Black at alpha 0x8A, 138 of 255, or about 54 percent opaque.
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString titleText =
        l10n.pick(QStringLiteral("Enter your master password"), QStringLiteral("输入主密码"));
    auto* title = new VeltoLabel(titleText, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    title->setObjectName("passwordConfirmTitle");
    column->addWidget(title);
    column->addSpacing(12);
    auto* message = new VeltoBalancedText(reason, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.contentStyle;
    });
    message->setObjectName("passwordConfirmReason");
    column->addWidget(message);
    column->addSpacing(16);

    ConfirmParts parts;
    parts.overlay = overlay;
    VeltoInputOptions inputOptions;
    inputOptions.obscure = true;
    inputOptions.autofocus = true;
    inputOptions.onChanged = [](const QString&) {};  // editable: typed by the user
    inputOptions.hint = l10n.pick(QStringLiteral("Master password"), QStringLiteral("主密码"));
    // The overlay's own text: without a controller or change handler the input would be
    // display-only and take no typing.
    inputOptions.controller = new VeltoTextController(QString(), overlay);
    auto* input = new VeltoInput(inputOptions);
    input->setObjectName("passwordConfirmInput");
    parts.input = input;
    column->addWidget(input);
    auto* error = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::caption(c).withColor(c.danger);
    });
    error->setObjectName("passwordConfirmError");
    error->hide();
    parts.error = error;
    column->addSpacing(6);
    column->addWidget(error);

    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    auto* confirm =
        new VeltoButton(l10n.pick(QStringLiteral("Confirm"), QStringLiteral("确认")), {}, primary);
    confirm->setObjectName("confirmButton");
    // submit copies parts, so the four pointers must be set before that lambda is made. This is
    // also why the button starts without a handler and gets it afterwards.
    parts.confirm = confirm;
    auto submit = [parts, verifier] {
        // A click and the input's submitted signal both land here. check runs up to its first wait
        // before control comes back, so loading is already set when a second submit arrives and
        // one verification runs at a time.
        if (!parts.overlay || !parts.input || parts.confirm->options().loading)
            return;
        const QString password = parts.input->text();
        if (password.isEmpty())
            return;
        check(parts, verifier, password);
    };
    confirm->setOnPressed(submit);
    QObject::connect(input, &VeltoInput::submitted, confirm,
                     [submit](const QString&) { submit(); });

    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    QPointer<VeltoOverlay> guard(overlay);
    auto* cancel = new VeltoButton(
        l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消")),
        [guard] {
            if (guard)
                guard->dismiss();
        },
        ghost);
    cancel->setObjectName("cancelButton");

    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({confirm, cancel}), 300, 380);
    frame->setObjectName("passwordConfirmDialog");
    frame->setAccessibleName(titleText);
    overlay->setCard(frame);
    input->editor()->setFocus();
    return overlay;
}

QCoro::Task<bool> requireBiometricConfirm(QWidget* context, state::ProviderContainer& ref,
                                          QString reason) {
    // The capability query suspends, and the caller's widget may be destroyed meanwhile; the raw
    // context must not be used after it.
    const QPointer<QWidget> view(context);
    auto biometrics = ref.read(biometricServiceProvider);
    const BiometricCapability capability = co_await biometrics->capability();
    // Both are needed: hardware without biometric unlock enabled for the vault leads to the
    // password. Once the biometric check is started its answer is final, and a false does not fall
    // back to the password.
    if (capability.hardwareAvailable && capability.enabledForVault) {
        co_return co_await biometrics->verify(reason);
    }
    // Without a biometric check on this machine the action still needs the user's consent:
    // the master password.
    if (!view)
        co_return false;
    VeltoOverlay* overlay =
        openMasterPasswordConfirm(view, ref.read(masterPasswordVerifierProvider), reason);
    auto pending = overlay->result();
    const std::optional<QVariant> answer = co_await pending;
    // Cancelling leaves answer without a value, which must count as a refusal, so has_value is
    // tested before the QVariant is read.
    co_return answer.has_value() && answer->toBool();
}

}  // namespace tessaro::ui

namespace tessaro::ui {

const state::Provider<std::shared_ptr<MasterPasswordVerifier>> masterPasswordVerifierProvider{
    "masterPasswordVerifierProvider",
    state::mustBeBound<std::shared_ptr<MasterPasswordVerifier>>(
        "masterPasswordVerifierProvider must be overridden by host app")};

}  // namespace tessaro::ui
