/*
 * Asks for the current and the new master password, has the core make the change, and locks the
 * vault afterwards. The constructor lays out the form and wires the Change button and the
 * confirmation field to submit(), which runs the whole sequence: check the texts, ask for
 * biometrics, change the password with or without new keys, switch biometric unlock off, show the
 * report, close, lock. The free functions hold the checks and the wording and need no dialog.
 * submit() is a coroutine, so the dialog can be deleted while it waits, and it looks at a guarded
 * pointer before it touches members again. _busy marks the time the change itself runs and holds
 * back a second submit, the rotation option, Cancel and Escape.
 */
#include "vault_ui/settings/change_master_password_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/platform/error_text.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// The rotation option: the checkbox, its title and explanation; a tap anywhere on it flips it.
class RotateOption final : public VeltoPressable {
public:
    // The layout makes the box and the texts children of the option, so they are deleted with it.
    // The stretch of 1 gives the texts all the width the box leaves, and the top alignment keeps
    // the box beside the title when the explanation wraps.
    RotateOption(VeltoCheckbox* box, QWidget* texts, std::function<void()> onTap)
        : _onTap(std::move(onTap)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(texts, 1);
        refreshInteractivity(false);
    }
    bool isInteractive() const override { return true; }

protected:
    // Calling an empty std::function throws, so the callback is tested first.
    void onTap() override {
        if (_onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The dimming behind the report. The colour is read as ARGB: alpha 0x8A is 138 of 255, so black at
// about 54 percent, the same value the dialog below it uses.
class ReportOverlay final : public VeltoOverlay {
public:
    explicit ReportOverlay(QWidget* context)
        : VeltoOverlay(context, QColor::fromRgba(0x8A000000)) {}
};

}  // namespace

// The order decides which message wins when several apply. An empty new password with a filled
// confirmation is reported as an unfilled field, not as a mismatch.
std::optional<QString> changeMasterPasswordRefusal(const AppLocalizations& l10n,
                                                   const QString& current, const QString& next,
                                                   const QString& confirm) {
    if (current.isEmpty() || next.isEmpty())
        return l10n.pick("Please fill in all fields", "请填完所有字段");
    // The new password is known to be non-empty here, so an empty confirmation is always unequal
    // to it and is refused by this check.
    if (next != confirm)
        return l10n.pick("The two new passwords do not match", "两次新密码不一致");
    // Reached only when both new entries agree: typing "abc" into all three fields passes the
    // first two checks and is refused here.
    if (next == current)
        return l10n.pick("The new password must differ from the old one", "新密码不能与旧密码相同");
    return std::nullopt;
}

// The failure is recognised by a case-sensitive search for an error name inside the text, and the
// first match wins. The two names must therefore stay as the error text spells them; a renamed one
// would fall through to the general sentence, which shows the raw text after its prefix.
QString changeMasterPasswordFailure(const AppLocalizations& l10n, const QString& errorText) {
    if (errorText.contains(QLatin1String("invalidCredentials")))
        return l10n.pick("The current password is incorrect", "旧密码错误");
    if (errorText.contains(QLatin1String("SecretKeyMissing")))
        return l10n.pick("This device has no cached key; please unlock with a Recovery Kit first",
                         "本机未缓存密钥,无法改密码;请先用 Recovery Kit 解锁");
    return l10n.pick("Could not change password: ", "修改失败:") + errorText;
}

// Yields one to three paragraphs in a fixed order: the first always, the other two by their flags.
// With only hasSyncWarnings set the list holds the first and the last.
QStringList keyChangeReportParagraphs(const AppLocalizations& l10n, bool recoveryKeyCleared,
                                      bool hasSyncWarnings) {
    QStringList out;
    out << l10n.pick(
        "Everything is now encrypted with new keys. Your other devices will ask you to reconnect "
        "next time they sync — just enter the new master password. Changes they haven't synced "
        "yet are kept.",
        "所有数据已用新密钥重新加密。其他设备下次同步时会提示重新接入,输入新主密码即可,它们上面还"
        "没同步的修改不会丢。");
    if (recoveryKeyCleared)
        out << l10n.pick(
            "Your old recovery key no longer works. After unlocking, create a new one in Settings "
            "and print a new Emergency Kit.",
            "原来的恢复密钥已经作废。解锁后请到「设置」重新生成恢复密钥,并重新打印应急套件。");
    if (hasSyncWarnings)
        out << l10n.pick(
            "Not every sync location could be updated this time — it'll try again on the next "
            "sync.",
            "同步位置这次没能全部更新,下次同步会再试。");
    return out;
}

// Returns as soon as the overlay is built and does not wait for the user; a caller that needs the
// report to be read awaits result() on the returned overlay, as submit() does.
VeltoOverlay* openKeyChangeReport(QWidget* context, bool recoveryKeyCleared, bool hasSyncWarnings) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new ReportOverlay(context);
    // The OK callback holds this guard instead of the raw pointer, so a call after the overlay is
    // deleted does nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString title =
        l10n.pick("Master password and encryption keys changed", "已更换主密码和加密密钥");
    // The style comes from the theme found through the overlay, not from the colour scheme passed
    // in. The raw pointer is fine as long as the label stays inside this overlay's card.
    auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    // Paragraphs one empty line apart.
    auto* text = new VeltoLabel(
        keyChangeReportParagraphs(l10n, recoveryKeyCleared, hasSyncWarnings)
            .join(QStringLiteral("\n\n")),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.5); });
    text->setObjectName(QStringLiteral("keyReportText"));
    column->addWidget(text);
    auto* ok = new VeltoButton(l10n.pick("OK", "好"), [guard] {
        if (guard)
            guard->finish(QVariant(true));
    });
    ok->setObjectName(QStringLiteral("keyReportOk"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({ok}), 300, 420);
    frame->setObjectName(QStringLiteral("keyChangeReport"));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    // Comes after setCard(), because Qt clears the focus of a widget that is moved to a new
    // parent. With the focus here the report can be confirmed from the keyboard.
    ok->setFocus();
    return overlay;
}

