/*
 * Shows one shared vault's members and lets the user add or revoke them. build() lays out the
 * vault ID card and an empty section; rebuild() fills it from the provider entry for this vault
 * ID. Revoking passes through a menu, a confirmation and a credentials dialog before the service
 * is called, and leaving any of them ends the flow without a change. Each dialog hands back an
 * optional QVariant, with nullopt for a cancel. After adding or revoking, both the member list and
 * the vault list are invalidated, and the listener redraws the page.
 */
#include "vault_ui/shared_vaults/shared_vault_members_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shared_vaults/add_member_dialog.h"
#include "vault_ui/shared_vaults/shared_vault_parts.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/utils/form_dialog.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sub_page_frame.h"

namespace tessaro::ui {

namespace {

// Wraps like the page's other explanations, so a long sentence grows in height and not in width.
VeltoLabel* memberProse(const QString& text, VeltoLabel::StyleFn style = &VeltoText::rowSubtitle) {
    auto* l = new VeltoLabel(text, std::move(style));
    l->setWrap(true);
    return l;
}

class MemberSeparator final : public QWidget {
public:
    MemberSeparator() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).separator);
    }
};

// Used for the vault ID and the fingerprints, which users need to select and copy; hence a plain
// QLabel with selection by mouse and keyboard.
QLabel* selectable(const QString& text, int pixelSize, bool mono, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    // By default QLabel guesses the format and would render text that looks like markup, such as
    // "<b>x</b>", as rich text. Plain text shows each character as it is.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont f;
    // Families are tried in order and the first one installed is used, so the list covers several
    // platforms. Without mono the default family stays and only the size is set.
    if (mono)
        f.setFamilies({QStringLiteral("SF Mono"), QStringLiteral("JetBrains Mono"),
                       QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                       QStringLiteral("monospace")});
    f.setPixelSize(pixelSize);
    l->setFont(f);
    return l;
}

// A selectable text whose colour follows a token of the theme in force.
class TokenText final : public QWidget {
public:
    // Takes the label over as its child, so the caller must pass a label that exists and must not
    // delete it. The token is kept as a pointer to member and resolved when painting.
    TokenText(QLabel* label, QColor VeltoColorScheme::*color) : _label(label), _color(color) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        label->setParent(this);
        l->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor c = velto(this).*_color;
        QPalette pal = _label->palette();
        // Setting a palette makes the label repaint. Doing so only when the colour differs keeps a
        // paint from causing another one each time, while a theme switch is still picked up at the
        // next paint.
        if (pal.color(QPalette::WindowText) != c) {
            pal.setColor(QPalette::WindowText, c);
            _label->setPalette(pal);
        }
    }

private:
    QLabel* _label;
    QColor VeltoColorScheme::*_color;
};

