/*
 * Shows the locked vault's page and turns a typed password or a biometric prompt into an unlocked
 * session. The constructor builds the widgets, and the first show then decides whether the master
 * password is due and whether to prompt for biometrics unasked. Both ways in go through
 * UnlockController and end either in navigation to "/" or in an error with the focus back in the
 * field. State lives in a few members (error, failures, hint, busy, due); code changes them and
 * then calls refresh() or refreshTouchId(), which derive the visible widgets from them. The
 * asynchronous methods can outlive the page, so they hold a QPointer to it and check that after
 * waiting, before touching members.
 */
#include "vault_ui/auth/unlock_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app_core/models/settings.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/auth/recovery_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/unlock_controller.h"

namespace tessaro::ui {

namespace {

// Once per run of the main window, across every lock and unlock.
bool autoBiometricAttempted = false;

// Upper bound of the centred column, which the constructor also gives a lower bound of 300, so it
// can narrow in a small window.
constexpr int kColumnWidth = 380;

}  // namespace

// The bubble with the stored hint, floating above the field; it never takes the pointer.
class UnlockHintBubble : public QWidget {
public:
    UnlockHintBubble(const QString& label, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("unlockHintBubble"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        // The margins reserve room that paintEvent draws into: the shadow on all sides and 7 more
        // pixels at the bottom for the pointer. That makes 36 at the sides, 26 on top and 33
        // below. Change them together with the geometry there.
        column->setContentsMargins(24 + kShadow, 14 + kShadow, 24 + kShadow, 14 + 7 + kShadow);
        column->setSpacing(3);
        auto* title = new VeltoLabel(label, [](const VeltoColorScheme& c) {
            return VeltoText::section(c).withLetterSpacing(0.2);
        });
        title->setAlignment(Qt::AlignHCenter);
        _text = new VeltoBalancedText(
            QString(),
            [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c).withHeight(1.4); },
            Qt::AlignHCenter);
        _text->setObjectName(QStringLiteral("unlockHintText"));
        column->addWidget(title);
        column->addWidget(_text);
    }
    void setHint(const QString& hint) {
        _text->setText(hint);
        setAccessibleName(hint);
        // The widget is not in a layout, so it has to resize itself when the text changes.
        adjustSize();
    }
    // Caps the width at 320 plus both shadow margins, 344 in all, and then asks the layout for the
    // height at that width. Without the second step a long hint would wrap into more lines than
    // the height allows for.
    QSize sizeHint() const override {
        const int maxWidth = 320 + 2 * kShadow;
        QSize s = QWidget::sizeHint();
        s.setWidth(std::min(maxWidth, s.width()));
        if (layout()->hasHeightForWidth())
            s.setHeight(layout()->totalHeightForWidth(s.width()));
        return s;
    }
    static constexpr int kShadow = 12;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        const bool dark = veltoTheme(this).brightness == VeltoBrightness::dark;
        // The body is the widget without its shadow margins and the pointer strip: a 200 by 90
        // widget leaves a body of 176 by 59.
        const QRectF bubble = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow - 7);
        // Two soft shadows, drawn as widening translucent outlines below the bubble.
        const QColor far = dark ? QColor::fromRgba(0x80000000) : QColor::fromRgba(0x1A0F172A);
        // Six layers, the widest first, each with an eighth of the shadow's opacity, add up to a
        // soft edge that is darkest near the bubble. The widest reaches 6 pixels at the sides and
        // 10 below, which fits inside the reserved margins.
        for (int i = 6; i >= 1; --i) {
            QColor layer = far;
            layer.setAlphaF(far.alphaF() / 8);
            p.setPen(Qt::NoPen);
            p.setBrush(layer);
            p.drawRoundedRect(bubble.translated(0, 4).adjusted(-i, -i / 2.0, i, i), 14 + i, 14 + i);
        }
        p.setBrush(c.surface);
        p.setPen(QPen(c.hairline, 0.5));
        p.drawRoundedRect(bubble, 14, 14);
        // The pointer, overlapping the bubble's edge by half a pixel.
        QPainterPath caret;
        const qreal cx = bubble.center().x();
        caret.moveTo(cx - 7, bubble.bottom() - 0.5);
        caret.lineTo(cx + 7, bubble.bottom() - 0.5);
        caret.lineTo(cx, bubble.bottom() + 7);
        caret.closeSubpath();
        // The surface brush set for the body is still active, so the pointer gets the same fill,
        // and with no pen it covers the hairline where the two meet.
        p.setPen(Qt::NoPen);
        p.drawPath(caret);
    }

