/*
 * Shows the emergency kit as a card and saves it to a file. The constructor builds the card with
 * placeholders, then starts two independent loads, one for the fingerprint and one for the
 * recovery key; each stores its answer in a field and calls refresh, which copies the page's state
 * to the widgets. Downloading needs the key and tries to obtain it again if the first load gave
 * none. The key is also held in a provider outside the page until finish clears it, and finish
 * ends the onboarding whether or not a kit was saved.
 */
#include "vault_ui/auth/save_emergency_kit_page.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/save_file.h"

namespace tessaro::ui {

namespace {

// Stands for a value that has not arrived. The dash below stands for one that is known to be
// absent.
const QString kLoading = QStringLiteral("…");
const QString kMissing = QStringLiteral("—");

// One row of the card: the label in a fixed column, the value beside it.
VeltoLabel* addKitField(QGridLayout* grid, int row, const QString& label, const QString& value,
                        bool emphasis, bool muted) {
    auto* l = new VeltoLabel(
        label, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); });
    l->setFixedWidth(150);
    // The flags are captured by value because the label keeps this function and can call it after
    // addKitField has returned.
    auto* v = new VeltoLabel(value, [emphasis, muted](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::rowTitle(c).withColor(muted ? c.textTertiary : c.textPrimary);
        // Digits of equal width keep the characters of keys and dates evenly spaced.
        s.tabularFigures = true;
        return emphasis ? s.withWeight(600).withLetterSpacing(1.2) : s;
    });
    v->setAccessibleName(label);
    grid->addWidget(l, row, 0, Qt::AlignTop);
    grid->addWidget(v, row, 1, Qt::AlignTop);
    return v;
}

}  // namespace

// For display only: the result contains invisible characters and no longer equals the key, so the
// kit is built from the stored key instead.
QString kitGroupedText(const QString& value) {
    // A zero-width space after each dash: the line breaker takes those before it would cut a
    // group (a dash before a digit is no break opportunity of its own).
    QString out = value;
    // "TQ-ABCDE-12345" has 14 characters and two dashes, so it becomes 16 long and may break after
    // either dash. The loading and missing placeholders contain no plain hyphen and pass through
    // unchanged.
    out.replace(QLatin1Char('-'), QStringLiteral("-\u200B"));
    return out;
}