// Returns the confirming button first and the cancelling one second, an order wire() depends on.
// Both start without a handler, because the overlay they must close is made later, from these very
// buttons.
QList<QWidget*> dialogButtons(const QString& confirm, bool destructive, const char* confirmName,
                              const QString& cancel) {
    auto* ok = new VeltoButton(confirm, {},
                               {.variant = VeltoButtonVariant::primary,
                                .size = VeltoButtonSize::sm,
                                .destructive = destructive});
    ok->setObjectName(QString::fromLatin1(confirmName));
    auto* no = new VeltoButton(cancel, {},
                               {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    // The same name in both dialogs; the confirming button is the one named by the caller.
    no->setObjectName(QStringLiteral("revokeCancel"));
    return {ok, no};
}

// Connects the buttons to the overlay once it exists. Confirming finishes it with the value of
// ok(), cancelling with nullopt. ok runs at the press and not here, so it sees what the user has
// typed by then.
void wire(VeltoOverlay* overlay, const QList<QWidget*>& buttons, std::function<QVariant()> ok) {
    // The handlers hold a guarded pointer: a press that arrives after the overlay is gone does
    // nothing.
    QPointer<VeltoOverlay> guard(overlay);
    // The cast is unchecked, so the list must hold at least two entries and the first two must be
    // VeltoButtons, as dialogButtons() returns them.
    static_cast<VeltoButton*>(buttons[0])->setOnPressed([guard, ok] {
        if (guard)
            guard->finish(ok());
    });
    static_cast<VeltoButton*>(buttons[1])->setOnPressed([guard] {
        if (guard)
            guard->finish(std::nullopt);
    });
}

}  // namespace

// Opens the question and returns at once; nobody is removed here. The caller awaits the overlay's
// result, which is true after confirming. The kind picks the texts, the title colour and the
// width.
VeltoOverlay* openRevokeConfirmation(QWidget* context, RevokeKind kind, const QString& accountId) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const bool hard = kind == RevokeKind::revokeCompletely;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // The two texts must match what the removal does with each kind: this branch speaks of a new
    // key and re-encryption, the other only of leaving the member list.
    if (hard) {
        col->addWidget(memberProse(l10n.pick(
            "This removes them from the member list, rotates the shared vault key, and "
            "re-encrypts it for everyone who remains.\n\nOther members pick up the new key on "
            "their next sync — nothing for them to do.\nThis cannot be undone.",
            "会把对方从成员名单中移除,更换这个共享保险库的密钥,并为所有剩余成员重新加密。\n\n"
            "其他成员下次同步时会自动拿到新密钥,无需任何操作。\n此操作不可逆。")));
        col->addWidget(new HintCard(
            VeltoIcons::alert, HintTone::warning, std::nullopt,
            l10n.pick("Their old devices can still open password copies they already downloaded "
                      "— an inherent limit of any end-to-end encrypted design. But they get "
                      "nothing written or updated afterwards, which is the whole point of "
                      "revoking completely.",
                      "对方的旧设备仍能打开此前已下载的密码副本 —— "
                      "这是任何端到端加密方案的固有上限。但之后新增或更新的内容他一概拿不到,"
                      "这正是彻底收回的意义。")));
    } else {
        col->addWidget(
            memberProse(l10n.pick("Removes them from the member list, so they can no longer "
                                  "fetch new content from this shared vault.",
                                  "会把对方从成员名单中移除,之后他再也拿不到这个共享保险库的新"
                                  "内容。")));
        col->addWidget(new HintCard(
            VeltoIcons::alert, HintTone::warning, std::nullopt,
            l10n.pick("Their old devices can still decrypt earlier copies with the key they "
                      "already hold. To cut those off too, use \"Revoke completely\" instead — it "
                      "rotates the vault key and re-encrypts every item.",
                      "对方的旧设备仍能用手上已有的密钥打开旧版本的密码副本。要连旧设备一起断掉,"
                      "请改用「彻底收回」—— 它会更换保险库密钥并重新加密所有条目。")));
    }
    // Both kinds use the destructive style, since either one takes access away; only the label
    // tells them apart.
    const QList<QWidget*> buttons =
        dialogButtons(hard ? l10n.pick("Revoke & rotate key", "彻底收回并换密钥")
                           : l10n.pick("Stop sharing", "停止共享"),
                      true, "revokeConfirm", l10n.pick("Cancel", "取消"));
    const QString title =
        hard ? l10n.pick(QStringLiteral("Revoke ") + accountId + QStringLiteral(" completely"),
                         QStringLiteral("彻底收回 ") + accountId + QStringLiteral(" 的访问权"))
             : l10n.pick(QStringLiteral("Stop sharing with ") + accountId,
                         QStringLiteral("停止与 ") + accountId + QStringLiteral(" 共享"));
    // The 48 comes on top of the width meant for the text: 460 + 48 = 508 for the complete
    // revocation, whose texts are longer, and 420 + 48 = 468 for the other.
    VeltoOverlay* overlay =
        openFormDialog(context, title, body, buttons,
                       {.minWidth = 320,
                        .maxWidth = (hard ? 460.0 : 420.0) + 48,
                        .titleColor = hard ? &VeltoColorScheme::danger : nullptr});
    // Confirming carries no data beyond the fact itself, so the value is a plain true.
    wire(overlay, buttons, [] { return QVariant(true); });
    return overlay;
}