private:
    VeltoBalancedText* _text;
};

// The flag belongs to the process and not to a page, so a test that ran earlier in the same binary
// would otherwise use up the automatic prompt.
void UnlockPage::resetAutomaticBiometricForTests() {
    autoBiometricAttempted = false;
}

// The order matters towards the end: refresh() and refreshTouchId() use the field, error line,
// link, bubble and Touch ID area without null checks, so they run after all of these exist.
UnlockPage::UnlockPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.UnlockPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);

    _column = new QWidget;
    _column->setMaximumWidth(kColumnWidth);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* logo = new TessaroLogo(64);
    column->addWidget(new AuthReveal(0, logo, 320, 0.04), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* name = new VeltoLabel(l10n.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗")),
                                [](const VeltoColorScheme& c) {
                                    return VeltoText::navTitle(c)
                                        .withSize(17)
                                        .withWeight(600)
                                        .withLetterSpacing(-0.3)
                                        .withHeight(1.28)
                                        .withColor(c.textPrimary);
                                });
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(new AuthReveal(30, name, 320, 0.04));
    column->addSpacing(22);

    // The field with its unlock button; the host moves it for the shake.
    _action = new AuthPaintedButton(
        QSize(32, 32),
        [this](QPainter* p, const QRectF& r, const AuthPaintedButton& self) {
            const VeltoColorScheme& c = velto(&self);
            p->setPen(Qt::NoPen);
            p->setBrush(self.isHovered() ? c.accentHover : c.accent);
            p->drawRoundedRect(r, 8, 8);
            // The painter reads _busy at paint time, so a change of it shows once refresh() calls
            // update(). Qt counts arcs in sixteenths of a degree: this one starts at twelve
            // o'clock and runs 270 degrees clockwise.
            if (_busy) {
                p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                p->setBrush(Qt::NoBrush);
                p->drawArc(QRectF(r.center() - QPointF(7, 7), QSizeF(14, 14)), 90 * 16, -270 * 16);
            } else {
                paintVeltoIcon(p, VeltoIcons::lock, r.center(), 14, Qt::white);
            }
        },
        l10n.pick(QStringLiteral("Unlock"), QStringLiteral("解锁")), [this] { unlock(); });
    _action->setObjectName(QStringLiteral("unlockButton"));

    VeltoInputOptions options;
    options.hint = l10n.pick(QStringLiteral("Master password"), QStringLiteral("主密码"));
    options.leadingIcon = VeltoIcons::lock;
    options.large = true;
    options.monospace = true;
    options.obscure = true;
    options.autocorrect = false;
    options.suffix = _action;
    // Enter arrives here even while the unlock button is disabled; the busy check in unlock()
    // stops a second attempt.
    options.onSubmitted = [this](const QString&) { unlock(); };
    options.onChanged = [this](const QString&) { hideHint(); };
    _field = new VeltoInput(options);
    _field->setObjectName(QStringLiteral("unlockPasswordField"));
    _field->setAccessibleName(*options.hint);
    _field->editor()->setObjectName(QStringLiteral("unlockPasswordEditor"));
    _field->editor()->setAccessibleName(*options.hint);
    _field->editor()->installEventFilter(this);

    // The host has no layout on purpose of the shake: the field is positioned by hand, in
    // eventFilter on a resize and by the animation in between. A layout would pull it back to x =
    // 0.
    _fieldHost = new QWidget;
    _field->setParent(_fieldHost);
    _fieldHost->setFixedHeight(_field->sizeHint().height());
    _fieldHost->installEventFilter(this);
    column->addWidget(new AuthReveal(160, _fieldHost, 320, 0.04));

    // A child of the page and not of the column, so it can float over the logo and take no room in
    // the layout; placeBubble() positions it in page coordinates.
    _bubble = new UnlockHintBubble(
        l10n.pick(QStringLiteral("Password hint"), QStringLiteral("密码提示")), this);
    _bubble->hide();

    column->addSpacing(8);
    _errorLine = new VeltoBalancedText(
        QString(),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        Qt::AlignHCenter);
    _errorLine->setObjectName(QStringLiteral("unlockError"));
    // The error line and the reset link keep their room while hidden: the column is centred, and
    // what appears under the field must not move the logo and the field above it.
    const auto keepRoom = [](QWidget* w) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    };
    keepRoom(_errorLine);
    // An empty line would otherwise reserve no height, and the first error would still push the
    // column about.
    _errorLine->setMinimumHeight(int(std::ceil(VeltoText::rowSubtitle(velto(this)).lineHeight())));
    column->addWidget(_errorLine);

    column->addSpacing(9);
    _resetLink = new VeltoTextLink(
        l10n.pick(QStringLiteral("Forgot your master password? Reset it with your recovery key"),
                  QStringLiteral("忘记主密码?用恢复密钥重设")),
        [this] { showRecoveryDialog(); });
    _resetLink->setObjectName(QStringLiteral("unlockResetLink"));
    _resetLink->setAlignment(Qt::AlignHCenter);
    keepRoom(_resetLink);
    _resetLink->setAccessibleName(
        l10n.pick(QStringLiteral("Forgot your master password? Reset it with your recovery key"),
                  QStringLiteral("忘记主密码?用恢复密钥重设")));
    column->addWidget(_resetLink, 0, Qt::AlignHCenter);

    // Left empty here; refreshTouchId() replaces the contents whenever the capability, the busy
    // state or the due state changes.
    _touchIdArea = new QWidget;
    _touchIdArea->setObjectName(QStringLiteral("unlockTouchIdArea"));
    new QVBoxLayout(_touchIdArea);
    _touchIdArea->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_touchIdArea);

    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addStretch();
    outerLayout->addWidget(_column, 1);
    outerLayout->addStretch();
    _column->setMinimumWidth(std::min(kColumnWidth, 300));
    auto* scaffold = new AuthScaffold(outer, false, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scaffold);

    _shake = new QVariantAnimation(this);
    _shake->setDuration(450);
    _shake->setStartValue(0.0);
    _shake->setEndValue(1.0);
    // Progress runs from 0 to 1 over 450 ms and shakeOffset() turns it into pixels: at 45 ms,
    // progress 0.1, the offset is 8.1 and the field sits at x = 8. The offset is also stored so
    // that a resize in mid-shake keeps it.
    connect(_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shakeValue = shakeOffset(v.toReal());
        _field->move(qRound(_shakeValue), 0);
    });
    connect(_shake, &QVariantAnimation::finished, this, [this] {
        _shakeValue = 0;
        _field->move(0, 0);
    });

    // The capability may still be loading when the page is built; the Touch ID area stays hidden
    // until this brings a value.
    ref.listen(biometricCapabilityProvider, this,
               [this](const state::AsyncValue<BiometricCapability>&) { refreshTouchId(); });
    refresh();
    refreshTouchId();
    // Not awaited: the page is usable at once and the hint joins in when it has been read.
    loadHint();
}

