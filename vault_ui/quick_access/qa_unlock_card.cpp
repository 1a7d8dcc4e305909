/*
 * Shows the locked panel: who is asking, how the phone approval stands, and the ways to unlock.
 * unlock and biometricUnlock both clear the error, set _busy, wait for an UnlockController and end
 * in finished, which emits unlocked on success. updateTexts redraws the changing parts from _busy,
 * _error, _capability, _awayFromDesk and two providers, so a change to one of these has to be
 * followed by a call to it. The waiting functions are coroutines the card may not outlive, so they
 * hold a QPointer to it and test it after each wait before touching the card.
 */
#include "vault_ui/quick_access/qa_unlock_card.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/platform/host_channel.h"
#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/quick_access/qa_search.h"
#include "vault_ui/utils/phone_approval_dialog.h"
#include "vault_ui/utils/unlock_controller.h"

namespace tessaro {
namespace {

// The unlock button inside the password field: an accent square with a white lock, or a white
// ring while an unlock runs.
class UnlockAction : public VeltoPressable {
public:
    UnlockAction(std::function<void()> onTap, std::function<bool()> busy, QWidget* parent)
        : VeltoPressable(parent), _onTapped(std::move(onTap)), _busy(std::move(busy)) {
        setFixedSize(32, 32);
        setObjectName(QStringLiteral("qa.unlock"));
        refreshInteractivity(false);
    }
    bool isInteractive() const override { return true; }

protected:
    // The button stays interactive while an unlock runs, so the tap itself has to be dropped here.
    void onTap() override {
        if (!_busy())
            _onTapped();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() ? c.accentHover : c.accent);
        p.drawRoundedRect(rect(), 8, 8);
        if (_busy()) {
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree: the ring starts at 90 degrees, the
            // top, and runs 270 degrees clockwise, leaving a quarter open. The 14-wide box at 9 is
            // centred in the 32-wide button, as 9 + 7 = 16.
            p.drawArc(QRectF(9, 9, 14, 14), 90 * 16, -270 * 16);
        } else {
            paintVeltoIcon(&p, VeltoIcons::lock, QPointF(16, 16), 14, Qt::white);
        }
    }

private:
    std::function<void()> _onTapped;
    std::function<bool()> _busy;
};

VeltoLabel* cardLabel(VeltoLabel::StyleFn style, QWidget* parent) {
    return new VeltoLabel(QString(), std::move(style), parent);
}

}  // namespace

void QaSoftStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawRoundedRect(rect(), 12, 12);
    // The icon sits in the left 40 pixels that the strip's layout keeps free of text; move one and
    // the other has to follow.
    paintVeltoIcon(&p, VeltoIcons::shield, QPointF(22, height() / 2.0), 16, c.accent);
}