// Asks for the user ID and master password and hands both back as a map with the keys "userId" and
// "password", which revoke() reads by the same names. Nothing is checked here; empty fields come
// back as empty strings.
VeltoOverlay* openRevokeCredentials(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    body->setMaximumWidth(420);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* userId = new VeltoInput({.hint = l10n.pick("Your user ID", "你的 User ID"),
                                   .onChanged = [](const QString&) {},  // editable
                                   .autocorrect = false,
                                   .autofocus = true});
    userId->setObjectName(QStringLiteral("revokeUserId"));
    userId->setAccessibleName(l10n.pick("Your user ID", "你的 User ID"));
    // Obscured, so the password is not readable on the screen, and without autocorrection, which
    // could alter what was typed.
    auto* password = new VeltoInput({.hint = l10n.pick("Master password", "主密码"),
                                     .obscure = true,
                                     .onChanged = [](const QString&) {},  // editable
                                     .autocorrect = false});
    password->setObjectName(QStringLiteral("revokePassword"));
    password->setAccessibleName(l10n.pick("Master password", "主密码"));
    col->addWidget(userId);
    col->addWidget(password);
    const QList<QWidget*> buttons = dialogButtons(l10n.pick("Revoke", "撤回"), true, "revokeSubmit",
                                                  l10n.pick("Cancel", "取消"));
    VeltoOverlay* overlay =
        openFormDialog(context, l10n.pick("Confirm your master password", "确认主密码"), body,
                       buttons, {.minWidth = 320, .maxWidth = 420 + 48});
    // Guarded because the handler is kept by the button and could run when an input has been
    // destroyed; that field then counts as empty.
    QPointer<VeltoInput> u(userId), p(password);
    wire(overlay, buttons, [u, p] {
        return QVariant(QVariantMap{{QStringLiteral("userId"), u ? u->text() : QString()},
                                    {QStringLiteral("password"), p ? p->text() : QString()}});
    });
    return overlay;
}