// The fingerprint starts as the loading placeholder, and the key has no value yet, so both rows
// show the same sign at first.
SaveEmergencyKitPage::SaveEmergencyKitPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref), _fingerprint(kLoading) {
    setObjectName(QStringLiteral("page.SaveEmergencyKitPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* content = new QWidget;
    content->setMaximumWidth(560);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new VeltoBalancedText(
        l10n.pick(QStringLiteral("Save your Emergency Kit"), QStringLiteral("保存应急套件")),
        authTitleStyle, Qt::AlignHCenter));
    column->addSpacing(10);
    column->addWidget(new VeltoBalancedText(
        l10n.pick(QStringLiteral("A printable credentials sheet containing your Recovery Key — if "
                                 "you ever forget your master password, enter the Recovery Key "
                                 "to reset it and keep all your data. Print it or store it "
                                 "somewhere safe."),
                  QStringLiteral("含恢复密钥的可打印凭据单 —— 忘记主密码时,输入恢复密钥即可重设"
                                 "并找回全部数据。请打印或存到安全的地方。")),
        [](const VeltoColorScheme& c) { return authBodyStyle(c); }, Qt::AlignHCenter));
    column->addSpacing(22);

    auto* cardBody = new QWidget;
    auto* cardColumn = new QVBoxLayout(cardBody);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new TessaroLogo(26));
    header->addWidget(
        new VeltoLabel(
            l10n.pick(QStringLiteral("Tessaro Emergency Kit"), QStringLiteral("泰萨罗应急套件")),
            [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); }),
        1);
    cardColumn->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    _keyValue =
        addKitField(grid, 0, l10n.pick(QStringLiteral("Recovery Key"), QStringLiteral("恢复密钥")),
                    kLoading, true, false);
    _keyValue->setObjectName(QStringLiteral("kitRecoveryKey"));
    _fingerprintValue = addKitField(
        grid, 1, l10n.pick(QStringLiteral("Account fingerprint"), QStringLiteral("账户指纹")),
        kLoading, true, false);
    _fingerprintValue->setObjectName(QStringLiteral("kitFingerprint"));
    // The date comes from the clock when the page is built and does not change while the page is
    // open.
    addKitField(grid, 2, l10n.pick(QStringLiteral("Created"), QStringLiteral("生成日期")),
                kitDateText(ref.read(clockProvider)->now().date()), false, false);
    // The two password rows carry this instruction in a muted colour in place of a value; the page
    // never receives either password.
    const QString byHand = l10n.pick(QStringLiteral("Write by hand on the printout"),
                                     QStringLiteral("下载打印后手写填写"));
    addKitField(grid, 3, l10n.pick(QStringLiteral("Master password"), QStringLiteral("主密码")),
                byHand, false, true);
    addKitField(
        grid, 4,
        l10n.pick(QStringLiteral("Recovery-backup password"), QStringLiteral("恢复备份密码")),
        byHand, false, true);
    cardColumn->addLayout(grid);
    cardColumn->addWidget(new VeltoLabel(
        l10n.pick(QStringLiteral("Write the master password by hand on the printout; never type it "
                                 "into a file"),
                  QStringLiteral("主密码请手写在打印件上,不要打字存在电脑里")),
        [](const VeltoColorScheme& c) { return VeltoText::caption(c); }));
    auto* card = new VeltoCard(cardBody, QMargins(20, 18, 20, 18));
    card->setBordered(true);
    card->setObjectName(QStringLiteral("kitCard"));
    column->addWidget(card);
    column->addSpacing(22);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    VeltoButtonOptions primary;
    primary.size = VeltoButtonSize::lg;
    primary.fullWidth = true;
    _download = new VeltoButton(
        l10n.pick(QStringLiteral("Download Kit"), QStringLiteral("下载应急套件")),
        [this] { download(); }, primary);
    _download->setObjectName(QStringLiteral("kitDownloadButton"));
    // Copied from the primary options, so both buttons share size and full width and differ only
    // in variant.
    VeltoButtonOptions secondary = primary;
    secondary.variant = VeltoButtonVariant::secondary;
    _continue = new VeltoButton(
        l10n.pick(QStringLiteral("Skip for now"), QStringLiteral("暂时跳过")), [this] { finish(); },
        secondary);
    _continue->setObjectName(QStringLiteral("kitContinueButton"));
    buttons->addWidget(_download, 1);
    buttons->addWidget(_continue, 1);
    column->addLayout(buttons);

    fillWithScaffold(this, content, true);
    // Needs all labels and buttons to exist. The two loads after it may finish in either order, as
    // each writes its own fields and refreshes again.
    refresh();
    loadFingerprint();
    setUpKey();
}

// A key wins over an earlier failure. Without one, a failed attempt gives the dash and an
// unfinished one the loading sign.
QString SaveEmergencyKitPage::recoveryKeyText() const {
    return _recoveryKey ? *_recoveryKey : _keyFailed ? kMissing : kLoading;
}

// An answer without a fingerprint turns into the dash, while an exception leaves the loading sign
// in place.
QCoro::Task<void> SaveEmergencyKitPage::loadFingerprint() {
    QPointer<SaveEmergencyKitPage> self(this);
    auto info = _ref.read(vaultInfoServiceProvider);
    try {
        const std::optional<QString> fingerprint = co_await info->accountFingerprint();
        if (!self)
            co_return;
        _fingerprint = fingerprint.value_or(kMissing);
        refresh();
    } catch (...) {
        // The placeholder stays.
    }
}

// Returns whether the page now has a key. A failure is not thrown on but becomes an empty key,
// which shows as the dash and gives false, so download can tell the user.
QCoro::Task<bool> SaveEmergencyKitPage::setUpKey() {
    QPointer<SaveEmergencyKitPage> self(this);
    // A key already in the provider is used as it is, without asking the service to set one up, so
    // a page opened again during onboarding shows the same key.
    std::optional<QString> key = _ref.read(onboardingRecoveryKeyProvider);
    if (!key) {
        auto info = _ref.read(vaultInfoServiceProvider);
        try {
            key = co_await info->setupRecoveryKey();
        } catch (...) {
        }
        // Kept even when the page went meanwhile: the key is in force now.
        if (key)
            _ref.set(onboardingRecoveryKeyProvider, key);
    }
    if (!self)
        co_return false;
    _recoveryKey = key;
    // Written on success too, so a later successful try clears the mark of an earlier failure.
    _keyFailed = !key.has_value();
    refresh();
    co_return key.has_value();
}