// The order matters: updateTexts uses the labels, the input and the buttons without null checks,
// so the listeners and the first call to it come after all of them are created.
QaUnlockCard::QaUnlockCard(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    // The side margins come to 110 + 48 = 158 each, which leaves 464 for the content of a 780-wide
    // panel.
    auto* outer = new QVBoxLayout(this);
    // The unlock card is 560 wide with 48 of inset inside the 780-wide panel.
    outer->setContentsMargins((780 - 560) / 2 + 48, 32, (780 - 560) / 2 + 48, 24);
    outer->setSpacing(12);
    const auto& l = l10n();
    auto* logo = new TessaroLogo(72, this);
    outer->addWidget(logo, 0, Qt::AlignHCenter);
    auto* name = cardLabel(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c)
                .withSize(17)
                .withWeight(600)
                .withLetterSpacing(-0.3)
                .withColor(c.textPrimary);
        },
        this);
    name->setText(l.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗")));
    name->setAlignment(Qt::AlignHCenter);
    outer->addWidget(name);
    outer->addWidget(buildGrantLine(), 0, Qt::AlignHCenter);
    // The request that woke the panel, in a soft strip with a shield.
    _wakeStrip = new QaSoftStrip(this);
    auto* strip = new QHBoxLayout(_wakeStrip);
    strip->setContentsMargins(40, 10, 12, 10);
    _wakeLine = cardLabel(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        },
        _wakeStrip);
    _wakeLine->setObjectName(QStringLiteral("qa.wake"));
    _wakeLine->setWrap(true);
    strip->addWidget(_wakeLine, 1);
    _statusLine = cardLabel(VeltoText::rowSubtitle, this);
    _statusLine->setObjectName(QStringLiteral("qa.remoteStatus"));
    _statusLine->setWrap(true);
    outer->addWidget(_wakeStrip);
    outer->addWidget(_statusLine);
    // A phone approval that could not be sent for want of the relay account's token offers to
    // set it up right here.
    _setUpPhone = new VeltoTextLink(
        l.pick(QStringLiteral("Set up phone approval"), QStringLiteral("设置手机确认")),
        [this] { (void)ui::showPhoneApprovalSetup(window(), _ref); });
    _setUpPhone->setObjectName(QStringLiteral("qa.setUpPhone"));
    _setUpPhone->setAccessibleName(
        l.pick(QStringLiteral("Set up phone approval"), QStringLiteral("设置手机确认")));
    _setUpPhone->hide();
    // The link was created without a parent; adding it to the card's layout gives it one, and with
    // that an owner.
    outer->addWidget(_setUpPhone, 0, Qt::AlignHCenter);

    auto* unlockButton = new UnlockAction([this] { unlock(); }, [this] { return _busy; }, this);
    unlockButton->setAccessibleName(l.pick(QStringLiteral("Unlock"), QStringLiteral("解锁")));
    _unlockAction = unlockButton;
    _password =
        new VeltoInput({.hint = l.pick(QStringLiteral("Master password"), QStringLiteral("主密码")),
                        .leadingIcon = VeltoIcons::lock,
                        .suffix = unlockButton,
                        .monospace = true,
                        .obscure = true,
                        .large = true,
                        .onChanged =
                            [this](const QString&) {
                                // Typing removes the last error at once. The test spares a full
                                // updateTexts on each keystroke when no error is shown.
                                if (_error) {
                                    _error.reset();
                                    updateTexts();
                                }
                            },
                        .autocorrect = false,
                        .onSubmitted = [this](const QString&) { unlock(); }},
                       this);
    _password->setObjectName(QStringLiteral("qa.password"));
    _password->lineEdit()->setAccessibleName(
        l.pick(QStringLiteral("Master password"), QStringLiteral("主密码")));
    outer->addWidget(_password);
    _errorLine = cardLabel(
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        this);
    _errorLine->setObjectName(QStringLiteral("qa.error"));
    _errorLine->setWrap(true);
    outer->addWidget(_errorLine);
    _bioButton = new VeltoIconButton(
        VeltoIcons::fingerprint,
        [this] {
            // unlock tests _busy itself, but biometricUnlock does not, so a tap during a running
            // unlock is stopped here.
            if (_busy)
                return;
            // The button shows whenever the hardware is present, so a tap can also come for a
            // vault without Touch ID; it gets an explanation instead of a prompt.
            if (_capability.enabledForVault)
                biometricUnlock();
            else
                ToastManager::show(
                    this,
                    l10n().pick(
                        QStringLiteral("This vault hasn't enabled Touch ID yet. Unlock with your "
                                       "master password, then enable it in Settings → Security."),
                        QStringLiteral("此保险库还没启用 Touch ID,请先用主密码解锁后到 设置 → 安全 "
                                       "里开启。")));
        },
        QStringLiteral("Touch ID"), 44, this);
    outer->addWidget(_bioButton, 0, Qt::AlignHCenter);
    _bioCaption = cardLabel(VeltoText::caption, this);
    _bioCaption->setAlignment(Qt::AlignHCenter);
    _bioCaption->setWrap(true);
    outer->addWidget(_bioCaption);
    outer->addStretch(1);

    // Both listeners ignore the values they receive, because updateTexts reads the providers
    // afresh.
    _ref.listen(qaWakeRequestProvider, this, [this](const auto&, const auto&) { updateTexts(); });
    _ref.listen(remoteApprovalStatusProvider, this,
                [this](const auto&, const auto&) { updateTexts(); });
    // Both flags count as false until the capability is known.
    [](QPointer<QaUnlockCard> self) -> QCoro::Task<void> {
        // The card comes in as a parameter, not a capture: parameters are copied into the
        // coroutine, while captures would vanish with the temporary lambda at the first wait. On
        // an error _capability keeps its initial value.
        try {
            auto service = self->_ref.read(biometricServiceProvider);
            const BiometricCapability cap = co_await service->capability();
            if (self) {
                self->_capability = cap;
                self->updateTexts();
            }
        } catch (...) {
        }
    }(QPointer<QaUnlockCard>(this));
    updateTexts();
}

const ui::AppLocalizations& QaUnlockCard::l10n() const {
    if (const auto* l = ui::AppLocalizations::maybeOf(this))
        return *l;
    return ui::appLocalizationsFor(AppLocale::en);
}

bool QaUnlockCard::locked() const {
    return !_ref.read(isUnlockedProvider);
}

