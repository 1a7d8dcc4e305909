/*
 * Builds the modal dialogs a sync run can open and returns their answers as coroutine results.
 * Each flow creates an overlay, puts a dialog widget inside a card and awaits the overlay's
 * result: a button that calls finish() delivers a QVariant, one that calls dismiss() ends the wait
 * with no value. The conflict dialog keeps its choices in a map that is read when Apply is tapped;
 * the adoption dialog does its work while still open and finishes only on success. Callbacks hold
 * QPointers, because overlay, dialog and page can be destroyed while a coroutine is suspended.
 */
#include "vault_ui/sync/sync_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/sync/sync_texts.h"
#include "vault_ui/sync/sync_widgets.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

// Accepting the press without calling the base stops it here: the base class does not see it, and
// Qt does not pass an accepted event on to the parent widget.
void StickyOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void StickyOverlay::keyPressEvent(QKeyEvent* event) {
    // Esc is consumed before VeltoOverlay can act on it, and accepting it also keeps a parent from
    // handling it. Other keys still go to the base class, so a further key that must not act here
    // needs its own case.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    VeltoOverlay::keyPressEvent(event);
}

namespace {

VeltoLabel* dialogTitle(const QString& text) {
    auto* title =
        new VeltoLabel(text, [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); });
    title->setObjectName(QStringLiteral("dialogTitle"));
    return title;
}

VeltoLabel* paragraph(const QString& text, bool small = false) {
    auto* label = new VeltoLabel(text, [small](const VeltoColorScheme& c) {
        return small ? VeltoText::caption(c).withColor(c.textSecondary) : VeltoText::rowSubtitle(c);
    });
    return label;
}

// A choice of a conflict row: accent text and border on a faint accent fill when selected.
class Pill final : public VeltoPressable {
public:
    Pill(const QString& label, bool selected, std::function<void()> onTap)
        : _label(label), _selected(selected), _onTap(std::move(onTap)) {
        setAccessibleName(label);
        veltoSetAccessibleRole(this, QAccessible::Button);
        veltoSetAccessibleSelected(this, selected);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    bool selected() const { return _selected; }
    // Measured from the label in plain caption style and independent of the selection, so a pill
    // keeps its size when it is picked. A label 61.3 wide gives 62 + 24 = 86, which leaves about
    // 12 on either side of the centred text.
    QSize sizeHint() const override {
        const VeltoTextBlock b(_label, VeltoText::caption(velto(this)));
        return {int(std::ceil(b.naturalWidth())) + 24, 26};
    }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        // The half-pixel inset puts the 1-wide border on pixel centres and keeps it inside the
        // widget. At the hinted height of 26 the rectangle is 25 high and the corner radius 12.5,
        // so the ends are half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(_selected ? c.accent : c.border, 1));
        p.setBrush(_selected ? c.accentSoft : (isHovered() ? c.hover : c.surface));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        VeltoTextBlock b(_label, VeltoText::caption(c)
                                     .withColor(_selected ? c.accent : c.textSecondary)
                                     .withWeight(_selected ? 600 : 500));
        b.setMaxLines(1);
        b.setAlignment(Qt::AlignHCenter);
        const qreal h = b.layout(width()).height;
        b.draw(&p, QPointF(0, (height() - h) / 2), width());
    }

private:
    QString _label;
    bool _selected;
    std::function<void()> _onTap;
};

// The prefix already ends in the letter before the number: "Local v" with version 3 gives "Local
// v3 · " followed by the time.
QString versionLine(const QWidget* ctx, const QString& prefix, int version, const QDateTime& at) {
    return prefix + QString::number(version) + QStringLiteral(" · ") + formatInstant(ctx, at);
}

}  // namespace

// ---- conflicts

