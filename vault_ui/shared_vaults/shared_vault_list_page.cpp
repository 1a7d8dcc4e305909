/*
 * Shows the shared vaults settings page and runs the dialogs started from it. build() lays out the
 * frame, the explanation, an empty section and the advanced card; rebuild() then fills the section
 * from mySharedVaultsProvider with a spinner, an error, an empty card or the vault rows. The
 * creating flows don't edit the list: they await a dialog and invalidate the provider, and the
 * listener set in the constructor draws the result. build() must run before rebuild(), and a
 * language change repeats both in that order. A flow can outlive the page, so those that use it
 * after an await check a QPointer first.
 */
#include "vault_ui/shared_vaults/shared_vault_list_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/routing/app_routes.h"
#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/shared_vaults/shared_vault_parts.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/form_dialog.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sub_page_frame.h"

namespace tessaro::ui {

namespace {

// Wrapping lets the long explanations fold to the width of their column instead of asking for one
// very wide line.
VeltoLabel* listProse(const QString& text, VeltoLabel::StyleFn style = &VeltoText::rowSubtitle) {
    auto* l = new VeltoLabel(text, std::move(style));
    l->setWrap(true);
    return l;
}

// One vault: the cloud, its name over its role, member count and version, a chevron.
class VaultRow final : public VeltoPressable {
public:
    // The subtitle comes in ready made, so the row needs no localizations; the same text goes into
    // the accessible name, which reads as name, comma, subtitle. onTap must hold a callable, since
    // the row calls it unchecked.
    VaultRow(const SharedVaultSummary& vault, const QString& subtitle, std::function<void()> onTap)
        : _onTap(std::move(onTap)) {
        setAccessibleName(vault.name + QStringLiteral(", ") + subtitle);
        auto* row = new QHBoxLayout(this);
        // Room for the two icons that paintEvent draws, which the layout knows nothing of. Left:
        // 16 padding + 18 icon + 12 gap = 46. Right: 16 padding + 14 chevron + 8 gap = 38. Change
        // these together with the positions in paintEvent.
        row->setContentsMargins(16 + 18 + 12, 12, 16 + 14 + 8, 12);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* name = new VeltoLabel(vault.name, &VeltoText::rowTitle);
        name->setObjectName(QStringLiteral("sharedVaultName"));
        // The labels cover most of the row; letting the mouse through them makes hover and press
        // land on the row itself.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* sub = new VeltoLabel(subtitle, &VeltoText::rowSubtitle);
        sub->setObjectName(QStringLiteral("sharedVaultSubtitle"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->addWidget(name);
        text->addWidget(sub);
        row->addLayout(text, 1);
        // Called from this constructor because a virtual call made while the base class is being
        // constructed would not reach the isInteractive() below.
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    // Hands the tap to the callback given at construction; calling an empty std::function would
    // throw std::bad_function_call.
    void onTap() override { _onTap(); }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pressed wins over hovered: a row under a held mouse button is usually both, and it then
        // gets the selection colour.
        if (isHovered() || isPressed())
            p.fillRect(rect(), isPressed() ? c.selection : c.hover);
        // Points are icon centres. The cloud, 18 wide and centred at 16 + 9 = 25, spans x 16 to
        // 34, so 12 px stay free before the text at 46. The chevron mirrors this from the right
        // edge.
        paintVeltoIcon(&p, VeltoIcons::cloud, QPointF(16 + 9, height() / 2.0), 18, c.accent);
        paintVeltoIcon(&p, VeltoIcons::chevronRight, QPointF(width() - 16 - 7, height() / 2.0), 14,
                       c.textTertiary);
    }

private:
    std::function<void()> _onTap;
};

// A 1 px line in the separator colour.
class ListSeparator final : public QWidget {
public:
    ListSeparator() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).separator);
    }
};

// An icon drawn alone, centred.
class IconView final : public QWidget {
public:
    // The colour is a pointer to a member of the scheme, not a colour value, so the choice of
    // token is fixed here while its actual colour is looked up at each paint.
    IconView(VeltoIcons icon, int size, QColor VeltoColorScheme::*color)
        : _icon(icon), _size(size), _color(color) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Resolves the token against the theme in force now; a colour stored earlier would keep
        // the old theme after a switch.
        paintVeltoIcon(&p, _icon, QRectF(rect()).center(), _size, velto(this).*_color);
    }

private:
    VeltoIcons _icon;
    int _size;
    QColor VeltoColorScheme::*_color;
};

}  // namespace