void QaUnlockCard::focusPassword() {
    _password->lineEdit()->setFocus();
}

// Needs a live card on entry, as self is used before the first test. The line and its label are
// guarded too, since they can go during the wait.
QCoro::Task<void> QaUnlockCard::loadGrant(QPointer<QaUnlockCard> self, QPointer<QWidget> line,
                                          QPointer<VeltoLabel> text) {
    std::optional<RemoteGrant> grant;
    try {
        auto service = self->_ref.read(remoteApprovalServiceProvider);
        grant = co_await service->activeGrantHere();
    } catch (...) {
    }
    if (!self || !line || !text)
        co_return;
    // A failed request leaves grant empty, so it hides the line just as a missing grant does.
    line->setVisible(grant.has_value());
    if (grant)
        text->setText(
            self->l10n()
                .pick(QStringLiteral("%1 allowed · %2 min left"),
                      QStringLiteral("已放行 %1 · 剩 %2 分钟"))
                .arg(grant->client)
                .arg(qa::grantMinutesLeft(grant->expiresAt, QDateTime::currentDateTime())));
}

// A phone grant running on this desktop: who, how long, and "Lock now" (polled every 5 s while
// the card exists).
QWidget* QaUnlockCard::buildGrantLine() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("qa.grant"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* text = cardLabel(VeltoText::rowSubtitle, line);
    text->setObjectName(QStringLiteral("qa.grantText"));
    row->addWidget(text);
    auto* end = new VeltoButton(
        l10n().pick(QStringLiteral("Lock now"), QStringLiteral("立即锁定")), {},
        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm}, line);
    row->addWidget(end);
    line->hide();
    QPointer<QaUnlockCard> self(this);
    QPointer<QWidget> shownLine(line);
    QPointer<VeltoLabel> shownText(text);
    const auto load = [self, shownLine, shownText] { loadGrant(self, shownLine, shownText); };
    end->setOnPressed([self, shownLine, shownText] {
        if (!self)
            return;
        // The pointers are passed as arguments so that they outlive this temporary lambda. The
        // grant is read again even if ending it failed, so the line shows the actual state without
        // waiting for the next poll.
        [](QPointer<QaUnlockCard> d, QPointer<QWidget> l,
           QPointer<VeltoLabel> t) -> QCoro::Task<void> {
            try {
                auto remote = d->_ref.read(remoteApprovalServiceProvider);
                co_await remote->endGrantHere();
            } catch (...) {
            }
            if (d)
                co_await loadGrant(d, l, t);
        }(self, shownLine, shownText);
    });
    // The timer is a child of the line, and the line is also the connection's context, so polling
    // stops when it is destroyed.
    auto* poll = new QTimer(line);
    poll->setInterval(5000);
    connect(poll, &QTimer::timeout, line, load);
    poll->start();
    // Without this first call a running grant would stay unseen until the timer fires after 5
    // seconds.
    load();
    return line;
}

// Works everything out again from the current state and changes none of it, so it can be called
// after each change, in whatever order changes arrive.
void QaUnlockCard::updateTexts() {
    const auto& l = l10n();
    const auto wake = _ref.read(qaWakeRequestProvider);
    const auto status = _ref.read(remoteApprovalStatusProvider);
    _wakeStrip->setVisible(wake.has_value());
    if (wake)
        _wakeLine->setText(qa::wakeSentence(l, wake->wakeClient, wake->wakeRequest));
    // A status without a wake request is not shown, as there is no sentence above it to say what
    // it refers to.
    _statusLine->setVisible(wake.has_value() && status.has_value());
    if (wake && status)
        _statusLine->setText(qa::remoteStatusText(l, *status, _awayFromDesk, this));
    // relayNotSetUp looks only at the detail text, so the failed phase is tested here as well.
    _setUpPhone->setVisible(wake && status && status->phase == RemoteApprovalPhase::failed &&
                            qa::relayNotSetUp(*status));
    // The button reads _busy only while painting, so it needs a repaint to switch between lock and
    // ring.
    _unlockAction->update();
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    _password->setError(_error.has_value());
    _bioButton->setVisible(_capability.hardwareAvailable);
    // Three cases: no hardware asks for the master password, hardware not enabled for this vault
    // says the password comes first, and an enabled one needs no caption.
    if (!_capability.hardwareAvailable)
        _bioCaption->setText(l.pick(QStringLiteral("Your master password is required to unlock."),
                                    QStringLiteral("需要您的主密码以解锁。")));
    else
        _bioCaption->setText(
            _capability.enabledForVault
                ? QString()
                : l.pick(QStringLiteral(
                             "Your master password is required before Touch ID can be used."),
                         QStringLiteral("需要您的主密码以使用 Touch ID。")));
    // An empty label left visible would still take up a row and its spacing in the layout.
    _bioCaption->setVisible(!_bioCaption->text().isEmpty());
}

