/*
 * Builds the form for a new master password and takes it through to a created vault. Typing starts
 * a delayed strength rating, whose result is kept together with the text it belongs to. Submitting
 * reuses that rating only for the same text, applies the refusal rules, asks for confirmation,
 * creates the vault, stores the hint and moves on to the kit page. The page can be destroyed
 * during any of these waits, so its members are touched afterwards only once a guarded pointer has
 * confirmed that it still exists.
 */
#include "vault_ui/auth/create_master_password_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

// Below the scaffold's own limit of 540, so this width is the one that applies.
constexpr int kColumnWidth = 420;

// A password input with its show/hide button; `shown` is the page's flag for it.
VeltoInput* passwordInput(const AppLocalizations& l10n, const QString& hint, bool* shown,
                          std::function<void(const QString&)> onChanged,
                          std::function<void(const QString&)> onSubmitted) {
    // The button writes through `shown` on every press, so the flag must live at least as long as
    // the input. Here it is a member of the page.
    VeltoInputOptions options;
    options.hint = hint;
    options.leadingIcon = VeltoIcons::lock;
    options.monospace = true;
    options.large = true;
    options.obscure = true;
    options.autocorrect = false;
    options.onChanged = std::move(onChanged);
    options.onSubmitted = std::move(onSubmitted);
    auto* input = new VeltoInput(options);
    input->setAccessibleName(hint);
    const QString showText = l10n.pick(QStringLiteral("Show password"), QStringLiteral("显示密码"));
    const QString hideText = l10n.pick(QStringLiteral("Hide password"), QStringLiteral("隐藏密码"));
    // Created without an action, because the handler needs the pointer to the button itself for
    // changing its icon and tooltip.
    auto* toggle = new VeltoIconButton(VeltoIcons::eye, {}, showText, 32);
    toggle->setOnPressed([input, toggle, shown, showText, hideText] {
        *shown = !*shown;
        input->setObscure(!*shown);
        toggle->setIcon(*shown ? VeltoIcons::eyeOff : VeltoIcons::eye);
        toggle->setTooltip(*shown ? hideText : showText);
    });
    input->setSuffix(toggle);
    return input;
}

}  // namespace

