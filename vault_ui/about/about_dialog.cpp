/*
 * Shows the about box and runs the actions on it: checking for or installing an update, sharing,
 * feedback and contacting support. openAboutDialog loads the app version and hands it to
 * showAboutDialog, which puts a VeltoAboutDialog into an overlay and waits until that is closed.
 * The update button is redrawn whenever the update state changes, while a press reads the state
 * afresh to choose between install and check. Since widgets can be destroyed while a coroutine is
 * suspended, those used after a wait are held through QPointer.
 */
#include "vault_ui/about/about_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/product_contact.h"
#include "vault_ui/about/share_poster.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

// Gives a version only when an update is available or ready to install and its version text is not
// empty; in other phases a version left in the state is ignored. The caller still has to look at
// the phase to tell the two cases apart.
std::optional<QString> pendingUpdateVersion(const UpdateState& state) {
    if ((state.phase == UpdatePhase::readyToInstall || state.phase == UpdatePhase::available) &&
        state.availableVersion && !state.availableVersion->isEmpty())
        return state.availableVersion;
    return std::nullopt;
}

std::optional<QString> pendingUpdateVersion(state::ProviderContainer& ref) {
    return pendingUpdateVersion(ref.read(updateStateProvider));
}

VeltoAboutDialog::VeltoAboutDialog(state::ProviderContainer& ref, QString version, QWidget* parent)
    : QWidget(parent), _ref(ref), _version(std::move(version)) {
    setObjectName(QStringLiteral("aboutDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new TessaroLogo(64), 0, Qt::AlignHCenter);
    auto* name = new VeltoLabel(l10n.pick("Tessaro", "泰萨罗"), &VeltoText::largeTitle);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    // The version line is a link with the same action as the update button, so tapping it can
    // start an install when one is ready.
    auto* versionLine = new VeltoTextLink(
        l10n.isChinese() ? QStringLiteral("版本 ") + _version
                         : QStringLiteral("Version ") + _version,
        [this] { runDetached(versionTap()); }, VeltoText::caption(velto(this)),
        velto(this).textTertiary, this);
    versionLine->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(versionLine, 0, Qt::AlignHCenter);
    // Created blank on purpose: refreshUpdate, called at the end of the constructor, sets its
    // label, look and action.
    _update = new VeltoButton({}, {}, {}, this);
    _update->setObjectName(QStringLiteral("aboutUpdate"));
    column->addWidget(_update, 0, Qt::AlignHCenter);
    auto* description = new VeltoLabel(
        l10n.pick(
            "Self-hosted password manager. Encryption happens on your own device — the "
            "cloud only ever sees ciphertext, and we can't touch your data.",
            "自托管密码管理器 —— 加密在你自己的设备上完成,云端只看得到密文,我们碰不到你的数据。"),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textSecondary).withHeight(1.5);
        });
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    QPointer<VeltoAboutDialog> self(this);
    auto* recommend = new VeltoTextLink(l10n.pick("Recommend to a friend", "推荐给朋友"), [self] {
        if (self)
            runDetached(showSharePosterDialog(self, self->_ref));
    });
    recommend->setObjectName(QStringLiteral("aboutRecommend"));
    column->addWidget(recommend, 0, Qt::AlignHCenter);
    auto* feedback = new VeltoTextLink(l10n.pick("Send feedback", "反馈问题"), [self] {
        if (self)
            emit self->feedbackRequested();
    });
    feedback->setObjectName(QStringLiteral("aboutFeedback"));
    column->addWidget(feedback, 0, Qt::AlignHCenter);
    auto* support = new VeltoTextLink(
        supportEmailAddress(), [this] { contactSupport(); }, VeltoText::caption(velto(this)));
    support->setObjectName(QStringLiteral("aboutSupport"));
    column->addWidget(support, 0, Qt::AlignHCenter);
    // A listener reports changes, so the direct call after it draws the present state. The
    // listener is tied to this widget, and it ignores the values passed in because refreshUpdate
    // reads the provider itself.
    _ref.listen(updateStateProvider, this, [this](const auto&, const auto&) { refreshUpdate(); });
    refreshUpdate();
}

// Picks one of three looks: a secondary "Check for updates" when nothing is pending, "Restart to
// update to" when the update is ready to install, and "Update to" when it is merely available. It
// sets label, options and action on every call, so nothing depends on the look before.
void VeltoAboutDialog::refreshUpdate() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const UpdateState state = _ref.read(updateStateProvider);
    const std::optional<QString> pending = pendingUpdateVersion(state);
    if (!pending) {
        _update->setLabel(l10n.pick("Check for updates", "检查更新"));
        _update->setOptions({.variant = VeltoButtonVariant::secondary,
                             .size = VeltoButtonSize::sm,
                             .leadingIcon = VeltoIcons::sync});
    } else if (state.phase == UpdatePhase::readyToInstall) {
        _update->setLabel(l10n.isChinese() ? QStringLiteral("重启并更新到 ") + *pending
                                           : QStringLiteral("Restart to update to ") + *pending);
        _update->setOptions({.size = VeltoButtonSize::sm, .leadingIcon = VeltoIcons::sync});
    } else {
        _update->setLabel(l10n.isChinese() ? QStringLiteral("更新到 ") + *pending
                                           : QStringLiteral("Update to ") + *pending);
        _update->setOptions({.size = VeltoButtonSize::sm, .leadingIcon = VeltoIcons::sync});
    }
    // One handler serves all three looks, because versionTap decides by the state at the time of
    // the press rather than by the label shown.
    _update->setOnPressed([this] { runDetached(versionTap()); });
}