// The ID is moved into the member, so the body has to use _vaultId; the parameter is no longer
// usable there.
SharedVaultMembersPage::SharedVaultMembersPage(state::ProviderContainer& ref, QString vaultId,
                                               QWidget* parent)
    : QWidget(parent), _ref(ref), _vaultId(std::move(vaultId)) {
    setObjectName(QStringLiteral("page.SharedVaultMembersPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must precede rebuild(), which needs the _section layout made here.
    build();
    // The provider is addressed by vault ID. Listening, reading and invalidating all pass the same
    // _vaultId, so they concern the same entry and not another vault's members.
    _ref.listen(sharedVaultMembersProvider(_vaultId), this,
                [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

void SharedVaultMembersPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are of the window's language; made again once every widget saw the change.
    if (event->type() == QEvent::LanguageChange) {
        // Bound to the page as context object: if the page is destroyed first, the deferred call
        // is dropped.
        QTimer::singleShot(0, this, [this] {
            build();
            rebuild();
        });
    }
}

// Makes the header card and the empty member section, replacing an earlier frame. As on the list
// page, a rebuild() has to follow for the members to appear.
void SharedVaultMembersPage::build() {
    if (_frame) {
        _frame->hide();
        _frame->deleteLater();
    }
    // Belongs to the old frame and is deleted with it; a pointer kept here would dangle at a later
    // rebuild().
    _shown = nullptr;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* frame = new SubPageFrame(_ref, l10n.pick("Shared vault members", "共享保险库成员"), 760,
                                   QMargins(28, 24, 28, 32), this);
    _frame = frame;
    layout()->addWidget(frame);
    QVBoxLayout* column = frame->column();
    column->setSpacing(16);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    auto* idCol = new QVBoxLayout;
    idCol->setSpacing(4);
    idCol->addWidget(fieldLabel(l10n.pick("Vault ID", "保险库 ID")));
    // Selectable so that the ID can be copied, and monospaced so that similar characters are
    // easier to tell apart.
    QLabel* id = selectable(_vaultId, 13, true);
    id->setObjectName(QStringLiteral("sharedVaultId"));
    idCol->addWidget(new TokenText(id, &VeltoColorScheme::textPrimary));
    headerRow->addLayout(idCol, 1);
    auto* add = new VeltoButton(l10n.pick("Add member", "加成员"), [this] { (void)addMember(); },
                                {.size = VeltoButtonSize::sm, .leadingIcon = VeltoIcons::plus});
    add->setObjectName(QStringLiteral("sharedAddMember"));
    headerRow->addWidget(add, 0, Qt::AlignVCenter);
    column->addWidget(new VeltoCard(header));
    auto* section = new QWidget;
    _section = new QVBoxLayout(section);
    _section->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);
    column->addStretch(1);
}

// Chooses the error card, the member card or a spinner from the present state of the provider,
// with the error tested first, and puts it in place of what was shown.
void SharedVaultMembersPage::rebuild() {
    const auto value = _ref.read(sharedVaultMembersProvider(_vaultId));
    QWidget* next = nullptr;
    if (value.hasError()) {
        next = errorCard(value.error());
    } else if (value.hasData()) {
        next = membersCard(*value.value());
    } else {
        auto* holder = new QWidget;
        auto* l = new QHBoxLayout(holder);
        l->setContentsMargins(0, 24, 0, 24);
        l->addWidget(new BusySpinner, 0, Qt::AlignCenter);
        next = holder;
    }
    // The old widget disappears now but is deleted only when control is back in the event loop, as
    // one of its own buttons may have led here.
    if (_shown) {
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = next;
    _section->addWidget(next);
}

// Builds the card for a list that has been read. An empty list gets a sentence instead of rows,
// and the loop below then doesn't run.
QWidget* SharedVaultMembersPage::membersCard(const QList<SharedMember>& members) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (members.isEmpty()) {
        auto* empty = memberProse(
            l10n.pick("No members yet (nothing cached on this device — sync once first)",
                      "还没有成员(本机没有缓存 — 请先同步一次)"));
        empty->setAlignment(Qt::AlignHCenter);
        empty->setObjectName(QStringLiteral("sharedMembersEmpty"));
        col->addWidget(empty);
    }
    for (qsizetype i = 0; i < members.size(); ++i) {
        // Refers into the provider's list, which holds only while this method runs. What has to
        // last longer, such as the handler of the More button, takes a copy.
        const SharedMember& member = members[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("member.") + member.accountId);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 12, 0, 12);
        rowLayout->setSpacing(10);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        auto* who = new VeltoLabel(member.accountId, &VeltoText::rowTitle);
        who->setObjectName(QStringLiteral("memberAccount"));
        first->addWidget(who);
        first->addWidget(new RoleBadge(member.role, sharedVaultRoleLabel(l10n, member.role)), 0,
                         Qt::AlignVCenter);
        first->addStretch(1);
        text->addLayout(first);
        QLabel* fp = selectable(member.fingerprint, 11, true);
        fp->setObjectName(QStringLiteral("memberFingerprint"));
        text->addWidget(new TokenText(fp, &VeltoColorScheme::textSecondary));
        rowLayout->addLayout(text, 1);
        // The owner's row gets no menu, so the owner can't be picked for revocation here. The
        // comparison is exact and case-sensitive; a member with any other role text gets the
        // button.
        if (member.role != QLatin1String("owner")) {
            auto* more = new VeltoIconButton(VeltoIcons::dots, {}, l10n.pick("More", "更多"), 28);
            more->setObjectName(QStringLiteral("memberMore"));
            // The button is made without a handler because the handler needs the button itself as
            // the menu's anchor. The guarded pointer turns null if a rebuild has deleted the
            // button.
            QPointer<VeltoIconButton> anchor(more);
            more->setOnPressed([this, member, anchor] { (void)revokeMenu(member, anchor); });
            rowLayout->addWidget(more, 0, Qt::AlignVCenter);
        }
        col->addWidget(row);
        // A line between neighbours, none after the last: two members get one line, a single
        // member gets none.
        if (i + 1 < members.size())
            col->addWidget(new MemberSeparator);
    }
    // Rows bring 12 px of their own above and below, so 4 more make 16 at the card's edge. The
    // sentence for an empty list has no such margin and gets 18.
    auto* card = new VeltoCard(
        inner, QMargins(18, members.isEmpty() ? 18 : 4, 18, members.isEmpty() ? 18 : 4));
    card->setObjectName(QStringLiteral("sharedMembers"));
    return card;
}

// The failed read is shown in words, with a button to try again, in the place where the members
// would be.
QWidget* SharedVaultMembersPage::errorCard(const std::exception_ptr& error) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* title = new VeltoLabel(l10n.pick("Couldn't load the member list", "无法加载成员列表"),
                                 &VeltoText::cardTitle);
    title->setObjectName(QStringLiteral("sharedMembersError"));
    col->addWidget(title);
    col->addWidget(memberProse(
        friendlyError(error, {.context = l10n.pick("Loading members", "加载成员"), .ctx = this})));
    auto* retryButton =
        new VeltoButton(l10n.pick("Retry", "重试"), [this] { retry(); },
                        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm});
    retryButton->setObjectName(QStringLiteral("sharedMembersRetry"));
    col->addWidget(retryButton, 0, Qt::AlignLeft);
    return new VeltoCard(inner);
}