// English needs a singular, Chinese does not. With one member at version 1 an owner reads "Owner ·
// 1 member · v1"; a count of 0 takes the plural branch, "0 members".
QString sharedVaultSubtitle(const AppLocalizations& l10n, const SharedVaultSummary& vault) {
    const QString role = sharedVaultRoleLabel(l10n, vault.role);
    const QString count = QString::number(vault.memberCount);
    const QString version = QString::number(vault.version);
    return l10n.isChinese()
               ? role + QStringLiteral(" · ") + count + QStringLiteral(" 位成员 · v") + version
               : role + QStringLiteral(" · ") + count +
                     (vault.memberCount == 1 ? QStringLiteral(" member · v")
                                             : QStringLiteral(" members · v")) +
                     version;
}

SharedVaultListPage::SharedVaultListPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.SharedVaultListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to come before rebuild(), which puts its widget into the _section layout that build()
    // creates.
    build();
    // A page shown anew reads the list anew: the page it replaces is deleted only later and
    // watches the list until then, which keeps the value it read; that value would hide the
    // vaults others shared with this account since.
    if (_ref.holds(mySharedVaultsProvider))
        _ref.invalidate(mySharedVaultsProvider);
    // The listener ignores both values it is handed; rebuild() reads the provider itself, so a
    // change and a direct call go through the same path.
    _ref.listen(mySharedVaultsProvider, this, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

void SharedVaultListPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are of the window's language; made again once every widget saw the change.
    if (event->type() == QEvent::LanguageChange) {
        // With the page as context object, Qt drops the call if the page is destroyed before the
        // event loop gets to it.
        QTimer::singleShot(0, this, [this] {
            build();
            rebuild();
        });
    }
}