SyncConflictDialog::SyncConflictDialog(QList<PendingConflict> conflicts, QWidget* parent)
    : QWidget(parent), _conflicts(std::move(conflicts)) {
    setObjectName(QStringLiteral("syncConflictDialog"));
    // Each conflict starts as "local", so the map is complete from the first moment and Apply
    // without a tap on a pill sends a decision for each item. The map is keyed by item id; two
    // conflicts with one id would share a single entry.
    for (const PendingConflict& c : _conflicts)
        _decisions.insert(c.itemId, QStringLiteral("local"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new VeltoIcon(VeltoIcons::alert, 18);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
    head->addWidget(icon);
    const int n = int(_conflicts.size());
    head->addWidget(
        dialogTitle(l10n.pick(QString::number(n) + QStringLiteral(" item(s) have sync conflicts"),
                              QString::number(n) + QStringLiteral(" 个条目存在同步冲突"))),
        1);
    column->addLayout(head);
    column->addWidget(paragraph(l10n.pick(
        "Local and remote both changed — pick which version wins. The other one is not lost: it "
        "stays under \"Conflict\" on the item for you to handle.",
        "本地和云端都有改动 — 请为每条选择以哪一版为准。没选中的那一版不会丢,会留在条目详情的「冲"
        "突」里等你处置。")));
    auto* all = new QHBoxLayout;
    all->setSpacing(8);
    VeltoButtonOptions small;
    small.variant = VeltoButtonVariant::secondary;
    small.size = VeltoButtonSize::sm;
    auto* keepLocal = new VeltoButton(
        l10n.pick("Keep all local", "全部保留本地"), [this] { applyAll(QStringLiteral("local")); },
        small);
    keepLocal->setObjectName(QStringLiteral("conflictKeepAllLocal"));
    auto* keepRemote = new VeltoButton(
        l10n.pick("Keep all remote", "全部保留远端"),
        [this] { applyAll(QStringLiteral("remote")); }, small);
    keepRemote->setObjectName(QStringLiteral("conflictKeepAllRemote"));
    all->addWidget(keepLocal);
    all->addWidget(keepRemote);
    all->addStretch(1);
    column->addLayout(all);
    _rows = new QVBoxLayout;
    _rows->setSpacing(10);
    column->addLayout(_rows);
    rebuildRows();
}

// Overwrites the value of each existing entry and adds none, so choices made row by row before are
// replaced too. The two buttons that call this sit outside _rows, so the rebuild does not remove
// the button being tapped.
void SyncConflictDialog::applyAll(const QString& choice) {
    for (auto it = _decisions.begin(); it != _decisions.end(); ++it)
        it.value() = choice;
    rebuildRows();
}

// The index operator would add an entry for an unknown id; the pills pass ids taken from
// _conflicts, so their taps only change entries that exist.
void SyncConflictDialog::choose(const QString& itemId, const QString& choice) {
    _decisions[itemId] = choice;
    rebuildRows();
}

// Throws the rows away and builds them again from _conflicts and _decisions, which makes the map
// the one source of what is shown as selected. Pointers to a row or pill must not be kept across a
// call.
void SyncConflictDialog::rebuildRows() {
    const AppLocalizations& l10n = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    clearLayout(_rows);
    for (const PendingConflict& conflict : _conflicts) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("conflictRow:") + conflict.itemId);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);
        auto* id =
            new VeltoLabel(conflictItemLabel(l10n, conflict.itemId), [](const VeltoColorScheme& c) {
                VeltoTextStyle s = VeltoText::caption(c).withMono(true);
                s.tabularFigures = true;
                return s;
            });
        id->setObjectName(QStringLiteral("conflictItem"));
        rowColumn->addWidget(id);
        const QString choice = _decisions.value(conflict.itemId);
        // Adds one side of the conflict, a version line with its pill. It captures by reference
        // and is used only within this loop pass; the tap handler below outlives the pass, so it
        // copies the item id and the value instead.
        const auto side = [&](const QString& prefix, int version, const QDateTime& at,
                              const QString& pill, const QString& value) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(paragraph(versionLine(this, prefix, version, at)), 1);
            const QString itemId = conflict.itemId;
            auto* p = new Pill(pill, choice == value, [this, itemId, value] {
                // After the layout pass that delivered the tap: the rows are rebuilt.
                QTimer::singleShot(0, this, [this, itemId, value] { choose(itemId, value); });
            });
            p->setObjectName(QStringLiteral("conflictPill:") + value + QLatin1Char(':') + itemId);
            line->addWidget(p);
            rowColumn->addLayout(line);
        };
        side(l10n.pick("Local v", "本地版本 v"), conflict.localVersion, conflict.localUpdatedAt,
             l10n.pick("Keep local", "保留本地"), QStringLiteral("local"));
        side(l10n.pick("Remote v", "远端版本 v"), conflict.remoteVersion, conflict.remoteUpdatedAt,
             l10n.pick("Keep remote", "保留远端"), QStringLiteral("remote"));
        _rows->addWidget(row);
    }
}