bool UnlockPage::hintShown() const {
    return _bubble->isVisible();
}

// A page can be hidden and shown again, but the start-up checks run once per page. The zero timer
// puts them off until control is back in the event loop, after the show has been handled.
void UnlockPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    QPointer<UnlockPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->afterFirstFrame();
    });
}

// Watches two objects: the field's host, to keep the field filling it and the bubble attached to
// it, and the editor, where a click dismisses the hint. The events are observed and then passed
// on, so the click still places the cursor.
bool UnlockPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _fieldHost && event->type() == QEvent::Resize) {
        _field->setGeometry(qRound(_shakeValue), 0, _fieldHost->width(), _fieldHost->height());
        placeBubble();
    }
    if (watched == _fieldHost && event->type() == QEvent::Move)
        placeBubble();
    if (watched == _field->editor() && event->type() == QEvent::MouseButtonPress)
        hideHint();
    return QWidget::eventFilter(watched, event);
}

void UnlockPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeBubble();
}

QCoro::Task<void> UnlockPage::loadHint() {
    QPointer<UnlockPage> self(this);
    auto service = _ref.read(vaultInfoServiceProvider);
    try {
        std::optional<QString> hint = co_await service->masterPasswordHint();
        if (!self)
            co_return;
        // The hint may arrive after a first failed attempt. _showHint is then already set, and
        // this refresh brings up the bubble that was held back.
        _hint = hint;
        refresh();
    } catch (...) {
        // No bubble without a readable hint.
    }
}

// The due check comes first because maybeAutoBiometric() reads its result; the other way round a
// biometric prompt could appear although the password has to be typed.
void UnlockPage::afterFirstFrame() {
    checkMasterPasswordDue();
    if (_masterPasswordDue)
        refreshTouchId();
    maybeAutoBiometric();
}