// Makes the fixed parts of the page and replaces an earlier frame if there is one. It leaves the
// list section empty, so a call of rebuild() has to follow.
void SharedVaultListPage::build() {
    if (_frame) {
        _frame->hide();
        _frame->deleteLater();
    }
    // The widget shown so far is a descendant of the old frame and is deleted with it. Keeping the
    // pointer would let a later rebuild() hide and delete an object that no longer exists.
    _shown = nullptr;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* frame = new SubPageFrame(_ref, l10n.pick("Shared vaults", "共享保险库"), 720,
                                   QMargins(28, 24, 28, 32), this);
    _frame = frame;
    // An old frame may still sit in this layout until its deferred deletion; being hidden, it
    // takes no room beside the new one.
    layout()->addWidget(frame);
    QVBoxLayout* column = frame->column();
    column->setSpacing(16);
    const QString body =
        l10n.isChinese()
            ? QStringLiteral(
                  "把某个保险库里的密码安全地授权给指定的人 —— "
                  "对方能用,但全程加密,同步服务器始终只看到密文。\n\n"
                  "加成员前必须带外(电话 / 当面)核对对方的安全指纹 — 界面会强制要求。\n"
                  "完整流程都已可用:创建、加成员、停止共享,以及彻底收回(更换密钥并重新"
                  "加密,对方立刻读不到新内容)。")
            : QStringLiteral(
                  "Grant specific people access to the passwords in one vault. They can use "
                  "them, but everything stays encrypted end to end — the sync server only ever "
                  "sees ciphertext.\n\n"
                  "Before adding anyone you must verify their security fingerprint out of band, "
                  "by phone or in person. The app requires it.\n"
                  "The whole flow is available: create, add members, stop sharing, and revoke "
                  "completely (rotates the key and re-encrypts, so they immediately lose access "
                  "to new content).");
    column->addWidget(new HintCard(
        VeltoIcons::shield, HintTone::info,
        l10n.pick("Share items with others (experimental)", "与他人共享条目(实验功能)"), body));
    // A holder with its own layout keeps the place of the list between the explanation and the
    // advanced card. rebuild() can swap its content without touching the neighbours.
    auto* section = new QWidget;
    _section = new QVBoxLayout(section);
    _section->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);

    // Advanced: shown whatever the list does.
    auto* advanced = new QWidget;
    auto* adv = new QVBoxLayout(advanced);
    adv->setContentsMargins(0, 0, 0, 0);
    adv->setSpacing(10);
    adv->addWidget(new VeltoLabel(l10n.pick("Advanced", "高级"), &VeltoText::section));
    auto* rotateRow = new QHBoxLayout;
    rotateRow->setSpacing(12);
    auto* rotateText = new QVBoxLayout;
    rotateText->setSpacing(2);
    rotateText->addWidget(
        new VeltoLabel(l10n.pick("Rotate identity keys", "旋转身份密钥"), &VeltoText::rowTitle));
    rotateText->addWidget(listProse(l10n.pick(
        "Use this if you suspect your identity private key has leaked, or you simply want to "
        "replace it. Shared vaults you belong to become temporarily inaccessible after rotating.",
        "怀疑身份私钥泄露、或想主动更换身份密钥时用。旋转后已加入的共享保险库会暂时无法访问。")));
    rotateRow->addLayout(rotateText, 1);
    // A QCoro task starts running when it is called, and dropping the returned object does not
    // cancel it. The press handler therefore returns while the dialog is still open.
    auto* rotateButton = new VeltoButton(l10n.pick("Rotate", "旋转"), [this] { (void)rotate(); },
                                         {.variant = VeltoButtonVariant::secondary,
                                          .size = VeltoButtonSize::sm,
                                          .destructive = true});
    rotateButton->setObjectName(QStringLiteral("sharedRotate"));
    rotateRow->addWidget(rotateButton, 0, Qt::AlignVCenter);
    adv->addLayout(rotateRow);
    auto* publishRow = new QHBoxLayout;
    publishRow->setSpacing(12);
    auto* publishText = new QVBoxLayout;
    publishText->setSpacing(2);
    publishText->addWidget(new VeltoLabel(l10n.pick("Publish your identity again", "重新发布身份"),
                                          &VeltoText::rowTitle));
    publishText->addWidget(listProse(l10n.pick(
        "When your identity could not be published (sync was not set up yet), publish it here "
        "once sync is set up.",
        "身份未能发布时(当时还没配置同步),配置好同步后在这里重新发布。")));
    publishRow->addLayout(publishText, 1);
    auto* publishButton =
        new VeltoButton(l10n.pick("Publish", "发布"), [this] { (void)publishAgain(); },
                        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm});
    publishButton->setObjectName(QStringLiteral("sharedPublish"));
    publishRow->addWidget(publishButton, 0, Qt::AlignVCenter);
    adv->addLayout(publishRow);
    column->addWidget(new VeltoCard(advanced));
    // Takes up the spare height, so the cards stay together at the top when they are shorter than
    // the window.
    column->addStretch(1);
}

