/*
 * Offers the ways on from a device with an account record but no usable vault: two buttons push
 * routes, and a link erases the local data. The constructor builds the whole column and then
 * starts loading the fingerprint, which reveals a hidden pill if one arrives. The erase shares its
 * question and its work with the recovery dialog, but reports by toast and goes to "/welcome"
 * itself. Its success steps rely on the window and the container instead of the page, because the
 * page may be gone by then.
 */
#include "vault_ui/auth/restore_account_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/recovery_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// The fingerprint's pill: fully rounded, muted fill, hairline border.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Colours are looked up on each paint, so a repaint after a theme change uses the new scheme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.hairline, 1));
        p.setBrush(c.surfaceMuted);
        // A pen of width 1 is centred on its path, so half of it would fall outside the widget.
        // Moving each edge in by 0.5 keeps the border whole: a widget 30 high gives a shape 29
        // high with a corner radius of 14.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

}  // namespace

// The container is kept by reference, here and in the button handlers, so it must outlive the
// page.
RestoreAccountPage::RestoreAccountPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.RestoreAccountPage"));
    // A page built without a parent serves as its own context for language and theme.
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TessaroLogo(64), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(new VeltoBalancedText(
        l10n.pick(QStringLiteral("Welcome back"), QStringLiteral("欢迎回来")),
        [](const VeltoColorScheme& c) {
            return authTitleStyle(c).withLetterSpacing(-0.7).withHeight(1.18);
        },
        Qt::AlignHCenter));
    column->addSpacing(10);
    auto* text = new VeltoBalancedText(
        l10n.pick(QStringLiteral("This device has an account record, but no usable vault data. "
                                 "Restore from sync, or create a new vault with your original "
                                 "master password."),
                  QStringLiteral("这台设备上有账户记录,但没有可用的保险库数据。可以从同步恢复,"
                                 "或用原来的主密码新建保险库。")),
        [](const VeltoColorScheme& c) { return authBodyStyle(c); }, Qt::AlignHCenter);
    column->addLayout(centredBlock(text, 400));

    _pill = new Pill;
    _pill->setObjectName(QStringLiteral("restoreFingerprint"));
    auto* pillRow = new QHBoxLayout(_pill);
    pillRow->setContentsMargins(16, 5, 16, 5);
    _pillText =
        new VeltoLabel(QString(), [](const VeltoColorScheme& c) { return VeltoText::caption(c); });
    pillRow->addWidget(_pillText);
    auto* pillBox = new QWidget;
    auto* pillBoxLayout = new QVBoxLayout(pillBox);
    pillBoxLayout->setContentsMargins(0, 12, 0, 0);
    pillBoxLayout->addWidget(_pill, 0, Qt::AlignHCenter);
    // The box around the pill is hidden, not just the pill, so its top margin of 12 takes no room
    // either. Without a fingerprint only the spacing of 28 below remains.
    pillBox->hide();
    // loadFingerprint finds the box through this property. It is stored as QObject*, and must be
    // read back as that type under the same name.
    _pill->setProperty("box", QVariant::fromValue<QObject*>(pillBox));
    column->addWidget(pillBox);
    column->addSpacing(28);

    // 300 wide, wider only where a label would not fit.
    auto* buttons = new QWidget;
    buttons->setMinimumWidth(300);
    auto* stack = new QVBoxLayout(buttons);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    VeltoButtonOptions primary;
    primary.fullWidth = true;
    _restore = new VeltoButton(
        l10n.pick(QStringLiteral("Restore from sync"), QStringLiteral("从同步恢复保险库")),
        [&ref] { ref.read(navigationProvider)->push(QStringLiteral("/welcome/bootstrap")); },
        primary);
    _restore->setObjectName(QStringLiteral("restoreFromSyncButton"));
    VeltoButtonOptions secondary;
    secondary.variant = VeltoButtonVariant::secondary;
    secondary.fullWidth = true;
    _create = new VeltoButton(
        l10n.pick(QStringLiteral("Create a new vault with my master password"),
                  QStringLiteral("用原主密码新建保险库")),
        [&ref] { ref.read(navigationProvider)->push(QStringLiteral("/welcome/create")); },
        secondary);
    _create->setObjectName(QStringLiteral("restoreCreateButton"));
    stack->addWidget(_restore);
    stack->addWidget(_create);
    column->addWidget(buttons, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    const QString eraseText = l10n.pick(QStringLiteral("Erase local data and start over"),
                                        QStringLiteral("抹掉本机数据,重新开始"));
    _eraseLink = new VeltoTextLink(
        eraseText, [this] { erase(); }, std::nullopt, velto(parent ? parent : this).danger);
    _eraseLink->setObjectName(QStringLiteral("restoreEraseLink"));
    _eraseLink->setAccessibleName(eraseText);
    column->addWidget(_eraseLink, 0, Qt::AlignHCenter);
    fillWithScaffold(this, content, false);
    // Comes last because the coroutine starts at once and later writes to the pill and its text,
    // which must exist by then.
    loadFingerprint();
}