// With a two-week interval, a last entry exactly 14 days ago is due, and one a millisecond later
// is not yet. With no recorded entry the period starts now and nothing is due.
void UnlockPage::checkMasterPasswordDue() {
    auto prefs = _ref.read(preferencesServiceProvider);
    const MasterPasswordInterval interval = _ref.read(masterPasswordIntervalProvider);
    const QDateTime now = _ref.read(clockProvider)->now();
    const std::optional<QDateTime> last = prefs->lastMasterPasswordAt();
    if (!last) {
        // The re-entry period starts the first time a locked page is shown.
        prefs->setLastMasterPasswordAt(now);
        _masterPasswordDue = false;
        return;
    }
    _masterPasswordDue = tessaro::masterPasswordDue(interval, *last, now);
}

QCoro::Task<void> UnlockPage::maybeAutoBiometric() {
    // When the password is due the method leaves without setting the flag, so a later page in the
    // same run can still prompt by itself.
    if (_masterPasswordDue || autoBiometricAttempted) {
        focusField();
        co_return;
    }
    // Set before the first wait, so another page shown meanwhile does not start a second prompt.
    // It stays set even if the prompt is then skipped because biometrics are off or the user has
    // begun typing.
    autoBiometricAttempted = true;
    if (_autoBiometricRunning)
        co_return;
    _autoBiometricRunning = true;
    QPointer<UnlockPage> self(this);
    try {
        co_await autoBiometricNow();
    } catch (...) {
        // Cleared on failure too, then the exception goes on to whoever awaits the task.
        if (self)
            _autoBiometricRunning = false;
        throw;
    }
    if (self)
        _autoBiometricRunning = false;
}

// Waits a quarter of a second, then for the capability, and looks at the field after both. A
// letter typed during either wait therefore cancels the prompt and leaves the user typing.
QCoro::Task<void> UnlockPage::autoBiometricNow() {
    QPointer<UnlockPage> self(this);
    auto clock = _ref.read(clockProvider);
    // The delay goes through the clock provider, so a test can step it: nothing happens at 249 ms,
    // and the prompt opens at 250.
    co_await clock->delay(std::chrono::milliseconds(250));
    if (!self)
        co_return;
    const BiometricCapability capability = co_await _ref.future(biometricCapabilityProvider);
    if (!self)
        co_return;
    if (!capability.hardwareAvailable || !capability.enabledForVault || !_field->text().isEmpty()) {
        focusField();
        co_return;
    }
    co_await biometricUnlock();
}

QCoro::Task<void> UnlockPage::unlock() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString password = _field->text();
    // An empty field is refused before any attempt: it does not count as a failure, shake the
    // field or bring up the hint.
    if (password.isEmpty()) {
        setError(l10n.pick(QStringLiteral("Please enter your master password"),
                           QStringLiteral("请输入主密码")));
        co_return;
    }
    if (_busy)
        co_return;
    setError(std::nullopt);
    setBusy(true);
    QPointer<UnlockPage> self(this);
    state::ProviderContainer& ref = _ref;  // outlives the page
    UnlockController controller(ref);
    const UnlockAttempt attempt = co_await controller.withPassword(password, &l10n);
    // If the page has gone by now, the unlock itself still stands and just the navigation is left
    // out.
    if (attempt.unlocked) {
        if (self) {
            // The page's own state is settled before navigating, since the router may close the
            // page.
            setBusy(false);
            ref.read(navigationProvider)->go(QStringLiteral("/"));
        }
        co_return;
    }
    if (!self)
        co_return;
    const QString message = attempt.error.value_or(QString());
    // The members are set directly so that one refresh() shows the error, the reset link and the
    // hint together; setError() would refresh before the counter and hint flag had changed.
    _error = message;
    ++_failures;
    _showHint = true;
    refresh();
    shake();
    focusField();
    setBusy(false);
}

// Runs from the Touch ID button and from the automatic prompt. Unlike unlock(), a refusal here
// leaves _failures alone, so failed prompts do not lead to the reset link or the password hint.
QCoro::Task<void> UnlockPage::biometricUnlock() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setError(std::nullopt);
    setBusy(true);
    QPointer<UnlockPage> self(this);
    state::ProviderContainer& ref = _ref;
    UnlockController controller(ref);
    // The service's own prompt text.
    const std::optional<QString> noReason;
    const QPointer<QWidget> errorContext(this);
    auto asking = controller.withBiometric(noReason, &l10n, errorContext);
    const UnlockAttempt attempt = co_await asking;
    if (!self)
        co_return;
    if (attempt.unlocked) {
        setBusy(false);
        ref.read(navigationProvider)->go(QStringLiteral("/"));
        co_return;
    }
    // Cancelled: only the focus moves; otherwise the reason, too.
    if (attempt.error)
        setError(*attempt.error);
    // The focus goes back to the field after a cancelled prompt as well, so the password can be
    // typed straight away.
    focusField();
    setBusy(false);
}