// Turns the provider's present state into one widget and swaps it for the one shown. Runs at
// construction, on each change of the provider and after a language change.
void SharedVaultListPage::rebuild() {
    const auto value = _ref.read(mySharedVaultsProvider);
    QWidget* next = nullptr;
    // Tested before hasData(), so a value that carried an error as well as data would show the
    // error card.
    if (value.hasError()) {
        next = errorCard(value.error());
    } else if (value.hasData()) {
        next = value.value()->isEmpty() ? emptyCard() : vaultList(*value.value());
        // Vaults others shared with this account since the vault list was read are vaults of
        // this account now: the switcher reads them again.
        _ref.invalidate(vaultListProvider);
    } else {
        // Neither error nor data means the list is still being read.
        auto* holder = new QWidget;
        auto* l = new QHBoxLayout(holder);
        l->setContentsMargins(0, 24, 0, 24);
        auto* loading = new BusySpinner;
        loading->setObjectName(QStringLiteral("sharedVaultsLoading"));
        l->addWidget(loading, 0, Qt::AlignCenter);
        next = holder;
    }
    // Hidden at once so that old and new content don't appear together, but deleted later: the
    // call may stem from a button inside the old content, Retry for instance, whose handler has
    // not returned yet.
    if (_shown) {
        _shown->hide();
        _shown->deleteLater();
    }
    _shown = next;
    _section->addWidget(next);
}

// Builds one card with all the rows and the button for a further vault below it. rebuild() calls
// it for a list that is not empty.
QWidget* SharedVaultListPage::vaultList(const QList<SharedVaultSummary>& vaults) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* holder = new QWidget;
    auto* col = new QVBoxLayout(holder);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* rows = new QWidget;
    auto* rowsCol = new QVBoxLayout(rows);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    rowsCol->setSpacing(0);
    for (qsizetype i = 0; i < vaults.size(); ++i) {
        // Copied for the tap handler, which outlives this loop; a reference into the list could
        // dangle once the provider holds a newer one.
        const QString id = vaults[i].id;
        auto* row = new VaultRow(vaults[i], sharedVaultSubtitle(l10n, vaults[i]),
                                 [this, id] { openVault(id); });
        // Carries the vault's id, so that each row can be found by name even when two vaults are
        // called the same.
        row->setObjectName(QStringLiteral("sharedVault.") + id);
        rowsCol->addWidget(row);
        // Lines go between rows, not below the last: three vaults get lines after indexes 0 and 1,
        // a single vault gets none.
        if (i + 1 < vaults.size())
            rowsCol->addWidget(new ListSeparator);
    }
    auto* card = new VeltoCard(rows, QMargins(0, 4, 0, 4));
    card->setObjectName(QStringLiteral("sharedVaultList"));
    col->addWidget(card);
    auto* create =
        new VeltoButton(l10n.pick("New shared vault", "新建共享保险库"),
                        [this] { (void)createOnly(); }, {.leadingIcon = VeltoIcons::plus});
    create->setObjectName(QStringLiteral("sharedNewVault"));
    col->addWidget(create, 0, Qt::AlignRight);
    return holder;
}

// Shown for a list that was read and is empty, unlike the error card. Its button goes through
// enableAndCreate(), because an account without shared vaults may have no identity yet.
QWidget* SharedVaultListPage::emptyCard() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 12, 0, 12);
    col->setSpacing(8);
    col->addWidget(new IconView(VeltoIcons::cloud, 32, &VeltoColorScheme::textTertiary), 0,
                   Qt::AlignHCenter);
    auto* title = new VeltoLabel(l10n.pick("No shared vaults yet", "还没有共享保险库"),
                                 &VeltoText::cardTitle);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("sharedVaultsEmpty"));
    col->addWidget(title);
    auto* sub = listProse(l10n.pick("Turn on sharing first, then create your first shared vault",
                                    "先启用共享能力,然后创建第一个共享保险库"));
    sub->setAlignment(Qt::AlignHCenter);
    col->addWidget(sub);
    auto* go = new VeltoButton(l10n.pick("Turn on & create", "启用并创建"),
                               [this] { (void)enableAndCreate(); });
    go->setObjectName(QStringLiteral("sharedTurnOn"));
    col->addSpacing(4);
    col->addWidget(go, 0, Qt::AlignHCenter);
    return new VeltoCard(inner);
}

