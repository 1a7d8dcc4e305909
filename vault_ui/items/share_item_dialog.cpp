/*
 * Lets the user pick a lifetime, has the share service make an envelope and key for one item, and
 * shows the two with their own copy buttons. show() builds the overlay, the dialog body and the
 * close button, and waits for the overlay's result. In the body, generate() fills either the
 * envelope and key or the error text, and refresh() then brings the widgets in line with those
 * fields, so a change of state has to be followed by refresh(). Both generate() and saveAsFile()
 * suspend while the dialog may be destroyed, so they check a QPointer before touching it again.
 */
#include "vault_ui/items/share_item_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

namespace {
QString ttlLabel(const AppLocalizations& l10n, ShareTtl ttl) {
    switch (ttl) {
        case ShareTtl::min15:
            return l10n.pick("15 minutes", "15 分钟");
        case ShareTtl::h1:
            return l10n.pick("1 hour", "1 小时");
        case ShareTtl::h24:
            return l10n.pick("24 hours", "24 小时");
        case ShareTtl::d7:
            return l10n.pick("7 days", "7 天");
    }
    return {};
}

// A validity chip: the chosen one on the selection fill with an accent border and text.
class TtlChip final : public QWidget {
public:
    TtlChip(QString label, QWidget* parent) : QWidget(parent), _label(std::move(label)) {
        setFixedHeight(30);
        // The width is measured once, as the label's own width plus 14 on each side, so the label
        // must not change after construction.
        const QFontMetrics fm(VeltoText::rowSubtitle(velto(this)).font());
        setFixedWidth(fm.horizontalAdvance(_label) + 28);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = _chosen ? 1.2 : 1.0;
        p.setPen(QPen(_chosen ? c.accent : c.border, w));
        p.setBrush(_chosen ? c.selection : Qt::transparent);
        // A pen paints half its width on each side of the path, so the rectangle is pulled in by
        // that half, or the widget's edge would clip the border. With height 30 and a pen of 1.0
        // the rectangle is 29 high and the radius 14.5, which gives fully round ends.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const VeltoTextStyle s =
            VeltoText::rowSubtitle(c).withColor(_chosen ? c.accent : c.textPrimary);
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    QString _label;
    bool _chosen = false;
};

// Gives code outside the overlay a way to place the card again, which show() needs once the body
// has grown.
class ShareOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;
    void relayout() { placeCard(); }
};

// The save dialog's one file type (built outside the coroutine: g++ 12 rejects the braced list
// there).
QList<FileTypeGroup> shareFileTypes() {
    return {{QStringLiteral("Tessaro Share"), {QStringLiteral("tqshare")}}};
}

VeltoLabel* sectionLabel(const QString& text) {
    auto* l = new VeltoLabel(text, &VeltoText::section);
    l->setContentsMargins(0, 6, 0, 0);
    return l;
}
}  // namespace

// The lifetime in seconds, as createEnvelope receives it: 15 × 60 = 900 for the shortest and 7 ×
// 86400 = 604800 for the longest. A value outside the enum gets one hour, the same as the dialog's
// initial choice.
quint64 shareTtlSeconds(ShareTtl ttl) {
    switch (ttl) {
        case ShareTtl::min15:
            return 900;
        case ShareTtl::h1:
            return 3600;
        case ShareTtl::h24:
            return 86400;
        case ShareTtl::d7:
            return 604800;
    }
    return 3600;
}

QString shareEnvelopeFileName(const QString& title, qint64 epochMs) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_\\-]+"));
    QString base = title;
    // A run becomes a single "_", so the title "My bank (old)" at 1000 ms gives
    // "My_bank_old_-1000.tqshare". A title without any allowed character shrinks to "_".
    base.replace(other, QStringLiteral("_"));
    return base + QLatin1Char('-') + QString::number(epochMs) + QStringLiteral(".tqshare");
}

