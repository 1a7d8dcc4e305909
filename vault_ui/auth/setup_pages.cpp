#include "vault_ui/auth/setup_pages.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

struct SetupTexts {
    VeltoIcons icon;
    QString title, text;
    QStringList checks;
};

struct SetupButtons {
    VeltoButton* primary;
    VeltoButton* skip;
};

// The layout both pages share; the buttons' shares of their row are given.
SetupButtons buildSetupPage(QWidget* page, const SetupTexts& texts, VeltoButton* primary,
                            VeltoButton* skip, QPair<int, int> shares) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AuthIconDisc(texts.icon, 96, 48), 0, Qt::AlignHCenter);
    column->addSpacing(22);
    column->addWidget(new VeltoBalancedText(
        texts.title,
        [](const VeltoColorScheme& c) {
            return authTitleStyle(c).withLetterSpacing(-0.7).withHeight(1.18);
        },
        Qt::AlignHCenter));
    column->addSpacing(8);
    column->addWidget(new VeltoBalancedText(
        texts.text, [](const VeltoColorScheme& c) { return authBodyStyle(c); }, Qt::AlignHCenter));
    column->addSpacing(22);
    auto* card = new VeltoSurface(&VeltoColorScheme::surface, 12);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(0);
    for (const QString& check : texts.checks) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(10);
        auto* icon = new VeltoIcon(VeltoIcons::check, 14);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.success; });
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(new VeltoLabel(check,
                                      [](const VeltoColorScheme& c) {
                                          return VeltoText::rowTitle(c).withColor(c.textSecondary);
                                      }),
                       1);
        rows->addLayout(row);
    }
    column->addWidget(card);
    column->addSpacing(22);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(primary, shares.first);
    buttons->addWidget(skip, shares.second);
    column->addLayout(buttons);
    content->setMaximumWidth(460);
    fillWithScaffold(page, content, true);
    return {primary, skip};
}

VeltoButtonOptions largeButton(VeltoButtonVariant variant) {
    VeltoButtonOptions o;
    o.variant = variant;
    o.size = VeltoButtonSize::lg;
    o.fullWidth = true;
    return o;
}

}  // namespace

// ---- biometric

EnableBiometricPage::EnableBiometricPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.EnableBiometricPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    _primary = new VeltoButton(
        l10n.pick(QStringLiteral("Enable Touch ID"), QStringLiteral("启用 Touch ID")),
        [this] { enable(); }, largeButton(VeltoButtonVariant::primary));
    _primary->setObjectName(QStringLiteral("biometricEnableButton"));
    _skip = new VeltoButton(
        l10n.pick(QStringLiteral("Skip for now"), QStringLiteral("暂时跳过")), [this] { finish(); },
        largeButton(VeltoButtonVariant::secondary));
    _skip->setObjectName(QStringLiteral("biometricSkipButton"));
    buildSetupPage(
        this,
        {VeltoIcons::fingerprint,
         l10n.pick(QStringLiteral("Enable biometric unlock"), QStringLiteral("启用生物识别")),
         l10n.pick(QStringLiteral("Use Touch ID to quickly unlock this device — your master "
                                  "password is still the ultimate credential."),
                   QStringLiteral("用 Touch ID 快速解锁本设备 — 主密码仍是终极凭据。")),
         {l10n.pick(QStringLiteral("Biometric only unlocks the encryption key on this device"),
                    QStringLiteral("生物识别只解锁本设备上的加密密钥")),
          l10n.pick(QStringLiteral("Fingerprint / face data stays in the device's secure enclave "
                                   "and never uploads"),
                    QStringLiteral("指纹 / 脸部数据保存在设备的安全芯片中,不会上传")),
          l10n.pick(QStringLiteral("You can disable it any time in Settings"),
                    QStringLiteral("随时可在设置中关闭"))}},
        _primary, _skip, {1, 1});
}