// Builds and shows the dialog and returns at once with the overlay still open;
// showSyncConflictDialog does the waiting. The dialog is created as a child of the overlay and
// then placed in the frame, which becomes the overlay's card.
VeltoOverlay* openSyncConflictDialog(QWidget* context, const QList<PendingConflict>& conflicts) {
    auto* overlay = new StickyOverlay(context, QColor::fromRgba(0x8A000000));
    auto* dialog = new SyncConflictDialog(conflicts, overlay);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Both are checked on Apply: the overlay to finish, the dialog to read the decisions from. The
    // map is read at the tap, so it holds the latest choices, and is wrapped in a QVariant that
    // showSyncConflictDialog unwraps as the same QMap type.
    QPointer<VeltoOverlay> guard(overlay);
    QPointer<SyncConflictDialog> body(dialog);
    VeltoButtonOptions primary;
    primary.size = VeltoButtonSize::sm;
    primary.leadingIcon = VeltoIcons::check;
    auto* apply = new VeltoButton(
        l10n.pick("Apply & sync", "应用决策并同步"),
        [guard, body] {
            if (guard && body)
                guard->finish(QVariant::fromValue(body->decisions()));
        },
        primary);
    apply->setObjectName(QStringLiteral("conflictApply"));
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    ghost.size = VeltoButtonSize::sm;
    auto* cancel = new VeltoButton(
        l10n.pick("Cancel", "取消"),
        [guard] {
            if (guard)
                guard->dismiss();
        },
        ghost);
    cancel->setObjectName(QStringLiteral("conflictCancel"));
    auto* frame = new VeltoDialogFrame(dialog, new VeltoButtonBar({cancel, apply}), 320, 460 + 48);
    frame->setObjectName(QStringLiteral("syncConflictFrame"));
    overlay->setCard(frame);
    overlay->show();
    return overlay;
}

// The list is taken by value so that the coroutine owns its copy. Callers must keep the two
// outcomes apart: nullopt means cancelled, a map means the user applied these decisions.
QCoro::Task<std::optional<QMap<QString, QString>>> showSyncConflictDialog(
    QWidget* context, QList<PendingConflict> conflicts) {
    VeltoOverlay* overlay = openSyncConflictDialog(context, conflicts);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->value<QMap<QString, QString>>();
}

// ---- adoption and rejoin