// Installs only when the update is ready and has a version; every other state, including an update
// that is merely available, goes to checkForUpdates. Nothing touches the widget after either wait.
QCoro::Task<void> VeltoAboutDialog::versionTap() {
    const UpdateState state = _ref.read(updateStateProvider);
    if (pendingUpdateVersion(state) && state.phase == UpdatePhase::readyToInstall) {
        auto installing = installReadyUpdate(_ref);
        co_await installing;
        co_return;
    }
    auto checking = checkForUpdates();
    co_await checking;
}

// Asks the host's updater channel to check and shows nothing itself on success; a changed update
// state reaches the button through the listener. A failure is kept as an exception_ptr and
// reported once the try block is left.
QCoro::Task<void> VeltoAboutDialog::checkForUpdates() {
    QPointer<VeltoAboutDialog> self(this);
    std::exception_ptr failure;
    try {
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        const platform::HostChannel updater(_ref.read(hostMessengerProvider),
                                            QStringLiteral("local.tessaro.updater"));
        const QString method = QStringLiteral("check");
        const QVariant noArgs;
        auto calling = updater.invokeMethod(method, noArgs);
        co_await calling;
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog may have been closed during the call; then there is nowhere to show the toast and
    // the failure is dropped.
    if (self && failure)
        ToastManager::show(
            self, friendlyError(failure, {.context = QStringLiteral("update"), .ctx = self}));
}

// Tries to open a mail to the support address. If the opener returns false or throws a
// std::exception, the address goes to the clipboard and a toast says so, which leaves the user a
// way to write even without a mail program.
void VeltoAboutDialog::contactSupport() {
    const QString address = supportEmailAddress();
    bool opened = false;
    try {
        opened = _ref.read(externalUrlOpenerProvider)(mailtoUri(address));
    } catch (const std::exception&) {
    }
    if (opened)
        return;
    QApplication::clipboard()->setText(address);
    ToastManager::show(this,
                       AppLocalizations::of(this).pick("Email address copied", "已复制邮箱地址"));
}

namespace {
class AboutOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;
};
}  // namespace

// Waits for the version before building anything, so the dialog never has to show a placeholder.
// If the context widget is destroyed meanwhile, it ends without opening.
QCoro::Task<void> openAboutDialog(QWidget* context, state::ProviderContainer& ref) {
    QPointer<QWidget> guard(context);
    auto versionLoad = ref.future(appVersionProvider);
    const QString version = co_await versionLoad;
    if (!guard)
        co_return;
    auto showing = showAboutDialog(guard, ref, version);
    co_await showing;
}

// Finishes only when the overlay has closed, and moves to the feedback page after that if it was
// asked for. The container is held by reference across the wait, so it must outlive the dialog.
QCoro::Task<void> showAboutDialog(QWidget* context, state::ProviderContainer& ref,
                                  QString version) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    // The backdrop is black with an alpha of 96, as 255 * 0.38 = 96.9 is cut to an int.
    auto* overlay = new AboutOverlay(guard, QColor(0, 0, 0, int(255 * 0.38)));
    overlay->setObjectName(QStringLiteral("aboutOverlay"));
    QPointer<AboutOverlay> shown(overlay);
    auto* dialog = new VeltoAboutDialog(ref, version, overlay);
    // Lives in the coroutine's frame, which stays in place while suspended, so the handler below
    // can set it by reference and the code after the wait can read it.
    bool toFeedback = false;
    // Only notes the wish and closes the overlay. The page change waits until the result arrives,
    // so the feedback page is not pushed while the overlay is still open.
    QObject::connect(dialog, &VeltoAboutDialog::feedbackRequested, overlay, [shown, &toFeedback] {
        toFeedback = true;
        if (shown)
            shown->dismiss();
    });
    auto* close = new VeltoButton(l10n.pick("Close", "关闭"),
                                  [shown] {
                                      if (shown)
                                          shown->dismiss();
                                  },
                                  {.variant = VeltoButtonVariant::ghost});
    close->setObjectName(QStringLiteral("aboutClose"));
    overlay->setCard(new VeltoDialogFrame(dialog, new VeltoButtonBar({close}), 280, 428));
    overlay->show();
    overlay->raise();
    auto pending = overlay->result();
    co_await pending;
    // Closing by the button leaves the flag false and ends here. Without a navigator the request
    // is dropped.
    if (toFeedback) {
        if (auto nav = ref.read(navigationProvider))
            nav->push(QStringLiteral("/settings/feedback"));
    }
}

}  // namespace tessaro::ui
