/*
 * Runs the dialogs for turning on sharing, creating a shared vault, rotating identity keys and
 * publishing the identity again. An opener builds a body and two buttons, puts them in an overlay
 * and attaches them; the show functions wait for the overlay's result as a bool. submit() starts a
 * coroutine that checks the fields, sets _busy, awaits the service and then looks whether the
 * dialog is still there. Create and publish close the overlay on success, while enable and rotate
 * swap the form for a result page with the fingerprint. Widgets follow _busy, _error and _done
 * when refresh() is called.
 */
#include "vault_ui/shared_vaults/shared_vault_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shared_vaults/shared_vault_parts.h"
#include "vault_ui/utils/form_dialog.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// Wrapping text in the row subtitle style unless another is given. The label has no parent here;
// it gets one when it is put into a layout or container.
VeltoLabel* dialogProse(const QString& text, VeltoLabel::StyleFn style = &VeltoText::rowSubtitle) {
    auto* l = new VeltoLabel(text, std::move(style));
    l->setWrap(true);
    return l;
}

QString exampleUserId() {
    return QStringLiteral("you@example.com");
}

}  // namespace

// ---- common

SharedVaultDialogBody::SharedVaultDialogBody(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    // The column holds the form now, and showResult() adds the result page below it after hiding
    // the form.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _form = new QWidget(this);
    // The dialogs' constructors cast _form->layout() to QVBoxLayout with static_cast, so another
    // layout type here would break those casts without a compile error.
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    _column->addWidget(_form);
}

// Called once the overlay exists, which is after the body was built. The closing refresh() brings
// the two buttons in line with the current state.
void SharedVaultDialogBody::attach(VeltoOverlay* overlay, VeltoButton* primary,
                                   VeltoButton* cancel) {
    _overlay = overlay;
    _primary = primary;
    _cancel = cancel;
    refresh();
}

// True when the overlay is gone or has already finished. The coroutines ask this after an await: a
// false answer means _overlay can be used without a further null check, and that finish() has not
// been called yet.
bool SharedVaultDialogBody::closed() const {
    return !_overlay || _overlay->isFinished();
}