AdoptVaultDialog::AdoptVaultDialog(state::ProviderContainer& ref, bool rejoin,
                                   VeltoOverlay* overlay, QWidget* parent)
    : QWidget(parent), _ref(ref), _rejoin(rejoin), _overlay(overlay) {
    setObjectName(QStringLiteral("adoptVaultDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : overlay);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* icon = new VeltoIcon(VeltoIcons::sync, 22);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
    column->addWidget(icon);
    column->addWidget(
        dialogTitle(rejoin ? l10n.pick("Reconnect this device", "需要重新接入")
                           : l10n.pick("The other device already has a vault", "对方已有保险库")));
    column->addWidget(paragraph(
        rejoin ? l10n.pick("You changed the master password and encryption keys on another "
                           "device. Enter the new master password to reconnect this one — any "
                           "changes it hasn't synced yet come along.",
                           "你在另一台设备上更换了主密码和加密密钥。输入新的主密码,这台设备会重新"
                           "接入;它上面还没同步出去的修改会一并带过去。")
               : l10n.pick("Enter its master password. The items on this device will be merged "
                           "in, and both devices stay in sync from then on.",
                           "输入它的主密码,这台设备上现有的条目会合并进去,之后两边保持同步。")));
    column->addWidget(paragraph(
        l10n.pick("This device's data is fully backed up first; if any step fails, everything is "
                  "restored as it was.",
                  "合并前会先完整备份这台设备的数据,任何一步失败都会原样恢复。"),
        true));
    const QString label =
        rejoin ? l10n.pick("New master password", "新的主密码")
               : l10n.pick("Master password of the other vault", "对方保险库的主密码");
    column->addWidget(new VeltoLabel(
        label, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); }));
    VeltoInputOptions io;
    io.obscure = true;
    io.autofocus = true;
    io.leadingIcon = VeltoIcons::lock;
    io.onChanged = [](const QString&) {};  // editable: the text is read on submit
    // The handlers hold a QPointer instead of `this`, so one that fires after the dialog is
    // destroyed does nothing. Enter in the field and the button both lead to submit(), which turns
    // away a second call while one is running.
    QPointer<AdoptVaultDialog> self(this);
    io.onSubmitted = [self](const QString&) {
        if (self)
            runDetached(self->submit());
    };
    _password = new VeltoInput(io);
    _password->setObjectName(QStringLiteral("adoptPassword"));
    _password->setAccessibleName(label);
    column->addWidget(_password);
    _errorLabel = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::caption(c).withColor(c.danger);
    });
    _errorLabel->setObjectName(QStringLiteral("adoptError"));
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    auto* actions = new QWidget;
    VeltoButtonOptions primary;
    _primary = new VeltoButton(
        QString(),
        [self] {
            if (self)
                runDetached(self->submit());
        },
        primary);
    _primary->setObjectName(QStringLiteral("adoptSubmit"));
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    QPointer<VeltoOverlay> guard(overlay);
    _cancel = new VeltoButton(
        l10n.pick("Cancel", "取消"),
        [guard] {
            if (guard)
                guard->dismiss();
        },
        ghost);
    _cancel->setObjectName(QStringLiteral("adoptCancel"));
    auto* bar = new QHBoxLayout(actions);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    bar->addStretch(1);
    bar->addWidget(_cancel);
    bar->addWidget(_primary);
    column->addSpacing(8);
    column->addWidget(actions);
    // Gives the submit button its label, which was left empty above. It touches the password
    // field, the error line and both buttons, so it has to come after all of them are created.
    refresh();
}

// Derives labels, enabled state and error line from _working, _rejoin and _error. Code that
// changes one of them has to call this afterwards for the change to show.
void AdoptVaultDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _primary->setLabel(
        _working ? (_rejoin ? l10n.pick("Reconnecting…", "正在重新接入…")
                            : l10n.pick("Merging…", "正在合并…"))
                 : (_rejoin ? l10n.pick("Reconnect", "重新接入") : l10n.pick("Merge", "合并")));
    _primary->setDisabled(_working);
    // Cancel is off while the work runs, and StickyOverlay swallows Esc and outside taps, so the
    // user cannot close the dialog in the middle of a merge.
    _cancel->setDisabled(_working);
    _password->setError(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

// Runs the adoption or rejoin with the typed password. An empty password or a second call while
// one is running returns without a message. On success the overlay is finished with the result and
// the dialog stays in its working state; on failure it becomes usable again, with the error shown
// and the password still in the field.
QCoro::Task<void> AdoptVaultDialog::submit() {
    const QString password = _password->text();
    if (password.isEmpty() || _working)
        co_return;
    QPointer<AdoptVaultDialog> self(this);
    // Taken before the first co_await: the dialog may be gone when the coroutine resumes, and the
    // container is still needed then to lower adoptingVaultProvider.
    state::ProviderContainer& ref = _ref;
    _working = true;
    _error.reset();
    refresh();
    // Raised for the length of the service call and lowered on both paths before the dialog is
    // looked at, so a dialog destroyed meanwhile cannot leave it set.
    ref.set(adoptingVaultProvider, true);
    auto sync = ref.read(syncServiceProvider);
    try {
        auto call =
            _rejoin ? sync->rejoinRekeyedVault(password) : sync->adoptRemoteVaultAndMerge(password);
        const AdoptVaultResult result = co_await call;
        ref.set(adoptingVaultProvider, false);
        // Finishing ends the wait in showAdoptVaultFlow, and the dialog may go away with its
        // overlay, so no member is touched after it.
        if (self && self->_overlay)
            self->_overlay->finish(QVariant::fromValue(result));
        co_return;
    } catch (...) {
        ref.set(adoptingVaultProvider, false);
        if (!self)
            co_return;
        _error = friendlyError(std::current_exception(),
                               {.context = QStringLiteral("unlock"), .ctx = this});
    }
    _working = false;
    refresh();
    // The field in view once the error line is laid out.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        for (QWidget* w = self->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(self->_password);
                break;
            }
        if (self->_password->lineEdit())
            self->_password->lineEdit()->setFocus();
    });
}