// Reached from the greyed button, which is shown when the device has the hardware but the vault
// has not enabled it.
void UnlockPage::showEnableHint() {
    ToastManager::show(
        this,
        veltoText(this,
                  QStringLiteral("This vault hasn't enabled Touch ID yet. Unlock with your master "
                                 "password, then enable it in Settings → Security."),
                  QStringLiteral("此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 "
                                 "里开启。")),
        ToastOptions{.icon = VeltoIcons::fingerprint, .tone = ToastTone::info});
}

// The dialog ends in one of three ways: no result when dismissed, the string "erased" after wiping
// local data, or a value that reads as true after a reset. The window and the navigation are
// fetched before waiting because the erase branch needs them even when the page is gone.
QCoro::Task<void> UnlockPage::showRecoveryDialog() {
    QPointer<UnlockPage> self(this);
    QPointer<QWidget> window(this->window());
    auto navigation = _ref.read(navigationProvider);
    RecoveryResetDialog* dialog = RecoveryResetDialog::open(this, _ref);
    auto pending = dialog->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return;
    // This has to come before the toBool() test below: QVariant converts a non-empty string such
    // as "erased" to true, which would pass for a successful reset.
    if (result->typeId() == QMetaType::QString && result->toString() == QLatin1String("erased")) {
        // The flags are already false, so the router may have closed this page meanwhile; the
        // user still learns what happened and lands on the welcome page.
        if (window)
            ToastManager::show(window, veltoText(window, QStringLiteral("Local data erased"),
                                                 QStringLiteral("已抹掉本机数据")));
        navigation->go(QStringLiteral("/welcome"));
        co_return;
    }
    if (!self || !result->toBool())
        co_return;
    // Failures, hint and error all belonged to the old password, so the page starts afresh; with
    // the count at 0 the reset link hides again.
    _failures = 0;
    _hint.reset();
    _showHint = false;
    _error.reset();
    _field->setText(QString());
    refresh();
    focusField();
    ToastManager::show(this, veltoText(this,
                                       QStringLiteral("Master password reset — unlock with your "
                                                      "new password"),
                                       QStringLiteral("已重设主密码,请用新主密码解锁")));
}

void UnlockPage::focusField() {
    if (_field && _field->editor())
        _field->editor()->setFocus();
}

// Both refreshes are needed: the first locks the unlock button and the reset link, the second
// rebuilds the Touch ID button with or without its tap handler.
void UnlockPage::setBusy(bool busy) {
    _busy = busy;
    refresh();
    refreshTouchId();
}

void UnlockPage::setError(std::optional<QString> error) {
    _error = std::move(error);
    refresh();
}

void UnlockPage::hideHint() {
    // This runs on each change of the text, so it returns early when there is no hint to take
    // down.
    if (!_showHint)
        return;
    _showHint = false;
    refresh();
}

