/*
 * Runs the two-step dialog that adds a member to a shared vault: the first step fetches the other
 * person's identity, the second shows its fingerprint and collects the user's own ID, password,
 * the role and a confirming tick. Whether _identity is set decides the step. Handlers change the
 * shared state and call refresh(), which copies it to the widgets. The three coroutines shut each
 * other out through _busy, and after waiting they check that the dialog is still open before
 * touching it. The body must be attached to its overlay and buttons before use.
 */
#include "vault_ui/shared_vaults/add_member_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shared_vaults/shared_vault_parts.h"
#include "vault_ui/utils/form_dialog.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// Starts hidden, so it takes no room in the layout until refresh() has a message for it.
VeltoLabel* errorLine(const char* name) {
    auto* l = new VeltoLabel({}, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    l->setWrap(true);
    l->setObjectName(QString::fromLatin1(name));
    l->hide();
    return l;
}

VeltoLabel* prose(const QString& text) {
    auto* l = new VeltoLabel(text, &VeltoText::rowSubtitle);
    l->setWrap(true);
    return l;
}

// refresh() also runs in step one, when the step-two fields do not exist yet, so null is accepted.
// Read-only, unlike disabled, keeps the focus and the text selectable while a request runs.
void setBusyInput(VeltoInput* input, bool busy) {
    if (input && input->lineEdit())
        input->lineEdit()->setReadOnly(busy);
}

}  // namespace