// The host messenger is fetched now and kept, so the destructor can send its request without
// reading the container.
CreateMasterPasswordPage::CreateMasterPasswordPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref), _host(ref.read(hostMessengerProvider)) {
    setObjectName(QStringLiteral("page.CreateMasterPasswordPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    AuthWindowMode::enterTall(ref);
    // Starts from the current value and then follows the changes, so the destructor knows whether
    // the page is left with an open vault.
    _unlockedAtExit = ref.read(isUnlockedProvider);
    ref.listen(isUnlockedProvider, this, [this](bool unlocked) { _unlockedAtExit = unlocked; });

    // Waits for 300 ms without typing. The text is read from _pendingText when the timer fires, so
    // only the latest input is rated.
    _debounce = std::make_unique<platform::Debouncer>(*ref.read(clockProvider),
                                                      std::chrono::milliseconds(300),
                                                      [this] { evaluateStrength(_pendingText); });

    auto* content = new QWidget;
    content->setMaximumWidth(kColumnWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The delays grow from 0 to 420 ms down the column. With the default duration of 360 ms the
    // last block settles after about 780 ms.
    column->addWidget(new AuthReveal(0, new TessaroLogo(56)), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(new AuthReveal(
        60, new VeltoBalancedText(l10n.pick(QStringLiteral("Create your master password"),
                                            QStringLiteral("创建您的主密码")),
                                  authTitleStyle, Qt::AlignHCenter)));
    column->addSpacing(8);
    column->addWidget(new AuthReveal(
        120,
        new VeltoBalancedText(
            l10n.pick(QStringLiteral("The master password encrypts all of your sensitive data and "
                                     "stays with you — a Recovery Key is generated next, in case "
                                     "you ever forget it."),
                      QStringLiteral("主密码加密保护您所有敏感数据,只在你手里 —— "
                                     "下一步会生成恢复密钥,以防遗忘。")),
            [](const VeltoColorScheme& c) { return authBodyStyle(c); }, Qt::AlignHCenter)));
    column->addSpacing(22);

    // Return moves on to the confirmation field. _confirm is created further down, which is fine
    // because the handler runs only on a submit, after construction.
    _password = passwordInput(
        l10n, l10n.pick(QStringLiteral("Master password"), QStringLiteral("主密码")),
        &_showPassword, [this](const QString& t) { onPasswordChanged(t); },
        [this](const QString&) { _confirm->editor()->setFocus(); });
    _password->setObjectName(QStringLiteral("createPasswordField"));
    column->addWidget(new AuthReveal(180, _password));

    // This box stays for the life of the page, while refreshMeter() replaces the meter inside it.
    _meterBox = new QWidget;
    _meterBox->setObjectName(QStringLiteral("createStrength"));
    auto* meterLayout = new QHBoxLayout(_meterBox);
    meterLayout->setContentsMargins(2, 8, 2, 0);
    _meterBox->hide();
    column->addWidget(new AuthReveal(220, _meterBox));
    column->addSpacing(12);

    // Shared by the confirmation and hint fields: Return in either submits the form, but not while
    // a request is running.
    const auto submitUnlessBusy = [this](const QString&) {
        if (!_busy)
            next();
    };
    _confirm = passwordInput(
        l10n, l10n.pick(QStringLiteral("Confirm master password"), QStringLiteral("确认主密码")),
        &_showConfirm, [this](const QString&) { setError(std::nullopt); }, submitUnlessBusy);
    _confirm->setObjectName(QStringLiteral("createConfirmField"));
    column->addWidget(new AuthReveal(260, _confirm));
    column->addSpacing(12);

    VeltoInputOptions hint;
    hint.hint =
        l10n.pick(QStringLiteral("Password hint (optional)"), QStringLiteral("密码提示(可选)"));
    hint.leadingIcon = VeltoIcons::info;
    hint.autocorrect = false;
    // Any edit withdraws the shown refusal, since it was about the earlier input.
    hint.onChanged = [this](const QString&) { setError(std::nullopt); };
    hint.onSubmitted = submitUnlessBusy;
    _hint = new VeltoInput(hint);
    _hint->setObjectName(QStringLiteral("createHintField"));
    _hint->setAccessibleName(*hint.hint);
    column->addWidget(new AuthReveal(300, _hint));
    column->addSpacing(6);
    column->addWidget(new AuthReveal(
        320, new VeltoBalancedText(
                 l10n.pick(QStringLiteral("Shown in plain text after a failed unlock — never "
                                          "include the password itself"),
                           QStringLiteral("解锁失败时会明文显示 — 不要包含密码本身")),
                 [](const VeltoColorScheme& c) { return VeltoText::caption(c); })));

    // Added straight to the column without a reveal wrapper, so the row takes no space while it is
    // hidden.
    _errorRow = new QWidget;
    _errorRow->setObjectName(QStringLiteral("createError"));
    auto* errorLayout = new QHBoxLayout(_errorRow);
    errorLayout->setContentsMargins(0, 12, 0, 0);
    errorLayout->setSpacing(6);
    auto* alert = new VeltoIcon(VeltoIcons::alert, 14);
    alert->setColorFn([](const VeltoColorScheme& c) { return c.danger; });
    errorLayout->addWidget(alert, 0, Qt::AlignTop);
    _errorText = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    _errorText->setObjectName(QStringLiteral("createErrorText"));
    errorLayout->addWidget(_errorText, 1);
    _errorRow->hide();
    column->addWidget(_errorRow);
    column->addSpacing(18);

    VeltoButtonOptions primary;
    primary.size = VeltoButtonSize::lg;
    primary.fullWidth = true;
    primary.trailingIcon = VeltoIcons::arrow;
    // The handler starts next() and drops its task; the coroutine then runs on by itself and
    // reports through the page.
    _create = new VeltoButton(
        l10n.pick(QStringLiteral("Create vault"), QStringLiteral("创建保险库")), [this] { next(); },
        primary);
    _create->setObjectName(QStringLiteral("createVaultButton"));
    column->addWidget(new AuthReveal(360, _create));
    column->addSpacing(14);

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(6);
    auto* warn = new VeltoIcon(VeltoIcons::alert, 12);
    warn->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
    footerRow->addWidget(warn, 0, Qt::AlignTop);
    footerRow->addWidget(
        new VeltoLabel(l10n.pick(QStringLiteral("We never store your master password — and if you "
                                                "forget it, the Recovery Key from the next step "
                                                "can reset it"),
                                 QStringLiteral("我们不存你的主密码 —— "
                                                "忘了也别怕,下一步的恢复密钥能帮你重设")),
                       [](const VeltoColorScheme& c) { return VeltoText::caption(c); }),
        1);
    column->addWidget(new AuthReveal(420, footer));

    // Adds the back button, which pops the route; the destructor then takes care of the window's
    // size.
    fillWithScaffold(this, content, true);
}

// set() copies the messenger and the mode into its coroutine, so the request can outlive this
// page. During application shutdown nothing is sent.
CreateMasterPasswordPage::~CreateMasterPasswordPage() {
    // Back without a vault: the window returns to its compact form.
    if (!_unlockedAtExit && !QCoreApplication::closingDown())
        AuthWindowMode::set(_host, QStringLiteral("auth"));
}

void CreateMasterPasswordPage::onPasswordChanged(const QString& text) {
    setError(std::nullopt);
    // Drops the timer for the earlier text, which also matters when the field has just been
    // emptied and nothing is left to rate.
    _debounce->cancel();
    if (text.isEmpty()) {
        _score = -1;
        _scoredText.clear();
        ++_scoreSeq;  // an answer still on its way belongs to an older text
    } else {
        // _score and _scoredText keep their old values until the new rating arrives, which is why
        // next() compares the text before it uses the score.
        _pendingText = text;
        _debounce->trigger();
    }
    refreshMeter();
}

// The text is taken by value, because the coroutine goes on after the caller has returned.
QCoro::Task<void> CreateMasterPasswordPage::evaluateStrength(QString text) {
    // Numbers the requests so that the newest wins. If request 1 answers after request 2 has
    // started, 1 no longer equals _scoreSeq and its score is dropped.
    const int seq = ++_scoreSeq;
    QPointer<CreateMasterPasswordPage> self(this);
    auto generator = _ref.read(passwordGeneratorServiceProvider);
    int score = 0;
    try {
        score = std::clamp(co_await generator->evaluateScore(text), 0, 4);
    } catch (...) {
        // A failing estimator does not leave the page without a score; the length-based estimate
        // takes its place.
        score = fallbackScore(text);
    }
    // The pointer is tested first, because _scoreSeq belongs to the page and must not be read once
    // that is gone.
    if (!self || seq != _scoreSeq)
        co_return;
    _score = score;
    _scoredText = text;
    refreshMeter();
}

void CreateMasterPasswordPage::refreshMeter() {
    const QString text = _password->text();
    _meterBox->setVisible(!text.isEmpty());
    // Deleting the widget also takes it out of the box's layout, so the new meter does not pile up
    // beside the old one.
    delete _meter;
    _meter = nullptr;
    if (text.isEmpty())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Without a rating the meter is drawn at 0, but the label still receives -1 and so reads as
    // evaluating rather than too weak.
    const int shown = std::max(0, _score);
    _meter = new PasswordStrengthMeter(shown, strengthLabel(l10n, text, _score),
                                       strengthHint(l10n, shown), true);
    _meter->setObjectName(QStringLiteral("createStrengthMeter"));
    _meterBox->layout()->addWidget(_meter);
}

// No value hides the row. An unchanged error returns early, so typing with no error shown costs
// nothing here.
void CreateMasterPasswordPage::setError(std::optional<QString> error) {
    if (error == _error)
        return;
    _error = std::move(error);
    _errorText->setText(_error.value_or(QString()));
    _errorRow->setVisible(_error.has_value());
}

QCoro::Task<void> CreateMasterPasswordPage::next() {
    if (_busy)
        co_return;
    QPointer<CreateMasterPasswordPage> self(this);
    // A local reference, because the container is still needed after the page may have been
    // destroyed, when _ref could no longer be read.
    state::ProviderContainer& ref = _ref;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Copied once, so the text that is rated and checked is also the one the vault is created
    // with, even if the field changes during a wait.
    const QString password = _password->text();
    // The rating must be the submitted text's: a score that arrived for an earlier text (for
    // example before characters were deleted) would let a weaker password through.
    int score = _scoredText == password && _score >= 0 ? _score : -1;
    // Only passwords of sufficient length are worth a request; a shorter one is refused for its
    // length whatever its score.
    if (score < 0 && password.size() >= kMinMasterPasswordLength) {
        // Stops a rating that is still waiting for its delay, since this call does the same work
        // now.
        _debounce->cancel();
        _busy = true;
        _create->setLoading(true);
        auto generator = ref.read(passwordGeneratorServiceProvider);
        try {
            score = std::clamp(co_await generator->evaluateScore(password), 0, 4);
        } catch (...) {
            score = fallbackScore(password);
        }
        if (!self)
            co_return;
        _busy = false;
        _create->setLoading(false);
        // Makes an answer still on its way to evaluateStrength() outdated, so it cannot overwrite
        // the score stored here.
        ++_scoreSeq;
        _score = score;
        _scoredText = password;
        refreshMeter();
    }
    // Reached only by passwords under the minimum length. A 9-character one gets 1 here, and the
    // length rule then refuses it first.
    if (score < 0)
        score = fallbackScore(password);
    if (auto refusal =
            newMasterPasswordRefusal(l10n, password, score, _confirm->text(), _hint->text())) {
        setError(*refusal);
        co_return;
    }
    ConfirmDialogOptions options;
    options.cancelLabel = l10n.pick(QStringLiteral("Back"), QStringLiteral("返回"));
    // What the awaited call takes is named first: g++ 12 can destroy a temporary made in the
    // awaiting expression a second time once the coroutine resumes.
    const QString confirm = l10n.pick(QStringLiteral("Got it"), QStringLiteral("我已牢记"));
    const QString message =
        l10n.pick(QStringLiteral("Tessaro locks your data with your master password, and that key "
                                 "lives only on your device — we never upload it and keep no "
                                 "copy, so not even we can open your vault and no support team "
                                 "can reset it.\n\nAfter creation a Recovery Key is generated for "
                                 "you to print and store safely — if you ever forget the master "
                                 "password, it can reset it."),
                  QStringLiteral("泰萨罗用你的主密码给数据上锁,而这把钥匙只在你的设备上 —— "
                                 "我们从不上传、也没有任何副本,连我们也打不开你的库,"
                                 "没人能帮你重置。\n\n创建后会生成一串恢复密钥并引导你打印保存 "
                                 "—— 万一忘记主密码,凭它可以重设。请把它放在安全的地方。"));
    const QString title = l10n.pick(QStringLiteral("Your master password stays with you"),
                                    QStringLiteral("主密码只在你手里"));
    const std::optional<bool> confirmed =
        co_await ConfirmDialog::show(this, confirm, message, title, options);
    // A dialog closed without an answer gives no value, which counts like a refusal: only an
    // explicit yes goes on.
    if (!self || confirmed != true)
        co_return;
    setError(std::nullopt);
    _busy = true;
    _create->setLoading(true);
    // Read before the vault is created, because the field may be gone by the time the hint is
    // stored.
    const QString hint = _hint->text().trimmed();
    auto auth = ref.notifier(authServiceProvider);
    // Carries the outcome out of the try block. The reason for a failure is taken from the auth
    // state further down.
    bool created = false;
    try {
        co_await auth->createVault(password);
        created = true;
    } catch (...) {
    }
    // From here on the vault exists, so the hint and the app-wide flags are written even if the
    // page has been closed in the meantime.
    if (created) {
        if (!hint.isEmpty()) {
            auto info = ref.read(vaultInfoServiceProvider);
            try {
                const std::optional<QString> givenHint = hint;
                co_await info->setMasterPasswordHint(givenHint);
            } catch (...) {
                // The vault exists; a missing hint is no reason to stop.
            }
        }
        // The listener set up in the constructor also sees this, so leaving for the kit page does
        // not shrink the window again.
        ref.set(isUnlockedProvider, true);
        ref.set(hasVaultProvider, true);
        ref.set(hasAccountProvider, true);
        // Tested again after the waits and the flag changes, as either may have led to the page
        // being removed.
        if (self) {
            _busy = false;
            _create->setLoading(false);
            ref.read(navigationProvider)->go(QStringLiteral("/welcome/kit"));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Kept as a local copy, because the error pointer below points into it.
    const AuthState state = auth->state();
    if (const auto* error = std::get_if<AuthError>(&state))
        setError(authErrorMessage(l10n, error->kind, QStringLiteral("create"), error->message));
    else
        setError(l10n.pick(QStringLiteral("Could not create vault. Please try again."),
                           QStringLiteral("创建失败,请重试。")));
    // The form is usable again with its input intact, so the user can retry.
    _busy = false;
    _create->setLoading(false);
}

}  // namespace tessaro::ui