ShareItemDialog::ShareItemDialog(state::ProviderContainer& ref, QString itemId, QString title,
                                 QWidget* parent)
    : QWidget(parent), _ref(ref), _itemId(std::move(itemId)), _title(std::move(title)) {
    setObjectName(QStringLiteral("shareItemDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    _column->addWidget(new VeltoLabel(l10n.pick("Share item", "分享条目"), &VeltoText::cardTitle));
    _column->addWidget(new HintCard(
        VeltoIcons::alert, HintTone::warning, _title,
        l10n.pick(
            "The envelope and key must travel through two different channels (e.g. email + "
            "Signal). Sending both on the same channel is equivalent to sharing the password in "
            "plain text.",
            "envelope 文件与密钥必须经两个不同渠道分发(例如邮件 + "
            "Signal)。同一渠道发出等同于明文分享密码。")));
    _column->addWidget(sectionLabel(l10n.pick("Valid for", "有效期")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The order here must match the order of the ShareTtl values, because refresh() finds the
    // chosen chip by comparing its index with int(_ttl). A new lifetime has to take the same place
    // in both.
    for (ShareTtl ttl : {ShareTtl::min15, ShareTtl::h1, ShareTtl::h24, ShareTtl::d7}) {
        auto* chip = new TtlChip(ttlLabel(l10n, ttl), this);
        auto* tap = new VeltoTapTarget(
            chip, ttlLabel(l10n, ttl), [this, ttl] { chooseTtl(ttl); }, true, {}, this);
        tap->setObjectName(QStringLiteral("shareTtl%1").arg(int(ttl)));
        tap->setCursor(Qt::PointingHandCursor);
        chips->addWidget(tap);
        _chips << tap;
    }
    chips->addStretch(1);
    _column->addLayout(chips);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Errors therefore have to be handled inside generate(), since nobody here awaits
    // them.
    _generate = new VeltoButton(
        l10n.pick("Generate envelope", "生成 envelope"), [this] { generate(); },
        {.fullWidth = true}, this);
    _generate->setObjectName(QStringLiteral("shareGenerate"));
    _column->addWidget(_generate);
    _errorLabel = new VeltoLabel(
        {}, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        this);
    _errorLabel->setObjectName(QStringLiteral("shareError"));
    _errorLabel->setWrap(true);
    _column->addWidget(_errorLabel);
    // Has to stay last, as refresh() uses the chips, the button and the error label made above. It
    // also hides the error label, which is still empty.
    refresh();
}

void ShareItemDialog::chooseTtl(ShareTtl ttl) {
    // The lifetime is already handed to the service by then, so a choice made while it works would
    // show a chip that does not match the envelope.
    if (_busy)
        return;
    _ttl = ttl;
    refresh();
}

void ShareItemDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (int i = 0; i < _chips.size(); ++i) {
        // Both casts are unchecked and hold because the constructor puts nothing but tap targets
        // around TtlChips into _chips. Any other widget added to that list would break them.
        auto* tap = static_cast<VeltoTapTarget*>(_chips[i]);
        static_cast<TtlChip*>(tap->child())->setChosen(int(_ttl) == i);
        tap->setEnabled(!_busy);
    }
    // The envelope is of no use without its key, so both must be present before the button to
    // generate goes away. After a failure neither is set, and the button stays for another try.
    const bool generated = _envelope && _key;
    _generate->setVisible(!generated);
    _generate->setLoading(_busy);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    // The constructor calls refresh() before show() has handed over the close button, so the
    // pointer can still be null here.
    if (_closeButton)
        _closeButton->setLabel(generated ? l10n.pick("Close", "关闭")
                                         : l10n.pick("Cancel", "取消"));
}

QCoro::Task<void> ShareItemDialog::generate() {
    // Refuses a second run while one is waiting and after one has succeeded, so the generated
    // block is built once and the envelope and key on screen are not replaced.
    if (_busy || (_envelope && _key))
        co_return;
    QPointer<ShareItemDialog> self(this);
    // Set before the first suspension, so a second click that arrives during the wait meets the
    // guard above. The old error is cleared at the same time and does not stand beside the loading
    // state.
    _busy = true;
    _error.reset();
    refresh();
    // The exception is carried out of the handler so that success and failure both pass the check
    // on self before any member is touched.
    std::exception_ptr failure;
    ShareEnvelopeOutcome outcome;
    try {
        auto service = _ref.read(itemShareServiceProvider);
        outcome = co_await service->createEnvelope(_itemId, shareTtlSeconds(_ttl));
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog can be gone by now, and from here on each step uses its members.
    if (!self)
        co_return;
    if (failure) {
        _error = friendlyError(failure, {.context = QStringLiteral("share")});
    } else {
        _envelope = outcome.envelope;
        _key = outcome.key;
        // Needs both values set just before, since it dereferences them to fill the fields.
        buildGenerated();
    }
    // Cleared on both paths, or the chips would stay disabled and the button would go on loading
    // after an error.
    _busy = false;
    refresh();
}

// Adds the envelope, its copy and save buttons, and the key below the error label. The caller must
// have set both values; they are never reset afterwards, so the copy buttons can read them at any
// later click.
void ShareItemDialog::buildGenerated() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _generated = new QWidget(this);
    auto* col = new QVBoxLayout(_generated);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(
        sectionLabel(l10n.pick("Envelope (send to recipient)", "Envelope(发送给接收方)")));
    auto* envelope = new VeltoInput({.initialValue = *_envelope,
                                     .monospace = true,
                                     .readOnly = true,
                                     .maxLines = 6,
                                     .minLines = 3});
    envelope->setObjectName(QStringLiteral("shareEnvelopeText"));
    col->addWidget(envelope);
    // The copy buttons hold the container by reference, so it must outlive them. The dialog itself
    // is held by QPointer and checked at each click.
    state::ProviderContainer& ref = _ref;
    QPointer<ShareItemDialog> self(this);
    auto* copyEnvelope = new VeltoButton(
        l10n.pick("Copy envelope", "复制 envelope"),
        [self, &ref] {
            if (self)
                copySensitiveWithToast(self, ref,
                                       AppLocalizations::of(self).pick(QStringLiteral("share link"),
                                                                       QStringLiteral("分享链接")),
                                       *self->_envelope);
        },
        {.variant = VeltoButtonVariant::secondary, .fullWidth = true});
    copyEnvelope->setObjectName(QStringLiteral("shareCopyEnvelope"));
    auto* save = new VeltoButton(l10n.pick("Save as .tqshare file", "保存为 .tqshare 文件"),
                                 [this] { saveAsFile(); },
                                 {.variant = VeltoButtonVariant::secondary, .fullWidth = true});
    save->setObjectName(QStringLiteral("shareSaveFile"));
    // Side by side in a window of at least 480, else one under the other.
    const bool wide = window() && window()->width() >= 480;
    QBoxLayout* buttons = wide ? static_cast<QBoxLayout*>(new QHBoxLayout)
                               : static_cast<QBoxLayout*>(new QVBoxLayout);
    buttons->setSpacing(8);
    // The equal stretch gives both buttons the same share of the row. They take their parent when
    // the layout joins _generated.
    buttons->addWidget(copyEnvelope, 1);
    buttons->addWidget(save, 1);
    col->addLayout(buttons);
    col->addWidget(
        sectionLabel(l10n.pick("Key (send via a separate channel)", "密钥(单独通道发送)")));
    auto* key = new VeltoInput({.initialValue = *_key, .monospace = true, .readOnly = true});
    key->setObjectName(QStringLiteral("shareKeyText"));
    key->lineEdit()->setCursorPosition(0);  // the key is read from its start
    col->addWidget(key);
    auto* copyKey = new VeltoButton(
        l10n.pick("Copy key", "复制密钥"),
        [self, &ref] {
            if (self)
                copySensitiveWithToast(
                    self, ref,
                    AppLocalizations::of(self).pick(QStringLiteral("decryption key"),
                                                    QStringLiteral("解密密钥")),
                    *self->_key);
        },
        {.variant = VeltoButtonVariant::secondary, .fullWidth = true});
    copyKey->setObjectName(QStringLiteral("shareCopyKey"));
    col->addWidget(copyKey);
    _column->addWidget(_generated);
    // Waits for the next turn of the event loop, because generate() calls refresh() only after
    // this method returns. By then the generate button is hidden, so the card is placed for the
    // final content. With this as the context, the call is dropped if the dialog is destroyed
    // first.
    if (_onGrown)
        QTimer::singleShot(0, this, _onGrown);
}

QCoro::Task<void> ShareItemDialog::saveAsFile() {
    // There is nothing to save before a successful generate().
    if (!_envelope)
        co_return;
    QPointer<ShareItemDialog> self(this);
    // The name and text are copied into the coroutine before it suspends, so the save does not
    // depend on the dialog staying alive. The time in the name is that of the click, not of the
    // finished write.
    const QString name = shareEnvelopeFileName(_title, QDateTime::currentMSecsSinceEpoch());
    const QString text = *_envelope;
    std::exception_ptr failure;
    SaveResult result;
    try {
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        const QList<FileTypeGroup> types = shareFileTypes();
        result = co_await saveText(types, name, text);
    } catch (...) {
        failure = std::current_exception();
    }
    // The file may be written even though the dialog is gone; then there is no widget left to
    // carry a toast.
    if (!self)
        co_return;
    // A failed write is said, never passed over: the file the user expects is not there.
    if (failure) {
        ToastManager::show(this, friendlyError(failure, {.context = QStringLiteral("share")}),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    // Any other outcome without an exception ends quietly, with no toast. The path is tested too
    // because the message below dereferences it.
    if (result.kind != SaveResultKind::saved || !result.path)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    ToastManager::show(
        this, l10n.pick(QStringLiteral("Saved to "), QStringLiteral("已保存到 ")) + *result.path);
}

// The overlay is the parent of the body, and the close button and the growth callback reach it
// through a QPointer, so a call that comes after its end does nothing.
QCoro::Task<void> ShareItemDialog::show(QWidget* context, state::ProviderContainer& ref,
                                        QString itemId, QString title) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The backdrop is black at 38 percent: 255 × 0.38 = 96.9, cut to an alpha of 96.
    auto* overlay = new ShareOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    QPointer<ShareOverlay> guard(overlay);
    // Built inside the overlay, so it finds the window's language at once.
    auto* body = new ShareItemDialog(ref, std::move(itemId), std::move(title), overlay);
    body->setOnGrown([guard] {
        if (guard)
            guard->relayout();
    });
    // It starts as "Cancel" because setCloseButton() does not call refresh(); the label has to fit
    // the state before generation. The same button becomes "Close" once the envelope and key are
    // there.
    auto* close = new VeltoButton(l10n.pick("Cancel", "取消"),
                                  [guard] {
                                      if (guard)
                                          guard->dismiss();
                                  },
                                  {.variant = VeltoButtonVariant::ghost});
    close->setObjectName(QStringLiteral("shareClose"));
    body->setCloseButton(close);
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({close}), 320, 528));
    // Keeps show() suspended until the overlay delivers its result, so callers that await it go on
    // after the dialog has closed.
    auto pending = overlay->result();
    co_await pending;
}

}  // namespace tessaro::ui
