/*
 * Draws a pairing payload as a QR code and runs the two ways of obtaining a pairing on the joining
 * side. In the dialog, a search fills a list of hosts, choosing one switches the same panel to a
 * code field, and a successful pairing travels through the panel's callback into the overlay's
 * result, which the awaiting caller receives. The panel keeps its state in plain fields and
 * rebuilds its widgets from them after a change. Its coroutines can outlive the widgets, so each
 * checks a QPointer after waiting before it touches the panel again. The other way reads a payload
 * from the clipboard or from a chosen picture.
 */
#include "vault_ui/sync/lan_pairing.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/platform/debug_log.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/sync_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/sync/sync_platform.h"
#include "vault_ui/sync/sync_texts.h"
#include "vault_ui/sync/sync_widgets.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

using namespace std::chrono_literals;

// ---- LanPairingQr

namespace {
// The light border around the code, in pixels. The matrix is rendered without a margin of its own,
// so this is the blank edge a scanner sees.
constexpr int kQrMargin = 12;
}

// The code is rendered once, at twice the size it is drawn at, so that it has pixels to spare on a
// dense screen. With size 200 the image is 400 pixels square and the widget is fixed at 224, which
// is 200 plus two margins of 12.
LanPairingQr::LanPairingQr(LanPairingPayload payload, int size, QWidget* parent)
    : QWidget(parent), _payload(std::move(payload)), _size(size) {
    setObjectName(QStringLiteral("lanPairingQr"));
    _code = renderQrCode(_payload.encode(), _size * 2);
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("QR"));
}

QSize LanPairingQr::sizeHint() const {
    return {_size + 2 * kQrMargin, _size + 2 * kQrMargin};
}

void LanPairingQr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // White in the dark theme too: a scanner needs dark modules on a light ground.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    // The image is null when the payload could not be encoded; then just the white box is painted.
    if (!_code.isNull()) {
        // Without smoothing the scaled image keeps hard edges between dark and light modules
        // instead of blending them into grey.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(kQrMargin, kQrMargin, _size, _size), _code);
    }
}

// ---- the nearby-devices panel