// Derives the field, error line, link, button and bubble from the members alone, so it can be
// called at any time and repeatedly with the same outcome.
void UnlockPage::refresh() {
    _field->setError(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    // One wrong password is treated as a slip; the link appears from the second failure on.
    _resetLink->setVisible(_failures >= 2);
    _resetLink->setOnTap(_busy ? std::function<void()>() : [this] { showRecoveryDialog(); });
    _action->setInteractive(!_busy);
    _action->update();
    // The bubble needs both a failed attempt and a stored hint; either alone keeps it hidden.
    const bool bubble = _showHint && _hint.has_value();
    if (bubble) {
        // The text goes in before the placement, because placeBubble() works from the size that
        // the text produces.
        _bubble->setHint(*_hint);
        placeBubble();
        _bubble->show();
        _bubble->raise();
    } else {
        _bubble->hide();
    }
}

// Rebuilds the area from nothing: hidden without a known sensor, a note when the password is due,
// otherwise a divider and the button.
void UnlockPage::refreshTouchId() {
    auto* layout = static_cast<QVBoxLayout*>(_touchIdArea->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A tap on the Touch ID button leads here through setBusy() while that button's handler is
        // still running, so the widget is deleted later and not on the spot. The layout item is
        // ours after takeAt() and is deleted directly.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const state::AsyncValue<BiometricCapability> capability =
        _ref.read(biometricCapabilityProvider);
    const std::optional<BiometricCapability> value = capability.valueIfData();
    // A capability that is still loading or failed to load gives no value and counts as no sensor.
    if (!value || !value->hardwareAvailable) {
        _touchIdArea->hide();
        return;
    }
    _touchIdArea->show();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (_masterPasswordDue) {
        layout->addSpacing(16);
        auto* note = new VeltoBalancedText(
            l10n.pick(QStringLiteral("Every so often you type your master password by hand, so it "
                                     "doesn’t fade after months of face or fingerprint unlock. "
                                     "You can change how often in Settings → Security."),
                      QStringLiteral("每隔一段时间需要亲手输一次主密码,免得长期用指纹/面容之后把"
                                     "它忘了。可以在「设置 → 安全」里调整间隔。")),
            [](const VeltoColorScheme& c) { return authBodyStyle(c, 1.5); }, Qt::AlignHCenter);
        note->setObjectName(QStringLiteral("unlockDueNote"));
        layout->addWidget(note);
        return;
    }
    layout->addSpacing(14);
    auto* divider = new QWidget;
    auto* row = new QHBoxLayout(divider);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto line = [] {
        auto* w = new QWidget;
        w->setFixedHeight(1);
        w->setAutoFillBackground(true);
        return w;
    };
    QWidget* left = line();
    QWidget* right = line();
    for (QWidget* w : {left, right}) {
        QPalette p = w->palette();
        // The colour is copied into the palette at this moment, unlike the label's, which comes
        // from a function of the scheme.
        p.setColor(QPalette::Window, velto(this).hairline);
        w->setPalette(p);
    }
    auto* word = new VeltoLabel(
        l10n.pick(QStringLiteral("OR"), QStringLiteral("或")),
        [](const VeltoColorScheme& c) { return VeltoText::caption(c).withLetterSpacing(1.0); });
    word->setContentsMargins(12, 0, 12, 0);
    row->addWidget(left, 1, Qt::AlignVCenter);
    row->addWidget(word, 0);
    row->addWidget(right, 1, Qt::AlignVCenter);
    layout->addWidget(divider);
    layout->addSpacing(14);
    // Copied out because the painter runs long after the local value has gone.
    const bool enabled = value->enabledForVault;
    auto* button = new AuthPaintedButton(
        QSize(52, 52),
        [enabled](QPainter* p, const QRectF& r, const AuthPaintedButton& self) {
            const VeltoColorScheme& c = velto(&self);
            p->setPen(QPen(c.border, 1));
            p->setBrush(self.isHovered() ? c.hover : c.surface);
            p->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            paintVeltoIcon(p, VeltoIcons::fingerprint, r.center(), 24,
                           enabled ? c.accent : c.textTertiary);
        },
        QStringLiteral("Touch ID"));
    button->setObjectName(QStringLiteral("touchIdButton"));
    // While an attempt runs the button is drawn as usual but gets no handler, so a tap cannot
    // start a second one.
    if (!_busy) {
        if (enabled)
            button->setOnTap([this] { biometricUnlock(); });
        else
            button->setOnTap([this] { showEnableHint(); });
    }
    layout->addWidget(button, 0, Qt::AlignHCenter);
}

// Centres the bubble over the field with its tip 48 pixels above the field's bottom edge. For a
// host at (210, 300), 380 wide and 48 high, and a bubble of 200 by 100, the tip is at 300 and the
// widget goes to (300, 212). Adding kShadow makes up for the empty margin under the pointer: 212 +
// 100 - 12 is 300 again.
void UnlockPage::placeBubble() {
    if (!_bubble || !_fieldHost)
        return;
    const QSize size = _bubble->sizeHint();
    _bubble->resize(size);
    const QPoint fieldTopLeft = _fieldHost->mapTo(this, QPoint(0, 0));
    const int fieldBottom = fieldTopLeft.y() + _fieldHost->height();
    const int tip = fieldBottom - 48;
    const int x = fieldTopLeft.x() + (_fieldHost->width() - size.width()) / 2;
    _bubble->move(x, tip - size.height() + UnlockHintBubble::kShadow);
}

// With motion switched off the field stays still, and the error text alone reports the failure.
void UnlockPage::shake() {
    if (!VeltoMotion::enabled())
        return;
    // start() does nothing on an animation that is already running, so it is stopped first to let
    // a quick second failure shake from the beginning.
    _shake->stop();
    _shake->start();
}

}  // namespace tessaro::ui