// Obtains the key, builds the sheet, then saves it. Any exception on the way ends in one toast
// after the try block.
QCoro::Task<void> SaveEmergencyKitPage::download() {
    if (_busy)
        co_return;
    QPointer<SaveEmergencyKitPage> self(this);
    state::ProviderContainer& ref = _ref;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        // A kit without its key would only look like one: get the key first.
        const bool haveKey = _recoveryKey.has_value() || co_await setUpKey();
        if (!self)
            co_return;
        if (!haveKey) {
            {
                // This return skips the common ending below, so the busy state has to be lifted
                // here.
                setBusy(false);
                ToastManager::show(
                    this,
                    l10n.pick(QStringLiteral("Could not create the Recovery Key. "
                                             "Please try again."),
                              QStringLiteral("未能生成恢复密钥,请重试。")),
                    ToastOptions{.icon = VeltoIcons::alert, .tone = ToastTone::danger});
            }
            co_return;
        }
        // A copy in the coroutine, so building the kit does not depend on the page's field while
        // it is suspended.
        const QString key = *_recoveryKey;
        const QString html = co_await buildKitForCurrentAccount(ref, key);
        QList<FileTypeGroup> groups;
        groups.append(kEmergencyKitTypeGroup);
        // Named: g++ 12 can destroy a temporary of an awaiting expression a second time.
        const QString name = emergencyKitFileName(l10n);
        // There is no test of self between building and saving: both work without the page, and
        // only the messages afterwards need it.
        const SaveResult saved = co_await saveText(groups, name, html);
        // Any other outcome that does not throw ends quietly, and the second button keeps its
        // "Skip for now" label.
        if (saved.kind == SaveResultKind::saved && self) {
            // Set before setBusy(false) below, whose refresh then changes the label to "Continue".
            _saved = true;
            ToastManager::show(this, l10n.pick(QStringLiteral("Emergency Kit saved"),
                                               QStringLiteral("已保存应急套件")));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure)
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("emergency-kit"), .ctx = this}),
            ToastOptions{});
}

// Serves both labels of the second button, so skipping and continuing have the same effect.
void SaveEmergencyKitPage::finish() {
    // The onboarding ends here; the key stays in force but is no longer kept in memory.
    _ref.set(onboardingRecoveryKeyProvider, std::optional<QString>());
    // Set before the navigation, so code that reads the flag on arrival at "/" already finds it
    // true.
    _ref.set(hasOnboardedProvider, true);
    _ref.read(navigationProvider)->go(QStringLiteral("/"));
}

// Changes only the flag; refresh carries it over to the buttons.
void SaveEmergencyKitPage::setBusy(bool busy) {
    _busy = busy;
    refresh();
}

// Writes everything from the fields and changes none of them, so it can be called at any time once
// the widgets exist, and as often as needed.
void SaveEmergencyKitPage::refresh() {
    _keyValue->setText(kitGroupedText(recoveryKeyText()));
    _fingerprintValue->setText(kitGroupedText(_fingerprint));
    _download->setLoading(_busy);
    _continue->setDisabled(_busy);
    // Both languages choose by the same flag, so the label follows _saved in either one.
    _continue->setLabel(
        veltoText(this, _saved ? QStringLiteral("Continue") : QStringLiteral("Skip for now"),
                  _saved ? QStringLiteral("继续") : QStringLiteral("暂时跳过")));
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// Empty until setUpKey stores a key, and empty again after finish. Living outside the page, it
// lets the key survive the page being closed and rebuilt during onboarding.
const state::StateProvider<std::optional<QString>> onboardingRecoveryKeyProvider{
    "onboardingRecoveryKeyProvider", std::nullopt};

}  // namespace tessaro::ui