// Common end of both ways to unlock. Success empties the field; failure keeps the typed password
// and returns the focus to it, and shows an error line only if error is set. The signal goes out
// last, when the card's state is settled, and needs this-> because the parameter hides its name.
void QaUnlockCard::finished(bool unlocked, std::optional<QString> error) {
    _busy = false;
    if (unlocked) {
        _password->setText(QString());
    } else {
        _error = std::move(error);
        _password->lineEdit()->setFocus();
    }
    updateTexts();
    if (unlocked)
        emit this->unlocked();
}

QCoro::Task<void> QaUnlockCard::unlock() {
    // Enter and the button both lead here, so a second try during a running one ends at this test,
    // as does an empty field.
    if (_password->text().isEmpty() || _busy)
        co_return;
    QPointer<QaUnlockCard> self(this);
    _error.reset();
    _busy = true;
    updateTexts();
    // Copied before the wait, since the field can still be edited while the attempt runs.
    const QString password = _password->text();
    ui::UnlockController controller(_ref);
    const ui::UnlockAttempt attempt = co_await controller.withPassword(password, &l10n());
    if (self)
        self->finished(attempt.unlocked, attempt.error);
}

QCoro::Task<void> QaUnlockCard::biometricUnlock() {
    QPointer<QaUnlockCard> self(this);
    _error.reset();
    _busy = true;
    updateTexts();
    const auto wake = _ref.read(qaWakeRequestProvider);
    std::optional<QString> reason;
    // The prompt's reason uses the same sentence as the strip on the card, so both name the same
    // client and request. Without a wake request no reason is passed.
    if (wake)
        reason = qa::wakeSentence(l10n(), wake->wakeClient, wake->wakeRequest);
    ui::UnlockController controller(_ref);
    const QPointer<QWidget> noErrorContext;
    auto asking = controller.withBiometric(reason, &l10n(), noErrorContext);
    const ui::UnlockAttempt attempt = co_await asking;
    if (self)
        self->finished(attempt.unlocked, attempt.error);
}

QCoro::Task<double> QaUnlockCard::systemIdleSeconds() {
    // A failed call or an empty answer counts as 0 seconds, that is, as someone at the desk, so
    // maybeAutoBiometric goes on towards the prompt instead of leaving the request to the phone.
    try {
        auto host = _ref.read(hostMessengerProvider);
        const platform::HostChannel channel(host, QStringLiteral("local.tessaro.qa_idle"));
        const QString method = QStringLiteral("idleSeconds");
        const QVariant noArgs;
        const QVariant seconds = co_await channel.invokeMethod(method, noArgs);
        co_return seconds.isNull() ? 0.0 : seconds.toDouble();
    } catch (...) {
        co_return 0.0;
    }
}

// Opens the Touch ID prompt unasked, but only if the vault is locked, no phone grant is running
// and Touch ID is enabled for it. Each wait can outlast the card or the lock, so both are tested
// again before going on. An error in the later checks just means no automatic prompt; the password
// field still works.
QCoro::Task<void> QaUnlockCard::maybeAutoBiometric() {
    QPointer<QaUnlockCard> self(this);
    if (!locked())
        co_return;
    if (_ref.read(qaWakeRequestProvider)) {
        const double idle = co_await systemIdleSeconds();
        if (!self)
            co_return;
        // The request is read again because it may have been withdrawn during the wait. Above 120
        // seconds of idle time nobody is taken to be at the computer, so the status line points to
        // the phone and no prompt opens.
        if (self->_ref.read(qaWakeRequestProvider) && idle > 120) {
            self->_awayFromDesk = true;
            self->updateTexts();
            co_return;
        }
    }
    try {
        auto remote = self->_ref.read(remoteApprovalServiceProvider);
        const auto grant = co_await remote->activeGrantHere();
        if (grant || !self || !self->locked())
            co_return;
        auto bio = self->_ref.read(biometricServiceProvider);
        // Asked again instead of using _capability, which the request started in the constructor
        // may not have filled yet.
        const BiometricCapability cap = co_await bio->capability();
        if (!self || !self->locked())
            co_return;
        if (cap.hardwareAvailable && cap.enabledForVault)
            co_await self->biometricUnlock();
    } catch (...) {
    }
}

}  // namespace tessaro