// Builds step one only. The buttons and the overlay come later through attach(), so refresh() is
// not called here.
AddSharedMemberDialog::AddSharedMemberDialog(state::ProviderContainer& ref, QString vaultId,
                                             QWidget* parent)
    : QWidget(parent), _ref(ref), _vaultId(std::move(vaultId)) {
    setObjectName(QStringLiteral("addMemberDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    _stepOne = new QWidget(this);
    _stepOne->setMaximumWidth(460);
    auto* one = new QVBoxLayout(_stepOne);
    one->setContentsMargins(0, 0, 0, 0);
    one->setSpacing(10);
    one->addWidget(
        prose(l10n.pick("Enter their user ID. They must have already published their "
                        "identity key to the same sync storage.",
                        "输入对方的 User ID。对方必须已经把自己的身份密钥发布到同一个同步存储。")));
    one->addWidget(fieldLabel(l10n.pick("Their user ID (email)", "对方 User ID(邮箱)")));
    _theirId = new VeltoInput({.hint = QStringLiteral("bob@example.com"),
                               .onChanged = [](const QString&) {},  // editable
                               .autocorrect = false,
                               .autofocus = true});
    _theirId->setObjectName(QStringLiteral("addMemberTheirId"));
    _theirId->setAccessibleName(l10n.pick("Their user ID (email)", "对方 User ID(邮箱)"));
    // Submitting the field does what the primary button does in this step. The task is not
    // awaited, because next() catches the service's failures and shows them itself.
    connect(_theirId, &VeltoInput::submitted, this, [this] { (void)next(); });
    one->addWidget(_theirId);
    _errorOne = errorLine("addMemberError");
    one->addWidget(_errorOne);
    _column->addWidget(_stepOne);
}

// Must run before the user can act: the coroutines take a null overlay for a closed dialog and
// would drop their result with _busy still set.
void AddSharedMemberDialog::attach(VeltoOverlay* overlay, VeltoButton* primary,
                                   VeltoButton* cancel) {
    _overlay = overlay;
    _primary = primary;
    _cancel = cancel;
    refresh();
}

// Runs once, from next(), when the first identity has arrived; a second call would add a second
// set of fields. Step one is hidden and not deleted, because refresh() still uses its input. The
// identity line and the fingerprint stay empty until showIdentity() fills them.
void AddSharedMemberDialog::buildStepTwo() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _stepOne->hide();
    _stepTwo = new QWidget(this);
    _stepTwo->setMaximumWidth(480);
    auto* two = new QVBoxLayout(_stepTwo);
    two->setContentsMargins(0, 0, 0, 0);
    two->setSpacing(10);
    _identityLine = new VeltoLabel({}, &VeltoText::cardTitle);
    _identityLine->setObjectName(QStringLiteral("addMemberIdentity"));
    _identityLine->setWrap(true);
    two->addWidget(_identityLine);
    // An empty layout that keeps the banner's place between the identity and the fingerprint, so
    // the banner can come and go without the rows around it moving in order.
    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setContentsMargins(0, 0, 0, 0);
    two->addLayout(_bannerSlot);
    _fingerprint = new FingerprintBox({}, _stepTwo);
    two->addWidget(_fingerprint);
    auto* noteText = prose(l10n.pick(
        "Verify this security fingerprint with them over an out-of-band channel — phone, in "
        "person, or Signal. A forged fingerprint means an attacker gets access to this shared "
        "vault.",
        "请通过电话 / 当面 / Signal "
        "等带外渠道,与对方核对这串安全指纹是否一致。指纹被伪造,意味着攻击者会拿到这个共享保险库的"
        "访问权。"));
    two->addWidget(new TintedBox(TintedBox::Kind::muted, noteText, VeltoIcons::shieldAlert,
                                 &VeltoColorScheme::warning));

    two->addWidget(fieldLabel(l10n.pick("Your user ID", "你的 User ID")));
    _yourId = new VeltoInput({.hint = QStringLiteral("you@example.com"),
                              .onChanged = [](const QString&) {},  // editable
                              .autocorrect = false});
    _yourId->setObjectName(QStringLiteral("addMemberYourId"));
    _yourId->setAccessibleName(l10n.pick("Your user ID", "你的 User ID"));
    two->addWidget(_yourId);
    two->addWidget(fieldLabel(l10n.pick("Your master password", "你的主密码")));
    _password = new VeltoInput({.hint = l10n.pick("Master password", "主密码"),
                                .obscure = true,
                                .onChanged = [](const QString&) {},  // editable
                                .autocorrect = false});
    _password->setObjectName(QStringLiteral("addMemberPassword"));
    _password->setAccessibleName(l10n.pick("Your master password", "你的主密码"));
    connect(_password, &VeltoInput::submitted, this, [this] { (void)add(); });
    two->addWidget(_password);
    two->addWidget(fieldLabel(l10n.pick("Role", "角色")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Both chips report to selectRole(), and refresh() hands the stored role back to both, so they
    // cannot disagree about the choice.
    auto choose = [this](const QString& v) { selectRole(v); };
    _admin = new RoleChip(l10n.pick("Admin", "管理员"), QStringLiteral("admin"), choose);
    _admin->setObjectName(QStringLiteral("addMemberRoleAdmin"));
    _member = new RoleChip(l10n.pick("Member", "成员"), QStringLiteral("member"), choose);
    _member->setObjectName(QStringLiteral("addMemberRoleMember"));
    chips->addWidget(_admin);
    chips->addWidget(_member);
    chips->addStretch(1);
    two->addLayout(chips);
    auto* tickRow = new QWidget;
    auto* tickLayout = new QHBoxLayout(tickRow);
    tickLayout->setContentsMargins(0, 4, 0, 0);
    tickLayout->setSpacing(8);
    _tick = new VeltoCheckbox(
        false, [this](bool v) { setVerified(v); }, std::nullopt, VeltoCheckboxSize::md);
    _tick->setObjectName(QStringLiteral("addMemberVerified"));
    const QString tickText = l10n.pick("I have verified this fingerprint with them out of band",
                                       "我已通过带外渠道与对方核对了安全指纹");
    _tick->setAccessibleName(tickText);
    tickLayout->addWidget(_tick, 0, Qt::AlignTop);
    auto* tickLabel = new VeltoLabel(tickText, &VeltoText::rowTitle);
    tickLabel->setWrap(true);
    // The wording can be clicked as well as the box. It gets no new value from the control, so it
    // flips the stored one.
    auto* tickTap = new VeltoTapTarget(
        tickLabel, tickText, [this] { setVerified(!_verified); }, true);
    tickTap->setObjectName(QStringLiteral("addMemberVerifiedText"));
    tickLayout->addWidget(tickTap, 1);
    two->addWidget(tickRow);
    _errorTwo = errorLine("addMemberError");
    two->addWidget(_errorTwo);
    _column->addWidget(_stepTwo);
    if (_overlay)
        if (VeltoLabel* title = formDialogTitle(_overlay))
            title->setText(l10n.pick("Add member (2 of 2) — verify the fingerprint",
                                     "加成员(2/2)— 带外核对安全指纹"));
    _yourId->lineEdit()->setFocus();
}

// Needs _identity set and step two built. It runs for the first identity and again after a new key
// is accepted, so it replaces what an earlier call left.
void AddSharedMemberDialog::showIdentity() {
    const SharedIdentity& id = *_identity;
    QString line = id.accountId;
    if (id.displayName)
        line += QStringLiteral(" (") + *id.displayName + QLatin1Char(')');
    _identityLine->setText(line);
    // deleteLater() and not delete, since this can be reached from acceptNewKey(), which the
    // banner's own button starts. Clearing the pointer keeps refresh() from touching a banner that
    // is on its way out.
    if (_banner) {
        _banner->hide();
        _banner->deleteLater();
        _banner = nullptr;
    }
    // Only a state that is present and reads "changed" brings the banner; an absent state or any
    // other value shows none.
    if (id.pinState && *id.pinState == QLatin1String("changed")) {
        _banner = new TofuWarningBanner(
            id.accountId, [this] { (void)acceptNewKey(); }, _stepTwo);
        _bannerSlot->addWidget(_banner);
    }
    _fingerprint->setFingerprint(id.fingerprint);
}

// Safe to call at any moment in either step, as it only copies state to widgets and skips those
// not built yet. Every change of state has to be followed by it, or the screen keeps the old
// values.
void AddSharedMemberDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool two = _identity.has_value();
    // The message goes to the line of the step on screen. A failed first fetch leaves _identity
    // unset, so its error appears in step one.
    VeltoLabel* error = two ? _errorTwo : _errorOne;
    if (error) {
        error->setText(_error.value_or(QString()));
        error->setVisible(_error.has_value());
    }
    setBusyInput(_theirId, _busy);
    setBusyInput(_yourId, _busy);
    setBusyInput(_password, _busy);
    // One test is enough for the three controls, because buildStepTwo() makes both chips and the
    // tick box together.
    if (_admin) {
        _admin->setGroupValue(_role);
        _member->setGroupValue(_role);
        _admin->setInteractive(!_busy);
        _member->setInteractive(!_busy);
        _tick->setValue(_verified);
    }
    // Accepting another key while an add is on its way would show one identity and add another.
    if (_banner)
        _banner->acceptButton()->setDisabled(_busy);
    if (_primary) {
        _primary->setLabel(two ? l10n.pick("Add", "加入") : l10n.pick("Next", "下一步"));
        _primary->setLoading(_busy);
    }
    if (_cancel)
        _cancel->setDisabled(_busy);
}

// Ignored while a request runs, so the chips keep showing the role that add() sent.
void AddSharedMemberDialog::selectRole(const QString& role) {
    if (_busy)
        return;
    _role = role;
    refresh();
}

// Held still while a request runs, so the tick cannot change between the check in add() and the
// outcome.
void AddSharedMemberDialog::setVerified(bool verified) {
    if (_busy)
        return;
    _verified = verified;
    refresh();
}

// Leaves at once when a request is running or an identity is already there, so submitting twice
// starts one fetch and step two is built once.
QCoro::Task<void> AddSharedMemberDialog::next() {
    if (_busy || _identity)
        co_return;
    QPointer<AddSharedMemberDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString theirs = _theirId->text().trimmed();
    if (theirs.isEmpty()) {
        _error = l10n.pick("Please enter their user ID", "请填写对方的 User ID");
        refresh();
        co_return;
    }
    _busy = true;
    _error.reset();
    refresh();
    // The failure is kept and handled after the try block, so that success and failure both pass
    // the check for a closed dialog before any member is touched.
    std::exception_ptr failure;
    SharedIdentity fetched;
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        fetched = co_await service->fetchRemoteIdentity(theirs);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order counts: self is tested first, because reading _overlay from a deleted dialog would
    // be invalid. If the dialog is gone or finished, neither result nor error is shown.
    if (!self || !_overlay || _overlay->isFinished())
        co_return;
    _busy = false;
    if (failure) {
        _error = friendlyError(
            failure,
            {.context = l10n.pick("Fetching their identity", "获取对方的身份信息"), .ctx = this});
    } else {
        // Set before the two calls below, since showIdentity() dereferences it, and refresh() then
        // reads it to switch the button from "Next" to "Add".
        _identity = fetched;
        buildStepTwo();
        showIdentity();
    }
    refresh();
}

QCoro::Task<void> AddSharedMemberDialog::add() {
    if (_busy || !_identity)
        co_return;
    QPointer<AddSharedMemberDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString yours = _yourId->text().trimmed();
    // Taken exactly as typed, unlike the ID above: spaces at either end may belong to the
    // password.
    const QString password = _password->text();
    // One message at a time, in the order of the fields: with an empty ID and no tick, only the ID
    // is asked for. When all is filled in, the last branch clears the message of an earlier
    // attempt.
    if (yours.isEmpty())
        _error = l10n.pick("Please enter your own user ID", "请填写你自己的 User ID");
    else if (password.isEmpty())
        _error = l10n.pick("Please enter your master password", "请输入主密码");
    else if (!_verified)
        _error =
            l10n.pick("Please tick the box confirming you verified the fingerprint out of band",
                      "请先勾选「我已通过带外渠道与对方核对了安全指纹」");
    else
        _error.reset();
    if (_error) {
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    // A copy held by the coroutine, so the account and the two keys sent belong to one and the
    // same identity.
    const SharedIdentity who = *_identity;
    std::exception_ptr failure;
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        co_await service->addSharedMember(yours, password, _vaultId, who.accountId,
                                          who.x25519PublicKey, who.ed25519PublicKey, _role);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !_overlay || _overlay->isFinished())
        co_return;
    // _busy stays set on success, so no second add can start while the overlay closes. The true
    // given here is what showAddSharedMemberDialog() returns.
    if (!failure) {
        _overlay->finish(QVariant(true));
        co_return;
    }
    // After a failure the fields, the role and the tick keep their values, so the user can correct
    // one thing and press again.
    _busy = false;
    _error = friendlyError(failure,
                           {.context = l10n.pick("Adding the member", "添加成员"), .ctx = this});
    refresh();
}

// Forgets the pinned key and fetches the identity anew. If either call throws, the old identity,
// its fingerprint and the banner stay on screen with the error, and the button can be pressed
// again.
QCoro::Task<void> AddSharedMemberDialog::acceptNewKey() {
    if (!_identity || _busy)
        co_return;
    QPointer<AddSharedMemberDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A local copy, because the second call below runs after a wait, when the dialog and its
    // _identity may be gone.
    const QString accountId = _identity->accountId;
    _busy = true;
    refresh();
    std::exception_ptr failure;
    SharedIdentity fetched;
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        co_await service->clearIdentityPin(accountId);
        fetched = co_await service->fetchRemoteIdentity(accountId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !_overlay || _overlay->isFinished())
        co_return;
    _busy = false;
    if (failure) {
        _error = friendlyError(
            failure,
            {.context = l10n.pick("Refreshing their identity", "刷新对方的身份信息"), .ctx = this});
    } else {
        // The tick said that the fingerprint on screen was compared; a new one has not been.
        if (fetched.fingerprint != _identity->fingerprint)
            _verified = false;
        // Replaced only after the comparison above; done earlier, the two fingerprints would
        // always match and an old tick would stand for a new key.
        _identity = fetched;
        showIdentity();
    }
    refresh();
}

// Opens the dialog without waiting for its result. The context must not be null. The buttons are
// made with empty handlers, because the handlers need the body and the overlay, which come later.
VeltoOverlay* openAddSharedMemberDialog(QWidget* context, state::ProviderContainer& ref,
                                        const QString& vaultId) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* primary =
        new VeltoButton(l10n.pick("Next", "下一步"), {},
                        {.variant = VeltoButtonVariant::primary, .size = VeltoButtonSize::sm});
    primary->setObjectName(QStringLiteral("addMemberPrimary"));
    auto* cancel =
        new VeltoButton(l10n.pick("Cancel", "取消"), {},
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    cancel->setObjectName(QStringLiteral("addMemberCancel"));
    // Made in the window first, so that it finds the window's language.
    auto* body = new AddSharedMemberDialog(ref, vaultId, context->window());
    VeltoOverlay* overlay =
        openFormDialog(context, l10n.pick("Add member (1 of 2)", "加成员(1/2)"), body,
                       {primary, cancel}, {.minWidth = 320, .maxWidth = 528});
    QPointer<AddSharedMemberDialog> dialog(body);
    QPointer<VeltoOverlay> guard(overlay);
    // One button serves both steps, so the step is looked up at each press and not when the
    // handler is set. The guarded pointer covers a press that arrives after the body is gone.
    primary->setOnPressed([dialog] {
        if (!dialog)
            return;
        if (dialog->identity())
            (void)dialog->add();
        else
            (void)dialog->next();
    });
    cancel->setOnPressed([guard] {
        if (guard)
            guard->finish(QVariant(false));
    });
    // Comes last, when overlay and buttons exist; it also does the first refresh().
    body->attach(overlay, primary, cancel);
    return overlay;
}

// Waits until the overlay closes. A close without a value and the false from Cancel both give
// false, so true means that the service call ended without an error.
QCoro::Task<bool> showAddSharedMemberDialog(QWidget* context, state::ProviderContainer& ref,
                                            QString vaultId) {
    VeltoOverlay* overlay = openAddSharedMemberDialog(context, ref, vaultId);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    co_return result && result->toBool();
}

}  // namespace tessaro::ui