// Creates the line and remembers it in _errorLine, where refresh() fills it from _error. It starts
// hidden, and the caller has to add it to the form's layout.
VeltoLabel* SharedVaultDialogBody::makeErrorLine() {
    _errorLine = new VeltoLabel({}, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    _errorLine->setWrap(true);
    _errorLine->setObjectName(QStringLiteral("sharedDialogError"));
    _errorLine->hide();
    return _errorLine;
}

// Creates a field and lists it in _inputs, so refresh() can lock it while a request runs. The name
// is read as Latin-1 and becomes the object name. The caller places the field in the form.
VeltoInput* SharedVaultDialogBody::makeInput(const char* name, const QString& hint, bool obscure,
                                             const QString& accessibleName) {
    auto* input = new VeltoInput({.hint = hint,
                                  .obscure = obscure,
                                  .onChanged = [](const QString&) {},  // editable
                                  .autocorrect = false});
    input->setObjectName(QString::fromLatin1(name));
    input->setAccessibleName(accessibleName);
    // Submitting from a field takes the same path as the primary button, including the check that
    // ignores it while a request is running.
    connect(input, &VeltoInput::submitted, this, [this] {
        if (!_busy)
            submit();
    });
    _inputs.push_back(input);
    return input;
}

// Copies the state into the widgets; nothing here changes the state. The null checks let it run
// before attach() has supplied the buttons or when a dialog has no error line. An unset _error
// both empties and hides the line.
void SharedVaultDialogBody::refresh() {
    if (_errorLine) {
        _errorLine->setText(_error.value_or(QString()));
        _errorLine->setVisible(_error.has_value());
    }
    for (VeltoInput* input : _inputs)
        if (input->lineEdit())
            input->lineEdit()->setReadOnly(_busy);
    if (_primary)
        _primary->setLoading(_busy);
    // Cancel is blocked while a request runs. Once _done is set it disappears, because it would
    // finish with false although the work succeeded; the primary button, which finishes with true,
    // is what remains.
    if (_cancel) {
        _cancel->setDisabled(_busy);
        _cancel->setVisible(!_done);
    }
}

// Turns the dialog into its result page. Setting _done changes what the next submit() does: it
// closes the overlay instead of starting the work again. The buttons' busy and visible states are
// not updated here, so the caller clears _busy first and calls refresh() afterwards.
void SharedVaultDialogBody::showResult(const QString& title, const QString& explanation,
                                       const SharedIdentity& id, QList<QWidget*> cards) {
    _done = true;
    _form->hide();
    auto* result = new QWidget(this);
    result->setObjectName(QStringLiteral("sharedDialogResult"));
    result->setMaximumWidth(460);
    auto* col = new QVBoxLayout(result);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(dialogProse(explanation));
    col->addWidget(new FingerprintBox(id.fingerprint, result));
    // The cards arrive without a parent and are owned by the result page once the layout takes
    // them. They appear below the fingerprint in list order.
    for (QWidget* card : cards)
        col->addWidget(card);
    _column->addWidget(result);
    // The title belongs to the overlay, not to this body, so it has to be looked up and may not be
    // found.
    if (VeltoLabel* t = formDialogTitle(_overlay))
        t->setText(title);
    // Just the label changes. The button keeps its callback to submit(), which closes the dialog
    // now that _done is set.
    if (_primary)
        _primary->setLabel(AppLocalizations::of(this).pick("Done", "完成"));
}

namespace {

// Builds one dialog of the given type and returns its overlay without waiting for it. Dialog needs
// a constructor taking the container and a parent, and busy(), submit() and attach(). The buttons
// start without callbacks because those need the body and the overlay, which are created later.
// titleColor points to a member of the colour scheme; null asks for no special colour.
template <class Dialog>
VeltoOverlay* openDialog(QWidget* context, state::ProviderContainer& ref, const QString& title,
                         const QString& primaryLabel, qreal maxWidth, bool destructive,
                         QColor VeltoColorScheme::*titleColor = nullptr) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* primary = new VeltoButton(primaryLabel, {},
                                    {.variant = VeltoButtonVariant::primary,
                                     .size = VeltoButtonSize::sm,
                                     .destructive = destructive});
    primary->setObjectName(QStringLiteral("sharedDialogPrimary"));
    auto* cancel =
        new VeltoButton(l10n.pick("Cancel", "取消"), {},
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    cancel->setObjectName(QStringLiteral("sharedDialogCancel"));
    auto* body = new Dialog(ref, context->window());
    // The openers pass the same width that the body's constructor sets as the form's maximum, and
    // the overlay may be 48 wider: 460 gives 508, 480 gives 528. Change the two numbers together.
    VeltoOverlay* overlay =
        openFormDialog(context, title, body, {primary, cancel},
                       {.minWidth = 320, .maxWidth = maxWidth + 48, .titleColor = titleColor});
    // The callback holds a guarded pointer, so a press after the body was destroyed does nothing.
    // The busy check stops a second press from starting the same work twice.
    QPointer<Dialog> dialog(body);
    primary->setOnPressed([dialog] {
        if (dialog && !dialog->busy())
            dialog->submit();
    });
    // Cancel finishes with false, which resultOf() reports the same way as a dialog that ended
    // without a value.
    QPointer<VeltoOverlay> guard(overlay);
    cancel->setOnPressed([guard] {
        if (guard)
            guard->finish(QVariant(false));
    });
    body->attach(overlay, primary, cancel);
    return overlay;
}

// Reduces the overlay's result to a bool: QVariant(true) gives true, while QVariant(false) from
// Cancel and an empty optional both give false. The overlay pointer is used just once, before the
// coroutine suspends, so it may dangle afterwards without harm.
QCoro::Task<bool> resultOf(VeltoOverlay* overlay) {
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    co_return result && result->toBool();
}

}  // namespace

// ---- enable sharing

EnableSharingDialog::EnableSharingDialog(state::ProviderContainer& ref, QWidget* parent)
    : SharedVaultDialogBody(ref, parent) {
    setObjectName(QStringLiteral("enableSharingDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* form = static_cast<QVBoxLayout*>(_form->layout());
    _form->setMaximumWidth(460);
    form->addWidget(
        dialogProse(l10n.pick("Generates a long-term identity key pair on this device. The "
                              "private key is encrypted with your master password and never "
                              "leaves it.",
                              "在本机生成一对长期身份密钥。私钥用你的主密码加密后只留在本地。")));
    form->addSpacing(4);
    form->addWidget(fieldLabel(l10n.pick("User ID (email)", "User ID(邮箱)")));
    _userId = makeInput("enableUserId", exampleUserId(), false,
                        l10n.pick("User ID (email)", "User ID(邮箱)"));
    form->addWidget(_userId);
    form->addWidget(fieldLabel(l10n.pick("Master password", "主密码")));
    _password = makeInput("enablePassword", l10n.pick("Master password", "主密码"), true,
                          l10n.pick("Master password", "主密码"));
    form->addWidget(_password);
    form->addWidget(fieldLabel(l10n.pick("Display name (optional)", "显示名(可选)")));
    // The one field that may stay blank; turnOn() then passes no name on.
    _displayName = makeInput(
        "enableDisplayName",
        l10n.pick("Nickname, visible to shared vault members", "昵称(共享保险库的成员会看到)"),
        false, l10n.pick("Display name (optional)", "显示名(可选)"));
    form->addWidget(_displayName);
    form->addWidget(makeErrorLine());
    _userId->lineEdit()->setFocus();
}

// Serves both pages: on the form it starts the work, on the result page it closes the overlay with
// true. The returned task is dropped, so the coroutine goes on by itself and may outlive this
// widget.
void EnableSharingDialog::submit() {
    if (_done) {
        if (_overlay)
            _overlay->finish(QVariant(true));
        return;
    }
    (void)turnOn();
}

// Works in two stages that fail differently. If enableSharing() throws, the form comes back with
// an error. If just the publishing fails, the identity exists all the same, so the result page
// appears with a warning card.
QCoro::Task<void> EnableSharingDialog::turnOn() {
    if (_busy || _done)
        co_return;
    // The widget can be destroyed during an await. This pointer is a local of the coroutine, so it
    // can still be asked afterwards, when reading a member through this might not be valid.
    QPointer<EnableSharingDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The ID loses surrounding blanks, but the password is taken exactly as typed. An ID of two
    // spaces is therefore refused as empty, while a password of two spaces is passed on.
    const QString userId = _userId->text().trimmed();
    const QString password = _password->text();
    if (userId.isEmpty()) {
        _error = l10n.pick("Please enter your user ID (email)", "请填写 User ID(邮箱)");
    } else if (password.isEmpty()) {
        _error = l10n.pick("Please enter your master password", "请输入主密码");
    } else {
        // Drops the message of an earlier attempt. Without this the check below would see the old
        // error and stop an attempt whose fields are now filled in.
        _error.reset();
    }
    if (_error) {
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    // A blank or whitespace-only name becomes an empty optional, not an empty string.
    std::optional<QString> displayName;
    if (const QString name = _displayName->text().trimmed(); !name.isEmpty())
        displayName = name;
    // Kept in a local because publishing happens after the first await, when _ref might belong to
    // a destroyed widget.
    auto service = _ref.read(sharedVaultServiceProvider);
    SharedIdentity identity;
    std::exception_ptr failure;
    try {
        identity = co_await service->enableSharing(userId, password, displayName);
    } catch (...) {
        // Stored for later: the message needs the widget, and whether that still exists is checked
        // first.
        failure = std::current_exception();
    }
    if (failure) {
        if (!self || closed())
            co_return;
        _busy = false;
        _error = friendlyError(
            failure, {.context = l10n.pick("Turning on sharing", "启用共享"), .ctx = this});
        refresh();
        co_return;
    }
    // No check of self comes before this. The new identity is published even if the dialog was
    // closed meanwhile, which works because this stage uses nothing but locals.
    bool published = true;
    try {
        co_await service->publishSelfIdentity(password);
    } catch (...) {
        published = false;
    }
    // The order matters: closed() reads a member, so self has to be tested first. The lines below
    // touch members and must stay after this check.
    if (!self || closed())
        co_return;
    // Has to be cleared before the result page is used: the primary button ignores presses while
    // busy, so Done would not close the dialog.
    _busy = false;
    _identity = identity;
    _published = published;
    const AppLocalizations& now = AppLocalizations::of(this);
    QWidget* card =
        published
            ? new HintCard(VeltoIcons::check, HintTone::success, std::nullopt,
                           now.pick("Your identity key has been published to your sync storage. "
                                    "Others can now fetch your public info and add you as a "
                                    "member.",
                                    "身份密钥已发布到同步存储 —— "
                                    "其他人可以获取到你的公开信息,并把你加为成员。"))
            : new HintCard(
                  VeltoIcons::alert, HintTone::warning, std::nullopt,
                  now.pick("Your identity key couldn't be published to sync storage (sync isn't "
                           "set up yet).\nUntil then nobody can fetch your public key, so nobody "
                           "can add you to a shared vault. Configure sync under Settings → Sync "
                           "settings, then come back and publish again with your master password.",
                           "身份密钥未能发布到同步存储(尚未配置同步)。\n别人现在拿不到你的公钥,"
                           "也就没法把你加进共享保险库。请先在 设置 → 同步设置 "
                           "里配置同步存储,再回来用主密码重新发布。"));
    card->setObjectName(published ? QStringLiteral("publishedCard")
                                  : QStringLiteral("notPublishedCard"));
    showResult(
        now.pick("Sharing is on — save your security fingerprint", "已启用 — 请记下你的安全指纹"),
        now.pick("Read this security fingerprint to the other person by phone or in "
                 "person. It's how they verify you out of band before adding you as a "
                 "member.",
                 "把这串安全指纹通过电话 / 当面读给对方,作为他把你加为成员前的带外校验依据。"),
        identity, {card});
    // Ends the button's loading state and hides Cancel, both of which showResult() leaves as they
    // were.
    refresh();
}

// ---- create

CreateSharedVaultDialog::CreateSharedVaultDialog(state::ProviderContainer& ref, QWidget* parent)
    : SharedVaultDialogBody(ref, parent) {
    setObjectName(QStringLiteral("createSharedVaultDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* form = static_cast<QVBoxLayout*>(_form->layout());
    _form->setMaximumWidth(460);
    form->addWidget(fieldLabel(l10n.pick("User ID (email)", "User ID(邮箱)")));
    _userId = makeInput("createUserId", exampleUserId(), false,
                        l10n.pick("User ID (email)", "User ID(邮箱)"));
    form->addWidget(_userId);
    form->addWidget(fieldLabel(l10n.pick("Vault name", "保险库名称")));
    _name = makeInput("createVaultName",
                      l10n.pick("e.g. Netflix family account", "例:Netflix 家庭账号"), false,
                      l10n.pick("Vault name", "保险库名称"));
    form->addWidget(_name);
    form->addWidget(fieldLabel(l10n.pick("Master password", "主密码")));
    _password = makeInput("createPassword", l10n.pick("Master password", "主密码"), true,
                          l10n.pick("Master password", "主密码"));
    form->addWidget(_password);
    form->addWidget(makeErrorLine());
    _userId->lineEdit()->setFocus();
}

// There is no result page here, so submit() has no closing role; create() closes the overlay
// itself.
void CreateSharedVaultDialog::submit() {
    (void)create();
}

// Creates the vault and finishes the overlay with true, or puts the error on the form and leaves
// the fields as typed for another try.
QCoro::Task<void> CreateSharedVaultDialog::create() {
    if (_busy)
        co_return;
    QPointer<CreateSharedVaultDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString userId = _userId->text().trimmed();
    const QString name = _name->text().trimmed();
    const QString password = _password->text();
    // The checks follow the order of the fields and stop at the first gap: with both the ID and
    // the name missing, just the ID is asked for.
    if (userId.isEmpty())
        _error = l10n.pick("Please enter your user ID (email)", "请填写 User ID(邮箱)");
    else if (name.isEmpty())
        _error = l10n.pick("Please enter a vault name", "请填写保险库名称");
    else if (password.isEmpty())
        _error = l10n.pick("Please enter your master password", "请输入主密码");
    else
        _error.reset();
    if (_error) {
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    std::exception_ptr failure;
    // Fetching the service is inside the try as well, so an exception from that also ends up as a
    // message on the form.
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        co_await service->createSharedVault(userId, password, name);
    } catch (...) {
        failure = std::current_exception();
    }
    // One check covers both outcomes. Past it the overlay is known to exist, so finish() is called
    // without a null test.
    if (!self || closed())
        co_return;
    // On success _busy stays true while the overlay closes, so a late press cannot create a second
    // vault.
    if (!failure) {
        _overlay->finish(QVariant(true));
        co_return;
    }
    _busy = false;
    _error = friendlyError(
        failure,
        {.context = l10n.pick("Creating the shared vault", "创建共享保险库"), .ctx = this});
    refresh();
}

// ---- rotate

RotateSelfIdentityDialog::RotateSelfIdentityDialog(state::ProviderContainer& ref, QWidget* parent)
    : SharedVaultDialogBody(ref, parent) {
    setObjectName(QStringLiteral("rotateIdentityDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* form = static_cast<QVBoxLayout*>(_form->layout());
    _form->setMaximumWidth(480);
    const QString explanation =
        l10n.isChinese()
            ? QStringLiteral(
                  "何时用:怀疑身份私钥泄露(设备被偷 / "
                  "恶意软件读到本地文件),或想主动更换身份密钥。\n\n"
                  "会发生什么:\n"
                  "• 本机生成全新的 X25519 + Ed25519 密钥对\n"
                  "• 旧的身份密钥被覆盖,无法恢复\n"
                  "• 已加入的共享保险库都是用旧公钥加密的 → 旋转后暂时无法访问 → "
                  "你需要联系每个保险库的管理员,用新的安全指纹重新邀请你\n"
                  "• 你自己创建的共享保险库里,属于你的那份密钥也会作废 —— "
                  "目前不会自动重新加密给你自己,需要管理员手动把你加回去")
            : QStringLiteral(
                  "When to use this: you suspect your identity private key has leaked (device "
                  "stolen, malware reading local files), or you simply want to replace it.\n\n"
                  "What happens:\n"
                  "• A brand-new X25519 + Ed25519 key pair is generated on this device\n"
                  "• Your old identity key is overwritten and cannot be recovered\n"
                  "• Shared vaults you belong to are encrypted to your old public key → they "
                  "become temporarily inaccessible → you'll need each vault's admin to re-invite "
                  "you with your new fingerprint\n"
                  "• Your own copy of the key in vaults you created is voided too — it isn't "
                  "re-encrypted to you automatically, so an admin has to add you back");
    // The explanation sits in a danger box, so it takes the primary text colour in place of the
    // subtitle's own.
    auto* text = dialogProse(explanation, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
    });
    form->addWidget(new TintedBox(TintedBox::Kind::danger, text));
    form->addSpacing(4);
    form->addWidget(fieldLabel(l10n.pick("Master password (confirm)", "主密码(确认)")));
    _password = makeInput("rotatePassword", l10n.pick("Master password", "主密码"), true,
                          l10n.pick("Master password (confirm)", "主密码(确认)"));
    form->addWidget(_password);
    auto* tickRow = new QWidget;
    auto* tickLayout = new QHBoxLayout(tickRow);
    tickLayout->setContentsMargins(0, 4, 0, 0);
    tickLayout->setSpacing(8);
    const QString tickText = l10n.pick(
        "I understand: shared vaults I belong to will be temporarily inaccessible, and each "
        "vault's admin has to re-invite me with my new fingerprint",
        "我已了解后果:已加入的共享保险库将暂时无法访问,"
        "需要每个保险库的管理员用新的安全指纹重新邀请我");
    // The box and the text beside it both go through setAcknowledged(). _acknowledged holds the
    // truth, and refresh() writes it back into the box, which keeps the two ways of ticking in
    // step.
    _tick = new VeltoCheckbox(
        false, [this](bool v) { setAcknowledged(v); }, std::nullopt, VeltoCheckboxSize::md);
    _tick->setObjectName(QStringLiteral("rotateAcknowledge"));
    _tick->setAccessibleName(tickText);
    tickLayout->addWidget(_tick, 0, Qt::AlignTop);
    auto* tickLabel = dialogProse(tickText, &VeltoText::rowTitle);
    // A tap on the text has no new value to pass on, so it inverts the stored one.
    auto* tap =
        new VeltoTapTarget(tickLabel, tickText, [this] { setAcknowledged(!_acknowledged); });
    tap->setObjectName(QStringLiteral("rotateAcknowledgeText"));
    tickLayout->addWidget(tap, 1);
    form->addWidget(tickRow);
    form->addWidget(makeErrorLine());
}

// Adds the tick to what the base updates. The base part must be called, or the error line, fields
// and buttons would stop following the state.
void RotateSelfIdentityDialog::refresh() {
    SharedVaultDialogBody::refresh();
    if (_tick)
        _tick->setValue(_acknowledged);
}

// Ignored during a request, so the consent that rotate() checked does not change while the keys
// are being replaced.
void RotateSelfIdentityDialog::setAcknowledged(bool acknowledged) {
    if (_busy)
        return;
    _acknowledged = acknowledged;
    refresh();
}

// Starts the rotation from the form; on the result page it closes the overlay with true, so Done
// does not rotate the keys a second time.
void RotateSelfIdentityDialog::submit() {
    if (_done) {
        if (_overlay)
            _overlay->finish(QVariant(true));
        return;
    }
    (void)rotate();
}

// Same two stages as EnableSharingDialog::turnOn(): a failed rotation returns to the form, while a
// failed publish still shows the new fingerprint, because the new keys already exist by then.
QCoro::Task<void> RotateSelfIdentityDialog::rotate() {
    if (_busy || _done)
        co_return;
    QPointer<RotateSelfIdentityDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString password = _password->text();
    // Consent is checked before the password. With the box unticked and the password empty, the
    // message is about the consequences.
    if (!_acknowledged)
        _error = l10n.pick(
            "Please confirm you understand the consequences — shared vaults you "
            "belong to will be temporarily inaccessible",
            "请先确认已了解后果(已加入的共享保险库将暂时无法访问)");
    else if (password.isEmpty())
        _error = l10n.pick("Please enter your master password", "请输入主密码");
    else
        _error.reset();
    if (_error) {
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    // Held locally for the publish call below, which runs after an await and even when the dialog
    // has been closed.
    auto service = _ref.read(sharedVaultServiceProvider);
    SharedIdentity identity;
    std::exception_ptr failure;
    try {
        identity = co_await service->rotateSelfIdentity(password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self || closed())
            co_return;
        _busy = false;
        _error = friendlyError(
            failure,
            {.context = l10n.pick("Rotating your identity keys", "旋转身份密钥"), .ctx = this});
        refresh();
        co_return;
    }
    bool published = true;
    try {
        co_await service->publishSelfIdentity(password);
    } catch (...) {
        published = false;
    }
    if (!self || closed())
        co_return;
    _busy = false;
    _identity = identity;
    _published = published;
    const AppLocalizations& now = AppLocalizations::of(this);
    // An unpublished key gets the danger tone here, where turning on sharing uses a warning: as
    // the card says, others go on receiving the old public key, not merely none.
    QWidget* publishCard =
        published
            ? new HintCard(VeltoIcons::check, HintTone::success, std::nullopt,
                           now.pick("Your new identity key has been published to your sync "
                                    "storage. Others will receive the new public key the next "
                                    "time they fetch your identity.",
                                    "新的身份密钥已发布到同步存储 —— "
                                    "其他人下次获取你的身份信息时就能拿到新公钥。"))
            : new HintCard(
                  VeltoIcons::alert, HintTone::danger, std::nullopt,
                  now.pick("Your new identity key couldn't be published to sync storage (sync may "
                           "not be set up).\nUntil it is, others still get your old public key, "
                           "and adding you as a member will fail verification with the new one. "
                           "Configure sync under Settings → Sync settings, then come back and "
                           "publish again.",
                           "新的身份密钥未能发布到同步存储(可能尚未配置同步)。\n"
                           "在配置好同步之前,别人拿到的仍是你的旧公钥,加成员时无法用新密钥通过"
                           "校验。请先在 设置 → 同步设置 里配置同步存储,再回来重新发布。"));
    publishCard->setObjectName(published ? QStringLiteral("publishedCard")
                                         : QStringLiteral("notPublishedCard"));
    // Shown whether or not publishing worked, since the rotation itself is what voids the old
    // keys.
    auto* voidCard = new HintCard(
        VeltoIcons::alert, HintTone::warning, std::nullopt,
        now.pick(
            "Your old identity key pair is now void. Every vault previously shared with you "
            "must be re-encrypted to your new public key before you can open it again.",
            "旧的身份密钥对已作废 —— 此前分享给你的保险库,都要用新公钥重新加密后你才能再打开。"));
    voidCard->setObjectName(QStringLiteral("oldKeyVoidCard"));
    showResult(now.pick("Rotated — your new fingerprint", "已旋转 — 新的安全指纹"),
               now.pick("A new identity key pair has been generated. Read the new security "
                        "fingerprint to the admin of every shared vault you belong to, by phone "
                        "or in person, so they can re-invite you with your new public key.",
                        "已生成新的身份密钥对。把这串新的安全指纹通过电话 / "
                        "当面告诉所有已加入的共享保险库的管理员,让他们用新公钥重新邀请你。"),
               identity, {publishCard, voidCard});
    // The dialog was opened with its title in the danger colour; the result page goes back to the
    // theme's title style. The lambda captures the overlay, not this, and reads the theme when it
    // is called, ignoring the scheme it is handed.
    if (VeltoLabel* t = formDialogTitle(_overlay))
        t->setStyleFn([overlay = _overlay](const VeltoColorScheme&) {
            return veltoTheme(overlay).dialog.titleStyle;
        });
    // Replaces the options from openDialog() and leaves out destructive, as the button now just
    // closes the dialog.
    if (_primary)
        _primary->setOptions({.variant = VeltoButtonVariant::primary, .size = VeltoButtonSize::sm});
    refresh();
}

// ---- publish again

PublishIdentityDialog::PublishIdentityDialog(state::ProviderContainer& ref, QWidget* parent)
    : SharedVaultDialogBody(ref, parent) {
    setObjectName(QStringLiteral("publishIdentityDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* form = static_cast<QVBoxLayout*>(_form->layout());
    _form->setMaximumWidth(420);
    form->addWidget(dialogProse(l10n.pick(
        "Puts your identity key in your sync storage, so others can fetch it and add you as a "
        "member.",
        "把你的身份密钥发布到同步存储,别人才能获取它并把你加为成员。")));
    form->addSpacing(4);
    form->addWidget(fieldLabel(l10n.pick("Master password", "主密码")));
    _password = makeInput("publishPassword", l10n.pick("Master password", "主密码"), true,
                          l10n.pick("Master password", "主密码"));
    form->addWidget(_password);
    form->addWidget(makeErrorLine());
}

// Like create, this closes by itself on success, so a press on the button means another attempt.
void PublishIdentityDialog::submit() {
    (void)publish();
}

// Publishes the existing identity again, for when the publish step after enabling or rotating
// failed. Success finishes the overlay with true; a failure returns to the form with its message.
QCoro::Task<void> PublishIdentityDialog::publish() {
    if (_busy)
        co_return;
    QPointer<PublishIdentityDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString password = _password->text();
    if (password.isEmpty()) {
        _error = l10n.pick("Please enter your master password", "请输入主密码");
        refresh();
        co_return;
    }
    _busy = true;
    // Clears the message of a failed attempt before the refresh, so it is not on screen while the
    // new one runs.
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        co_await service->publishSelfIdentity(password);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the outcome is looked at, because both branches below use members.
    if (!self || closed())
        co_return;
    if (!failure) {
        _overlay->finish(QVariant(true));
        co_return;
    }
    _busy = false;
    _error = friendlyError(
        failure, {.context = l10n.pick("Publishing your identity", "发布身份"), .ctx = this});
    refresh();
}

// ---- openers

VeltoOverlay* openEnableSharingDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    return openDialog<EnableSharingDialog>(context, ref,
                                           l10n.pick("Turn on sharing", "启用共享功能"),
                                           l10n.pick("Turn on", "启用"), 460, false);
}

VeltoOverlay* openCreateSharedVaultDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    return openDialog<CreateSharedVaultDialog>(context, ref,
                                               l10n.pick("New shared vault", "新建共享保险库"),
                                               l10n.pick("Create", "创建"), 460, false);
}

// The one opener that asks for a destructive primary button and a coloured title. rotate() undoes
// both on its result page, so a change here needs a look there.
VeltoOverlay* openRotateSelfIdentityDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    return openDialog<RotateSelfIdentityDialog>(
        context, ref, l10n.pick("Rotate identity keys", "旋转身份密钥"),
        l10n.pick("Rotate keys", "旋转密钥"), 480, true, &VeltoColorScheme::danger);
}

VeltoOverlay* openPublishIdentityDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    return openDialog<PublishIdentityDialog>(context, ref,
                                             l10n.pick("Publish your identity", "发布身份"),
                                             l10n.pick("Publish", "发布"), 420, false);
}

// Gives true once publishing has succeeded, as publish() finishes the overlay itself.
QCoro::Task<bool> showPublishIdentityDialog(QWidget* context, state::ProviderContainer& ref) {
    co_return co_await resultOf(openPublishIdentityDialog(context, ref));
}

// True comes from pressing Done on the result page, not from the moment the service call returns.
// The same goes for rotating.
QCoro::Task<bool> showEnableSharingDialog(QWidget* context, state::ProviderContainer& ref) {
    co_return co_await resultOf(openEnableSharingDialog(context, ref));
}

// Gives true as soon as the vault was created, and false after Cancel.
QCoro::Task<bool> showCreateSharedVaultDialog(QWidget* context, state::ProviderContainer& ref) {
    co_return co_await resultOf(openCreateSharedVaultDialog(context, ref));
}

QCoro::Task<bool> showRotateSelfIdentityDialog(QWidget* context, state::ProviderContainer& ref) {
    co_return co_await resultOf(openRotateSelfIdentityDialog(context, ref));
}

}  // namespace tessaro::ui