// Drops the stored result for this vault alone; the listener redraws once the provider changes.
void SharedVaultMembersPage::retry() {
    _ref.invalidate(sharedVaultMembersProvider(_vaultId));
}

// The dialog does the adding; this method refreshes what depends on it. The guard comes before any
// use of _ref or _vaultId after the await, as both are members of the page.
QCoro::Task<void> SharedVaultMembersPage::addMember() {
    QPointer<SharedVaultMembersPage> self(this);
    const bool added = co_await showAddSharedMemberDialog(this, _ref, _vaultId);
    if (!self)
        co_return;
    // Read again whatever the dialog answered: an add that finished after the dialog was closed
    // by a tap outside is a member all the same.
    _ref.invalidate(sharedVaultMembersProvider(_vaultId));
    // The vault list shows a member count in its subtitle, so it is outdated as well.
    _ref.invalidate(mySharedVaultsProvider);
    if (added)
        ToastManager::show(this, AppLocalizations::of(this).pick("Member added", "已加入成员"));
}

// member is taken by value because the coroutine goes on after the caller's row is gone. anchor is
// a bare pointer and is used only before the first await; keep it so.
QCoro::Task<void> SharedVaultMembersPage::revokeMenu(SharedMember member, QWidget* anchor) {
    QPointer<SharedVaultMembersPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<AdaptiveMenuItem<QString>> items{
        {QStringLiteral("soft_revoke"),
         l10n.pick("Stop sharing (their old devices keep what they already downloaded)",
                   "停止共享(对方旧设备仍可读已下载的内容)"),
         VeltoIcons::trash, true},
        {QStringLiteral("hard_revoke"),
         l10n.pick("Revoke completely (rotate the key and re-encrypt — access ends at once)",
                   "彻底收回(换密钥重加密,对方立即读不到)"),
         VeltoIcons::shieldAlert, true}};
    // Hung at the More button that was pressed, so the menu opens where the user looks.
    const QString sheetTitle = l10n.pick("Revoke access", "撤回访问权");
    // Falls back to the page itself when the button no longer exists.
    QWidget* at = anchor ? anchor : this;
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    auto menu = showAdaptiveMenu<QString>(this, items, at, 200, std::nullopt, sheetTitle);
    const std::optional<QString> chosen = co_await menu;
    // No choice means the menu was dismissed, and nothing is revoked.
    if (!self || !chosen)
        co_return;
    // The strings must match the keys in items above. Whatever is not "hard_revoke" leads to the
    // milder kind, so a mistyped key would not rotate the vault's key.
    co_await revoke(member, *chosen == QLatin1String("hard_revoke") ? RevokeKind::revokeCompletely
                                                                    : RevokeKind::stopSharing);
}