// The fingerprint is optional on this page: an empty answer or an exception leaves the pill hidden
// and shows no message.
QCoro::Task<void> RestoreAccountPage::loadFingerprint() {
    QPointer<RestoreAccountPage> self(this);
    auto service = _ref.read(vaultInfoServiceProvider);
    try {
        std::optional<QString> fingerprint = co_await service->accountFingerprint();
        // self is tested first, as every line after this one touches members.
        if (!self || !fingerprint)
            co_return;
        _fingerprint = fingerprint;
        _pillText->setText(
            veltoText(this, QStringLiteral("Account fingerprint: "), QStringLiteral("账户指纹:")) +
            *fingerprint);
        // Shown only after the text is set, so the pill never appears empty. The cast gives null
        // if the property holds no widget, and then nothing is shown.
        if (auto* box = qobject_cast<QWidget*>(_pill->property("box").value<QObject*>()))
            box->show();
    } catch (...) {
        // No pill without a fingerprint.
    }
}

// Asks, erases, then reports. The page must still exist for the erase to begin, but not for its
// success to be reported.
QCoro::Task<void> RestoreAccountPage::erase() {
    if (_busy)
        co_return;
    QPointer<RestoreAccountPage> self(this);
    // Taken before the first await, because window() cannot be called on a destroyed page. It is a
    // QPointer since the window can close as well.
    QPointer<QWidget> window(this->window());
    // A local reference to the container stays usable after the page, and its _ref member, are
    // gone.
    state::ProviderContainer& ref = _ref;
    const std::optional<bool> confirmed = co_await askEraseLocalData(this);
    // An empty answer counts as no, just like false.
    if (!self || confirmed != true)
        co_return;
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await eraseLocalData(ref);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success is handled before the test of self: returning early for a destroyed page would skip
    // both the toast and the navigation.
    if (!failure) {
        // The flags are false now; the router may already be replacing this page.
        if (window)
            ToastManager::show(window, veltoText(window, QStringLiteral("Local data erased"),
                                                 QStringLiteral("已抹掉本机数据")));
        ref.read(navigationProvider)->go(QStringLiteral("/welcome"));
        // Tested again, since the navigation just above may have destroyed the page.
        if (self)
            setBusy(false);
        co_return;
    }
    // A failure is shown on the page itself, so without the page there is nothing left to do.
    if (!self)
        co_return;
    setBusy(false);
    ToastManager::show(this, friendlyError(failure, {.ctx = this}),
                       ToastOptions{.icon = VeltoIcons::alert, .tone = ToastTone::danger});
}

// During an erase both routes onward are disabled, so the user cannot start a restore or a new
// vault from here while the data is being removed.
void RestoreAccountPage::setBusy(bool busy) {
    _busy = busy;
    _restore->setDisabled(busy);
    _create->setDisabled(busy);
    // An empty function removes the link's action, and the lambda puts it back afterwards.
    _eraseLink->setOnTap(busy ? std::function<void()>() : [this] { erase(); });
}

}  // namespace tessaro::ui