namespace {

VeltoTextStyle panelTitleStyle(const VeltoColorScheme& c) {
    return VeltoText::cardTitle(c);
}

// One host of the list: a device icon in the accent colour, the name, an optional caption.
class JoinOption final : public VeltoPressable {
public:
    JoinOption(const QString& label, std::optional<QString> trailing, std::function<void()> onTap)
        : _label(label), _trailing(std::move(trailing)), _onTap(std::move(onTap)) {
        setAccessibleName(label);
        veltoSetAccessibleRole(this, QAccessible::Button);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override { return {320, 48}; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(isPressed() ? c.surfaceMuted : isHovered() ? c.hover : c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintVeltoIcon(&p, VeltoIcons::device, {12 + 9.0, height() / 2.0}, 18, c.accent);
        // The row is laid out from the right: the caption takes its natural width first, and the
        // name gets what remains. In a row 320 wide with a caption 80 wide, w is 81 and right
        // becomes 308 - 81 - 12 = 215, so the name has 175 pixels from x = 40.
        qreal right = width() - 12;
        if (_trailing) {
            VeltoTextBlock t(*_trailing, VeltoText::caption(c).withColor(c.accent));
            t.setMaxLines(1);
            const qreal w = t.naturalWidth() + 1;
            const qreal h = t.layout(w).height;
            t.draw(&p, QPointF(right - w, (height() - h) / 2), w);
            right -= w + 12;
        }
        VeltoTextBlock name(_label, VeltoText::rowTitle(c));
        name.setMaxLines(1);
        // Left padding, icon width and the gap after the icon, matching the icon centred at 12 + 9
        // above.
        const qreal left = 12 + 18 + 10;
        const qreal h = name.layout(right - left).height;
        name.draw(&p, QPointF(left, (height() - h) / 2), right - left);
    }

private:
    QString _label;
    std::optional<QString> _trailing;
    std::function<void()> _onTap;
};

// The colour is passed as a member of the scheme, not as a value, so the style function looks it
// up in whichever scheme it is given. The object name lets the line be found from outside.
VeltoLabel* textLine(const QString& text, QColor VeltoColorScheme::*ink, const char* name) {
    auto* label = new VeltoLabel(text, [ink](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.*ink);
    });
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

NearbyDevicesPanel::NearbyDevicesPanel(std::shared_ptr<SyncService> service, NearbyOptions options,
                                       std::function<void(LanPaired)> onPaired, QWidget* parent)
    : QWidget(parent),
      _service(std::move(service)),
      _options(std::move(options)),
      _onPaired(std::move(onPaired)) {
    setObjectName(QStringLiteral("nearbyDevicesPanel"));
    // Lower-cased once here because rebuild() compares it with the lower-cased fingerprint of each
    // host; the match must not depend on how either side writes its hex letters or other capitals.
    if (_options.currentFingerprint)
        _options.currentFingerprint = _options.currentFingerprint->toLower();
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(12);
    // `_searching` starts out true, so this first build already shows the searching line although
    // search() has yet to be called by the owner.
    rebuild();
    retranslateOnLanguageChange(this, [this] {
        // The failure shown is told again in the new language.
        if (_error && _failure)
            _error = friendlyError(_failure, {.context = QStringLiteral("lan"), .ctx = this});
        rebuild();
    });
}

QString NearbyDevicesPanel::code() const {
    return _code;
}

// Builds one of two views from the fields: the host list while nothing is selected, the code entry
// once a host is. Whatever must survive a rebuild, such as the digits typed so far, has to be in a
// field, since the widgets are made anew.
void NearbyDevicesPanel::rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    clearLayout(_column);
    // The old widgets go with the cleared layout, and the list view makes no replacements.
    // codeEdited() tests both pointers, so they must be null rather than stale.
    _codeField = nullptr;
    _connect = nullptr;
    if (!_selected) {
        auto* title = new VeltoLabel(
            l10n.pick("Computers waiting nearby", "附近正在等待连接的电脑"), panelTitleStyle);
        title->setAlignment(Qt::AlignHCenter);
        title->setObjectName(QStringLiteral("dialogTitle"));
        _column->addWidget(title);
        if (_searching) {
            _column->addWidget(textLine(l10n.pick("Looking…", "正在查找…"),
                                        &VeltoColorScheme::textSecondary, "nearbySearching"));
        } else if (_peers.isEmpty() && !_error) {
            _column->addWidget(textLine(
                l10n.pick("No computers found — only a computer can be connected to; between "
                          "phones, use iCloud / Dropbox / WebDAV instead. Make sure the computer "
                          "has “Let a phone or another computer connect here” turned on and both "
                          "are on the same Wi-Fi.",
                          "没找到电脑 —— 只有电脑能被连接,手机之间请改用 iCloud / Dropbox / "
                          "WebDAV。确认电脑上已打开「让手机或另一台电脑连过来」,并且两台设备连着同"
                          "一个 WiFi。"),
                &VeltoColorScheme::textSecondary, "nearbyNothingFound"));
        } else {
            // Also reached when a search failed: the list is then empty, no rows are added, and
            // the error line below stands alone instead of the advice for an empty result.
            for (int i = 0; i < _peers.size(); ++i) {
                // A copy, because the row's callback may run long after this loop and must not
                // refer into `_peers`, which a search replaces.
                const LanPeer peer = _peers[i];
                std::optional<QString> trailing;
                if (_options.currentFingerprint &&
                    peer.fingerprint.toLower() == *_options.currentFingerprint)
                    trailing = l10n.pick("Connected now", "当前连着的");
                QPointer<NearbyDevicesPanel> self(this);
                auto* option = new JoinOption(peer.name, trailing, [self, peer] {
                    if (self)
                        runDetached(self->choose(peer));
                });
                option->setObjectName(QStringLiteral("nearbyPeer:%1").arg(i));
                _column->addWidget(option);
            }
        }
        if (_error)
            _column->addWidget(textLine(*_error, &VeltoColorScheme::danger, "nearbyError"));
        VeltoButtonOptions o;
        o.variant = VeltoButtonVariant::secondary;
        o.leadingIcon = VeltoIcons::sync;
        o.loading = _searching;
        QPointer<NearbyDevicesPanel> self(this);
        // While a search runs the button gets an empty callback as well as the loading look, so a
        // tap cannot start a second search beside the first.
        auto* again = new VeltoButton(l10n.pick("Search again", "重新查找"),
                                      _searching ? std::function<void()>() : [self] {
                                          if (self)
                                              runDetached(self->search());
                                      },
                                      o);
        again->setObjectName(QStringLiteral("nearbySearchAgain"));
        _column->addWidget(again, 0, Qt::AlignHCenter);
        return;
    }
    auto* title = new VeltoLabel(
        l10n.isChinese()
            ? QStringLiteral("输入「") + _selected->name + QStringLiteral("」屏幕上的 6 位码")
            : QStringLiteral("Enter the 6-digit code shown on “") + _selected->name +
                  QStringLiteral("”"),
        panelTitleStyle);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("dialogTitle"));
    _column->addWidget(title);
    VeltoInputOptions io;
    io.hint = l10n.pick("6 digits", "6 位数字");
    io.keyboardType = VeltoKeyboardType::number;
    io.autocorrect = false;
    io.autofocus = true;
    // Puts the typed digits back after a rebuild, for instance when pairing starts or fails, so
    // the user can correct the code instead of entering it again.
    io.initialValue = _code;
    QPointer<NearbyDevicesPanel> self(this);
    io.onChanged = [self](const QString& text) {
        if (self)
            self->codeEdited(text);
    };
    // Submitting from the keyboard bypasses the button, so the conditions the button shows as
    // disabled or loading are tested here too.
    io.onSubmitted = [self](const QString&) {
        if (self && self->_code.size() == 6 && !self->_pairing)
            runDetached(self->pair());
    };
    _codeField = new VeltoInput(io);
    _codeField->setObjectName(QStringLiteral("nearbyCodeField"));
    _codeField->setAccessibleName(l10n.pick("6 digits", "6 位数字"));
    _column->addWidget(_codeField);
    if (_error)
        _column->addWidget(textLine(*_error, &VeltoColorScheme::danger, "nearbyError"));
    VeltoButtonOptions primary;
    primary.loading = _pairing;
    // This is the state at build time; from then on codeEdited() updates the button as the user
    // types.
    primary.disabled = _code.size() != 6;
    _connect = new VeltoButton(
        l10n.pick("Connect", "连接"),
        [self] {
            if (self)
                runDetached(self->pair());
        },
        primary);
    _connect->setObjectName(QStringLiteral("nearbyConnect"));
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    // Going back is blocked during pairing, so the host cannot be deselected while its answer is
    // awaited.
    ghost.disabled = _pairing;
    auto* another = new VeltoButton(
        l10n.pick("Pick another", "换一台"),
        [self] {
            if (!self)
                return;
            // The hosts found stay in `_peers`, so the list returns at once without a new search.
            // The old code is cleared by choose() when the next host is taken.
            self->_selected.reset();
            self->_error.reset();
            self->rebuild();
        },
        ghost);
    another->setObjectName(QStringLiteral("nearbyPickAnother"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(another);
    buttons->addWidget(_connect);
    _column->addLayout(buttons);
    // Focus is set on a later turn of the event loop, after the current rebuild is done. Another
    // rebuild may have replaced the field by then, hence the guarded pointer. The cursor goes to
    // the end so that typing continues after restored digits.
    QMetaObject::invokeMethod(
        _codeField,
        [field = QPointer<VeltoInput>(_codeField)] {
            if (field && field->lineEdit()) {
                field->lineEdit()->setFocus();
                field->lineEdit()->setCursorPosition(field->lineEdit()->text().size());
            }
        },
        Qt::QueuedConnection);
}

// Runs on each edit of the code field. It changes the existing field and button in place, because
// a full rebuild would replace the field under the user's cursor.
void NearbyDevicesPanel::codeEdited(const QString& text) {
    const QString digits = pairingCodeDigits(text);
    // The field is rewritten just when filtering changed something. Otherwise the cursor would
    // jump to the end during an ordinary edit in the middle of the code.
    if (digits != text && _codeField) {
        _codeField->setText(digits);
        if (QLineEdit* line = _codeField->lineEdit())
            line->setCursorPosition(digits.size());
    }
    _code = digits;
    if (_connect) {
        VeltoButtonOptions o = _connect->options();
        o.disabled = _code.size() != 6;
        _connect->setOptions(o);
    }
}

// Shows the searching state, waits for discovery, then shows either the hosts or the error. Hosts
// from an earlier search are replaced on success and dropped on failure, so the list never mixes
// two searches.
QCoro::Task<void> NearbyDevicesPanel::search() {
    QPointer<NearbyDevicesPanel> self(this);
    _searching = true;
    _error.reset();
    _failure = nullptr;
    rebuild();
    // A local share of the service keeps it alive for the call even if the panel, and with it
    // `_service`, is destroyed during the wait.
    auto service = _service;
    try {
        auto call = service->lanDiscover(3000ms);
        QList<LanPeer> found = co_await call;
        if (!self)
            co_return;
        _peers = std::move(found);
    } catch (...) {
        if (!self)
            co_return;
        _peers.clear();
        // The exception is kept beside its text so the message can be produced again when the
        // language changes.
        _failure = std::current_exception();
        _error = friendlyError(_failure, {.context = QStringLiteral("lan"), .ctx = this});
    }
    _searching = false;
    rebuild();
}

// Moves the panel to the code step. The peer is taken by value, so it lives in the coroutine
// across the wait for confirmation.
QCoro::Task<void> NearbyDevicesPanel::choose(LanPeer peer) {
    QPointer<NearbyDevicesPanel> self(this);
    // Confirmation is optional: with no callback the host is selected directly. A refusal leaves
    // the panel as it was, with the list still showing.
    if (_options.confirmTarget) {
        auto ask = _options.confirmTarget(peer.fingerprint);
        const bool ok = co_await ask;
        if (!ok || !self)
            co_return;
    }
    _selected = peer;
    _error.reset();
    // A code belongs to the host that displays it, so digits entered for a previous host are not
    // carried over.
    _code.clear();
    rebuild();
}

// Does nothing without a host, with a code of another length than six, or while a pairing is under
// way. `_pairing` is set before the first wait, which is what turns a second call away.
QCoro::Task<void> NearbyDevicesPanel::pair() {
    if (!_selected || _code.trimmed().size() != 6 || _pairing)
        co_return;
    QPointer<NearbyDevicesPanel> self(this);
    _pairing = true;
    _error.reset();
    rebuild();
    auto service = _service;
    // Host and code are copied so the request uses the values from the moment it began, whatever
    // happens to the fields meanwhile.
    const LanPeer peer = *_selected;
    const QString code = _code.trimmed();
    try {
        auto call = service->lanPairByCode(peer, code);
        LanPaired paired = co_await call;
        if (!self)
            co_return;
        // Reset before the callback, since that callback may close the dialog and the panel with
        // it. Nothing of the panel is used afterwards, and there is no rebuild on success.
        _pairing = false;
        if (_onPaired)
            _onPaired(std::move(paired));
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        _failure = std::current_exception();
        _error = friendlyError(_failure, {.context = QStringLiteral("lan"), .ctx = this});
    }
    // After a failure the host and the digits remain, so the rebuilt code step shows the error and
    // allows another try.
    _pairing = false;
    rebuild();
}

QCoro::Task<std::optional<LanPaired>> showNearbyDevices(QWidget* context,
                                                        std::shared_ptr<SyncService> service,
                                                        NearbyOptions options) {
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
    // The pairing callback is held by the panel and can fire late; the guard makes it a no-op once
    // the overlay is gone.
    QPointer<VeltoOverlay> guard(overlay);
    // Made inside the overlay, whose window knows the language its texts are built in (without
    // one the panel could not build, and the dialog stayed an empty scrim over the window).
    auto* panel = new NearbyDevicesPanel(
        std::move(service), std::move(options),
        [guard](LanPaired paired) {
            if (guard)
                guard->finish(QVariant::fromValue(paired));
        },
        overlay);
    panel->setFixedWidth(420);
    auto* frame = new VeltoDialogFrame(panel, nullptr, 420 + 48, 420 + 48);
    frame->setObjectName(QStringLiteral("nearbyDevicesDialog"));
    overlay->setCard(frame);
    overlay->show();
    // The search runs alongside the wait for the dialog's result, so the user can dismiss the
    // dialog without waiting for discovery to end.
    runDetached(panel->search());
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    // An overlay that ends without a value was dismissed; otherwise the value is the LanPaired
    // that the panel's callback stored.
    if (!result)
        co_return std::nullopt;
    co_return result->value<LanPaired>();
}

QCoro::Task<std::optional<LanPaired>> pickLanJoin(QWidget* context,
                                                  std::shared_ptr<SyncService> service,
                                                  LanConfirmTarget confirmTarget,
                                                  std::optional<QString> currentFingerprint) {
    // A page that is absent or no longer visible gets no dialog; the caller sees the same empty
    // result as for a dismissal.
    if (!context || !context->isVisible())
        co_return std::nullopt;
    auto dialog = showNearbyDevices(context, std::move(service),
                                    {std::move(confirmTarget), std::move(currentFingerprint)});
    co_return co_await dialog;
}

QCoro::Task<std::optional<LanPairingPayload>> scanQrPayload(state::ProviderContainer& ref,
                                                            QWidget* context) {
    QPointer<QWidget> ctx(context);
    // The clipboard comes first: text that decodes as a payload is returned without opening a file
    // chooser. Any other text is ignored without a message.
    const QString clip = QApplication::clipboard()->text().trimmed();
    if (!clip.isEmpty()) {
        if (auto payload = LanPairingPayload::tryDecode(clip))
            co_return payload;
    }
    if (!ctx || !ctx->isVisible())
        co_return std::nullopt;
    SyncFileChooser choose = ref.read(syncImageChooserProvider);
    auto ask = AutoLockService::holdWhile<std::optional<QString>>(
        [choose, context]() { return choose(context); });
    const std::optional<QString> path = co_await ask;
    // Cancelling the chooser ends quietly, with no warning. The context is checked again because
    // it may have been destroyed while the chooser was open.
    if (!path || !ctx)
        co_return std::nullopt;
    QImage image;
    std::optional<LanPairingPayload> payload;
    if (!image.load(*path)) {
        platform::debugLog(QStringLiteral("[Tessaro] analyzeImage failed: cannot decode ") + *path);
    } else {
        const QStringList codes = decodeQrCodes(image);
        // Just the first code found in the picture is tried as a payload.
        if (!codes.isEmpty())
            payload = LanPairingPayload::tryDecode(codes.first());
    }
    // An unreadable picture, one with no QR code and one whose code is something else all arrive
    // here without a payload and give the same warning.
    if (!payload && ctx && ctx->isVisible()) {
        const AppLocalizations& l10n = AppLocalizations::of(ctx);
        ToastManager::show(ctx,
                           l10n.pick("Pairing code not recognized — make sure the image contains "
                                     "a Tessaro pairing QR code",
                                     "没认出配对码 —— 请确认图片里是 Tessaro 的配对二维码"),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
    }
    co_return payload;
}

}  // namespace tessaro::ui