// Asks twice, first for the confirmation and then for the credentials, so the password is
// requested only from a user who has agreed. The service is called after both.
QCoro::Task<void> SharedVaultMembersPage::revoke(SharedMember member, RevokeKind kind) {
    QPointer<SharedVaultMembersPage> self(this);
    VeltoOverlay* confirm = openRevokeConfirmation(this, kind, member.accountId);
    // The task is named before it is awaited, for the same compiler reason as the menu in
    // revokeMenu().
    auto confirmed = confirm->result();
    const std::optional<QVariant> yes = co_await confirmed;
    // Three ways to stop: the page is gone, the dialog was cancelled (nullopt), or it answered
    // something other than true.
    if (!self || !yes || !yes->toBool())
        co_return;
    VeltoOverlay* credentials = openRevokeCredentials(this);
    auto typed = credentials->result();
    const std::optional<QVariant> given = co_await typed;
    if (!self || !given)
        co_return;
    const QVariantMap m = given->toMap();
    // Spaces around the user ID are dropped, so " anna " becomes "anna". The password below stays
    // exactly as typed, because a space can be part of it.
    const QString userId = m.value(QStringLiteral("userId")).toString().trimmed();
    const QString password = m.value(QStringLiteral("password")).toString();
    // The one place where the kind becomes the flag for the service: revokeCompletely gives true,
    // stopSharing false. The same flag picks the toast at the end, so message and request agree.
    const bool hard = kind == RevokeKind::revokeCompletely;
    std::exception_ptr failure;
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        co_await service->removeSharedMember(userId, password, _vaultId, member.accountId, hard);
    } catch (...) {
        // Kept for later instead of being handled here, so that the page's existence is checked
        // before the toast needs it.
        failure = std::current_exception();
    }
    // If the page was left during the call, the flow ends without a toast or refresh; the request
    // to the service has already run by then.
    if (!self)
        co_return;
    // Looked up after the last await instead of being held across the dialogs, during which the
    // language may have changed.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // After a failure the providers are left alone, so the member stays listed and the user can
    // start again from the menu.
    if (failure) {
        ToastManager::show(
            this,
            friendlyError(failure, {.context = l10n.pick("Revoking the member", "撤回成员访问权"),
                                    .ctx = this}),
            {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    // Both views depend on the membership: this page lists the member, and the vault list counts
    // the members.
    _ref.invalidate(sharedVaultMembersProvider(_vaultId));
    _ref.invalidate(mySharedVaultsProvider);
    // The reference is to the coroutine's own copy of the member, so it holds even though the
    // refresh above may already have replaced the row.
    const QString& id = member.accountId;
    ToastManager::show(
        this,
        hard ? l10n.pick(
                   QStringLiteral("Revoked ") + id + QStringLiteral(" completely — key rotated"),
                   QStringLiteral("已彻底收回 ") + id + QStringLiteral(" 的访问权 — 密钥已更换"))
             : l10n.pick(QStringLiteral("Stopped sharing with ") + id,
                         QStringLiteral("已停止与 ") + id + QStringLiteral(" 共享")));
}

}  // namespace tessaro::ui