// Takes the stored exception of the provider; friendlyError() makes the sentence from it and the
// name of the action that failed.
QWidget* SharedVaultListPage::errorCard(const std::exception_ptr& error) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* title = new VeltoLabel(l10n.pick("Couldn't load shared vaults", "无法加载共享保险库"),
                                 &VeltoText::cardTitle);
    title->setObjectName(QStringLiteral("sharedVaultsError"));
    col->addWidget(title);
    col->addWidget(listProse(friendlyError(
        error, {.context = l10n.pick("Loading shared vaults", "加载共享保险库"), .ctx = this})));
    auto* retryButton =
        new VeltoButton(l10n.pick("Retry", "重试"), [this] { retry(); },
                        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm});
    retryButton->setObjectName(QStringLiteral("sharedRetry"));
    col->addWidget(retryButton, 0, Qt::AlignLeft);
    return new VeltoCard(inner);
}

// Only marks the value as outdated; the listener from the constructor redraws the section when the
// provider changes.
void SharedVaultListPage::retry() {
    _ref.invalidate(mySharedVaultsProvider);
}

// Navigation is looked up at the tap, not kept by the page. A std::exception from the lookup or
// the push ends here, so it doesn't escape into the tap handler.
void SharedVaultListPage::openVault(const QString& id) {
    try {
        _ref.read(navigationProvider)->push(AppRoutes::sharedVaultMembersPath(id));
    } catch (const std::exception&) {
    }
}

// Runs in three steps: look up this account's identity, turn sharing on if there is none, then
// create the vault. A failed lookup or a sharing dialog not completed ends the flow before the
// creation dialog opens.
QCoro::Task<void> SharedVaultListPage::enableAndCreate() {
    QPointer<SharedVaultListPage> self(this);
    std::optional<SharedIdentity> identity;
    std::exception_ptr failure;
    // The exception is only stored in the handler. The check that the page still exists then comes
    // first for success and failure alike, before anything uses the page.
    try {
        auto service = _ref.read(sharedVaultServiceProvider);
        const QString noAccount;  // named: see the import page
        identity = co_await service->getSelfIdentity(noAccount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The flow cannot go on without knowing; the user learns why instead of seeing nothing.
    if (failure) {
        ToastManager::show(this,
                           friendlyError(failure, {.context = AppLocalizations::of(this).pick(
                                                       "Turning on sharing", "启用共享"),
                                                   .ctx = this}),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    // An account that already has an identity skips this dialog and goes straight to creating the
    // vault.
    if (!identity) {
        const bool enabled = co_await showEnableSharingDialog(this, _ref);
        if (!enabled || !self)
            co_return;
    }
    // The answer is not looked at: the list is read again whether or not the dialog reports a
    // vault, at the cost of one extra read after a cancel.
    co_await showCreateSharedVaultDialog(this, _ref);
    if (self)
        _ref.invalidate(mySharedVaultsProvider);
}

// Goes without the identity lookup of enableAndCreate(). Its button sits below the list of vaults,
// which is built when there is at least one.
QCoro::Task<void> SharedVaultListPage::createOnly() {
    QPointer<SharedVaultListPage> self(this);
    co_await showCreateSharedVaultDialog(this, _ref);
    if (self)
        _ref.invalidate(mySharedVaultsProvider);
}

// The dialog does the publishing; here its answer decides only about the toast. Closing it without
// success stays silent, and the list is not read again.
QCoro::Task<void> SharedVaultListPage::publishAgain() {
    QPointer<SharedVaultListPage> self(this);
    const bool published = co_await showPublishIdentityDialog(this, _ref);
    if (self && published)
        ToastManager::show(this,
                           AppLocalizations::of(this).pick("Identity published", "身份已发布"));
}

// Nothing of the page is used after the await, so this flow needs no QPointer; code added below
// the await would need one.
QCoro::Task<void> SharedVaultListPage::rotate() {
    co_await showRotateSelfIdentityDialog(this, _ref);
}

}  // namespace tessaro::ui