// The constructor is private, so this is how a caller gets a dialog. The container is kept by
// reference and must outlive both the dialog and a submit() still in progress.
ChangeMasterPasswordDialog* ChangeMasterPasswordDialog::open(QWidget* context,
                                                             state::ProviderContainer& ref) {
    return new ChangeMasterPasswordDialog(context, ref);
}

ChangeMasterPasswordDialog::ChangeMasterPasswordDialog(QWidget* context,
                                                       state::ProviderContainer& ref)
    : VeltoOverlay(context, QColor::fromRgba(0x8A000000)), _ref(ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    body->setMaximumWidth(380);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString titleText = l10n.pick("Change master password", "修改主密码");
    auto* title = new VeltoLabel(
        titleText, [this](const VeltoColorScheme&) { return veltoTheme(this).dialog.titleStyle; });
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
    column->addSpacing(12);
    auto* note = new VeltoBalancedText(
        l10n.pick("After changing, the vault will be locked. Please unlock with the new password.",
                  "改完后会锁定保险库,请用新密码重新解锁。"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
    column->addWidget(note);
    column->addSpacing(16);

    // Makes one password field, appends it to the column and returns it for the member that keeps
    // it. The order of the three calls below is therefore the order on screen. It captures locals
    // by reference, so it must not be kept beyond the constructor.
    const auto field = [&](const QString& label, const char* name, bool submits) {
        VeltoInputOptions o;
        o.obscure = true;
        o.monospace = true;
        o.autocorrect = false;
        // An input without a controller takes typing only with a listener.
        o.onChanged = [](const QString&) {};
        // Set for the confirmation field alone. The task submit() returns is dropped here: a QCoro
        // task starts at once and runs on without being awaited.
        if (submits)
            o.onSubmitted = [this](const QString&) { submit(); };
        auto* input = new VeltoInput(o);
        input->setObjectName(QLatin1String(name));
        input->setAccessibleName(label);
        column->addWidget(new VeltoField(label, input));
        column->addSpacing(12);
        return input;
    };
    _current = field(l10n.pick("Current master password", "旧主密码"), "changeCurrentField", false);
    _new = field(l10n.pick("New master password", "新主密码"), "changeNewField", false);
    _confirm =
        field(l10n.pick("Confirm new master password", "确认新主密码"), "changeConfirmField", true);

    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    const QString rotateTitle = l10n.pick("Also change encryption keys", "同时更换加密密钥");
    textColumn->addWidget(new VeltoLabel(
        rotateTitle, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); }));
    textColumn->addWidget(new VeltoBalancedText(
        l10n.pick(
            "Choose this if you think your master password leaked. Everything is "
            "re-encrypted with new keys, so the old password can't open anything you save "
            "from now on. Your other devices will ask for the new master password to "
            "reconnect.",
            "怀疑主密码泄露时选。所有数据会用新密钥重新加密,旧密码即使泄露也解不开之后的数据。"
            "其他设备需要输入新主密码重新接入。"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.45); }));
    // The checkbox hands over its new value, while the surrounding option flips the stored one.
    // Both go through setRotateKeys(), so _rotateKeys and the box show the same choice, and both
    // are ignored while a change runs.
    _rotate = new VeltoCheckbox(
        false,
        [this](bool value) {
            if (!_busy)
                setRotateKeys(value);
        },
        std::nullopt, VeltoCheckboxSize::md);
    _rotate->setObjectName(QStringLiteral("changeRotateKeys"));
    _rotate->setAccessibleName(rotateTitle);
    auto* option = new RotateOption(_rotate, texts, [this] {
        if (!_busy)
            setRotateKeys(!_rotateKeys);
    });
    option->setObjectName(QStringLiteral("changeRotateOption"));
    column->addWidget(option);

    // Hidden until setError() has something to show. A hidden widget takes no room in a layout,
    // and since the gap of 10 above the text belongs to this label, it disappears as well.
    _errorLine = new VeltoBalancedText(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    _errorLine->setObjectName(QStringLiteral("changeError"));
    _errorLine->setContentsMargins(0, 10, 0, 0);
    _errorLine->hide();
    column->addWidget(_errorLine);

    _change = new VeltoButton(l10n.pick("Change", "修改"), [this] { submit(); },
                              {.variant = VeltoButtonVariant::primary});
    _change->setObjectName(QStringLiteral("changeSubmit"));
    _cancel = new VeltoButton(l10n.pick("Cancel", "取消"), [this] { dismiss(); },
                              {.variant = VeltoButtonVariant::ghost});
    _cancel->setObjectName(QStringLiteral("changeCancel"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({_cancel, _change}), 300, 428);
    frame->setObjectName(QStringLiteral("changeMasterPasswordDialog"));
    frame->setAccessibleName(titleText);
    setCard(frame);
}

// Does not look at _busy itself; the two callbacks in the constructor do that before they call it.
void ChangeMasterPasswordDialog::setRotateKeys(bool rotate) {
    _rotateKeys = rotate;
    _rotate->setValue(rotate);
}

// The reason is taken by value because the coroutine can be suspended after the caller's string is
// gone. Past the first co_await only locals and this parameter are used, so the dialog may be
// deleted meanwhile; keep members out of that part.
QCoro::Task<bool> ChangeMasterPasswordDialog::confirmWithBiometrics(QString reason) {
    // The current password typed above is checked by the core; the biometric check comes on top
    // only where it is set up.
    auto service = _ref.read(biometricServiceProvider);
    auto asking = service->capability();
    const BiometricCapability capability = co_await asking;
    // With hardware present but enabledForVault false the answer is true without any prompt, so
    // the typed password alone decides.
    if (!capability.hardwareAvailable || !capability.enabledForVault)
        co_return true;
    auto verifying = service->verify(reason);
    co_return co_await verifying;
}

QCoro::Task<void> ChangeMasterPasswordDialog::submit() {
    if (_busy)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The texts are copied before the first suspension, so edits made during the biometric prompt
    // do not change what was checked and is sent.
    const QString current = _current->text();
    const QString next = _new->text();
    if (auto refusal = changeMasterPasswordRefusal(l10n, current, next, _confirm->text())) {
        setError(*refusal);
        co_return;
    }
    // Both locals exist for the time after a co_await: the guard tells whether the dialog still
    // lives, and the container is reached without reading a member of a dialog that may be
    // deleted.
    QPointer<ChangeMasterPasswordDialog> self(this);
    state::ProviderContainer& ref = _ref;
    bool confirmed = false;
    // A biometric check that throws counts as not confirmed and ends with the same message as a
    // declined one. Nothing has been changed at that point.
    try {
        const QString reason = l10n.pick("Change master password", "修改主密码");
        auto asking = confirmWithBiometrics(reason);
        confirmed = co_await asking;
    } catch (...) {
        confirmed = false;
    }
    if (!self)
        co_return;
    if (!confirmed) {
        setError(l10n.pick("Authentication cancelled — action not performed",
                           "已取消身份验证 — 操作未执行"));
        co_return;
    }
    setError(std::nullopt);
    setBusy(true);
    const bool rotate = _rotateKeys;
    // The exception is kept rather than handled in the catch block, so that the one check of self
    // below comes before any member is touched, on success and on failure alike.
    std::exception_ptr failure;
    try {
        auto auth = ref.notifier(authServiceProvider);
        // Filled only when the keys were changed too, which is what decides below whether a report
        // is shown.
        std::optional<KeyRotationResult> rotated;
        if (rotate) {
            auto changing = auth->changeMasterPasswordAndRotateKeys(current, next);
            rotated = co_await changing;
        } else {
            auto changing = auth->changeMasterPassword(current, next);
            co_await changing;
        }
        // Biometric unlock held the old key: it is set up again after the next unlock.
        auto biometrics = ref.read(biometricServiceProvider);
        auto disabling = biometrics->disable();
        co_await disabling;
        // The report needs the dialog as its context, so it is skipped when the dialog is gone.
        // Waiting for it here keeps the dialog busy and delays the lock until the report is
        // closed.
        if (rotated && self) {
            VeltoOverlay* report = openKeyChangeReport(this, rotated->recoveryKeyCleared,
                                                       !rotated->syncWarnings.isEmpty());
            auto closed = report->result();
            co_await closed;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The form becomes usable again with the typed texts still in place, so the user can
        // correct one field and retry.
        setBusy(false);
        setError(changeMasterPasswordFailure(l10n, platform::errorText(failure)));
        co_return;
    }
    // Closed first: locking closes every overlay still open, and the settings page learns of
    // the change from this result.
    finish(QVariant(true));
    // Goes through the local reference, as no member of the dialog is used after finish().
    ref.set(isUnlockedProvider, false);
}

void ChangeMasterPasswordDialog::mousePressEvent(QMouseEvent* event) {
    // A tap outside never closes this dialog.
    event->accept();
}

// Escape is swallowed only during a change; idle, it reaches the base class like every other key.
void ChangeMasterPasswordDialog::keyPressEvent(QKeyEvent* event) {
    if (_busy && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    VeltoOverlay::keyPressEvent(event);
}

// Keeps the flag and the two buttons in step. The rotation option is not disabled here; its
// callbacks read _busy instead.
void ChangeMasterPasswordDialog::setBusy(bool busy) {
    _busy = busy;
    _change->setLoading(busy);
    _cancel->setDisabled(busy);
}

// Passing nullopt clears the text and hides the line. errorText() returns the same stored value,
// so it matches what is on screen.
void ChangeMasterPasswordDialog::setError(std::optional<QString> error) {
    _error = std::move(error);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

}  // namespace tessaro::ui