QCoro::Task<void> EnableBiometricPage::enable() {
    if (_busy)
        co_return;
    QPointer<EnableBiometricPage> self(this);
    setBusy(true);
    auto enabling = enableBiometricUnlock(self.data(), _ref);
    const bool enabled = co_await enabling;
    if (!self)
        co_return;
    setBusy(false);
    if (enabled)
        finish();
}

void EnableBiometricPage::finish() {
    // The unlocked flag follows the core (the frame keeps it); finishing here never claims an
    // unlocked vault that auto lock closed meanwhile.
    _ref.set(hasOnboardedProvider, true);
    _ref.read(navigationProvider)->go(QStringLiteral("/welcome/macos-setup"));
}

void EnableBiometricPage::setBusy(bool busy) {
    _busy = busy;
    _primary->setLoading(busy);
    _skip->setDisabled(busy);
}

// ---- AutoFill

EnableAutofillPage::EnableAutofillPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.EnableAutofillPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    const QString openText =
        l10n.pick(QStringLiteral("Open Settings"), QStringLiteral("去系统设置开启"));
    const QString skipText = l10n.pick(QStringLiteral("Skip for now"), QStringLiteral("暂时跳过"));
    _primary = new VeltoButton(
        openText, [this] { openSettings(); }, largeButton(VeltoButtonVariant::primary));
    _primary->setObjectName(QStringLiteral("autofillOpenButton"));
    _skip = new VeltoButton(
        skipText, [this] { finish(); }, largeButton(VeltoButtonVariant::secondary));
    _skip->setObjectName(QStringLiteral("autofillSkipButton"));
    buildSetupPage(
        this,
        {VeltoIcons::password,
         l10n.pick(QStringLiteral("Turn on AutoFill"), QStringLiteral("开启自动填充")),
         l10n.pick(
             QStringLiteral("When signing in to other apps and websites, pick your saved "
                            "Tessaro credentials right from the keyboard."),
             QStringLiteral("在其他 App 和网站登录时,键盘上直接点选泰萨罗里保存的账号密码。")),
         {l10n.pick(QStringLiteral("Suggestions come only from your vault"),
                    QStringLiteral("填充建议只来自你的保险库")),
          l10n.pick(QStringLiteral("Credentials are available only after unlocking and never "
                                   "leave the device"),
                    QStringLiteral("凭据仅在解锁后可用,不离开设备")),
          l10n.pick(QStringLiteral("You can turn this off in system settings at any time"),
                    QStringLiteral("随时可在系统设置中关闭"))}},
        _primary, _skip, proportionalShares(openText, skipText));
    // Back in the application: finished when the system now reports AutoFill as enabled.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    checkEnabledAndFinish();
            });
}

QCoro::Task<void> EnableAutofillPage::openSettings() {
    if (_busy)
        co_return;
    QPointer<EnableAutofillPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto service = _ref.read(autoFillServiceProvider);
    setBusy(true);
    const bool ready = co_await service->openSystemSettings();
    if (!self)
        co_return;
    if (!ready)
        ToastManager::show(
            this,
            l10n.pick(QStringLiteral("In Settings → General → AutoFill & Passwords, "
                                     "select Tessaro"),
                      QStringLiteral("请在 设置 → 通用 → 自动填充与密码 中选择 泰萨罗")),
            ToastOptions{});
    setBusy(false);
}

QCoro::Task<void> EnableAutofillPage::checkEnabledAndFinish() {
    QPointer<EnableAutofillPage> self(this);
    auto service = _ref.read(autoFillServiceProvider);
    const AutoFillState state = co_await service->state();
    if (self && state.enabled)
        finish();
}

void EnableAutofillPage::finish() {
    _ref.read(navigationProvider)->go(QStringLiteral("/"));
}

void EnableAutofillPage::setBusy(bool busy) {
    _busy = busy;
    _primary->setLoading(busy);
    _skip->setDisabled(busy);
}

}  // namespace tessaro::ui