namespace {

// Shows the outcome and returns once it is closed. The text arrives as one string with blank lines
// between paragraphs; two paragraphs become two labels with the column's spacing between them.
QCoro::Task<void> showAdoptResult(QWidget* context, bool rejoin, AdoptVaultResult result) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* icon = new VeltoIcon(VeltoIcons::check, 22);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.success; });
    column->addWidget(icon);
    column->addWidget(dialogTitle(rejoin ? l10n.pick("Reconnected", "已重新接入")
                                         : l10n.pick("Merged", "已经合并好了")));
    const QStringList paragraphs =
        adoptResultText(l10n, rejoin, result).split(QStringLiteral("\n\n"));
    for (const QString& text : paragraphs) {
        auto* p = paragraph(text);
        p->setObjectName(QStringLiteral("adoptResultParagraph"));
        column->addWidget(p);
    }
    QPointer<VeltoOverlay> guard(overlay);
    auto* ok = new VeltoButton(l10n.pick("OK", "好"), [guard] {
        if (guard)
            guard->dismiss();
    });
    ok->setObjectName(QStringLiteral("adoptResultOk"));
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({ok}), 300, 420));
    overlay->show();
    auto pending = overlay->result();
    co_await pending;
}

// Finds the main window by its object name among the top-level widgets; null when it is hidden or
// absent, which the caller has to handle.
QWidget* mainWindowFallback() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("tessaro.mainWindow") && w->isVisible())
            return w;
    return nullptr;
}

}  // namespace

// Returns true only after the service call succeeded. `context` is used directly up to the first
// co_await and afterwards only through the QPointer, since the page that asked may be closed while
// the password is being typed.
QCoro::Task<bool> showAdoptVaultFlow(QWidget* context, state::ProviderContainer& ref, bool rejoin) {
    QPointer<QWidget> ctx(context);
    auto* overlay = new StickyOverlay(context, QColor::fromRgba(0x8A000000));
    auto* dialog = new AdoptVaultDialog(ref, rejoin, overlay, overlay);
    auto* frame = new VeltoDialogFrame(dialog, nullptr, 320, 440);
    frame->setObjectName(QStringLiteral("adoptVaultFrame"));
    overlay->setCard(frame);
    overlay->show();
    auto pending = overlay->result();
    const std::optional<QVariant> answer = co_await pending;
    if (!answer)
        co_return false;
    const AdoptVaultResult result = answer->value<AdoptVaultResult>();
    auto vault = ref.notifier(vaultServiceProvider);
    try {
        // A failed reload must not turn a finished adoption into a failure, so the error stops
        // here and the providers below are still invalidated.
        auto step1 = vault->refresh();
        co_await step1;
    } catch (...) {
        // The list shows what it had; the next change reloads it.
    }
    ref.invalidate(vaultInfoProvider);
    ref.invalidate(vaultListProvider);
    ref.invalidate(syncStatusProvider);
    ref.invalidate(biometricCapabilityProvider);
    // The page may be gone or hidden by now; the main window then carries the result. With neither
    // visible the result is not shown, and the flow still reports true.
    QWidget* where = ctx && ctx->isVisible() ? ctx.data() : mainWindowFallback();
    if (where) {
        auto shown = showAdoptResult(where, rejoin, result);
        co_await shown;
    }
    co_return true;
}

}  // namespace tessaro::ui
