/*
 * Lists the deleted vaults as cards, from which a vault can be restored or erased for good. The
 * section listens to deletedVaultsProvider and makes its rows anew when the list differs from the
 * one on display. A row never removes itself: its action calls the service and then invalidates
 * the provider, and the new list comes back through the section. A row can therefore be deleted
 * while its own coroutine is suspended, so both coroutines copy what they need first and check a
 * QPointer before touching the row again.
 */
#include "vault_ui/browse/deleted_vaults_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_utils.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/icu_dates.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

// The date is converted to local time before formatting, so a deletion near midnight shows the
// user's own day. English needs a singular, giving "1 item · Mar 5" against "3 items · Mar 5"; the
// Chinese text has one form for every count.
QString deletedVaultDetail(const AppLocalizations& l10n, const DeletedVaultEntry& entry) {
    const QString date = formatWithSkeleton(entry.deletedAt.toLocalTime(), QStringLiteral("MMMd"),
                                            l10n.pick(QStringLiteral("en"), QStringLiteral("zh")));
    const int n = entry.itemCount;
    return l10n.pick(
        (n == 1 ? QStringLiteral("1 item") : QString::number(n) + QStringLiteral(" items")) +
            QStringLiteral(" · ") + date,
        QString::number(n) + QStringLiteral(" 个条目 · ") + date);
}

// Leaves the line breaks only between parts. "3 items · Mar 5" splits into "3 items" and "Mar 5",
// each is glued inside, and the single ordinary space left is the one after the dot, so a narrow
// row wraps to "3 items ·" and "Mar 5". The separator must match the one deletedVaultDetail
// writes; text without it comes back as one unbreakable part.
QString unbrokenParts(const QString& detail) {
    static const QString separator = QStringLiteral(" · ");
    const QStringList parts = detail.split(separator);
    QStringList glued;
    for (const QString& part : parts) {
        // A word joiner between the characters forbids a break there; a space becomes a
        // no-break space.
        const QStringList graphemes = veltoGraphemes(part);
        QString joined;
        // Joiners go between graphemes, not between QChars, so a surrogate pair or a combining
        // sequence is not torn apart. There is none before the first, so n graphemes get n - 1
        // joiners.
        for (qsizetype i = 0; i < graphemes.size(); ++i) {
            if (i > 0)
                joined += QChar(0x2060);
            joined += graphemes[i] == QLatin1String(" ") ? QString(QChar(0x00A0)) : graphemes[i];
        }
        glued << joined;
    }
    // Every part but the last keeps its " ·"; the line may break only at the space after it.
    return glued.join(QString(QChar(0x00A0)) + QChar(0x00B7) + QLatin1Char(' '));
}

// Zero has its own sentence, so the dialog doesn't speak of "0 items"; only the English text tells
// 1 from larger counts.
QString purgeVaultMessage(const AppLocalizations& l10n, int n) {
    if (n == 0)
        return l10n.pick("This vault will be erased for good. This can't be undone.",
                         "这个保险库会被彻底抹掉,无法恢复。");
    return l10n.pick(
        n == 1 ? QStringLiteral(
                     "This vault and its 1 item will be erased for good. This can't be undone.")
               : QStringLiteral("This vault and its %1 items will be erased for good. This "
                                "can't be undone.")
                     .arg(n),
        QStringLiteral("这个保险库和里面的 %1 个条目会被彻底抹掉,无法恢复。").arg(n));
}

namespace {

// The vault's shield on its soft accent tile.
class VaultTile final : public QWidget {
public:
    VaultTile() { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Colours are looked up on each paint, not stored, so a repaint after a theme change picks
        // up the new scheme.
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        paintVeltoIcon(&p, VeltoIcons::shield, QRectF(rect()).center(), 16, c.accent);
    }
};

}  // namespace

// ---- row ----

DeletedVaultRow::DeletedVaultRow(state::ProviderContainer& ref, DeletedVaultEntry entry,
                                 QWidget* parent)
    : QWidget(parent), _ref(ref), _entry(std::move(entry)) {
    // The vault id makes this name differ from row to row, while the names of the inner widgets
    // are the same in every row.
    setObjectName(QStringLiteral("deletedVault.") + _entry.id);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* tile = new VaultTile;
    tile->setObjectName(QStringLiteral("deletedVaultTile"));
    row->addWidget(tile);
    row->addSpacing(12);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* name = new VeltoLabel(vaultNameLabel(l10n, _entry.name), &VeltoText::rowTitle);
    name->setMaxLines(1);
    name->setElide(true);
    col->addWidget(name);
    const QString detailText = deletedVaultDetail(l10n, _entry);
    auto* detail = new VeltoLabel(unbrokenParts(detailText), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withSize(12).withWeight(400).withHeight(1.35);
    });
    detail->setWrap(true);
    // Assistive technology gets the plain text, because the joiners and no-break spaces in the
    // visible label serve only its wrapping.
    detail->setAccessibleName(detailText);
    detail->setObjectName(QStringLiteral("deletedVaultDetail"));
    col->addWidget(detail);
    row->addLayout(col, 1);
    _restore = new VeltoButton(
        l10n.pick("Restore", "恢复"), [this] { restore(); },
        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm}, this);
    _restore->setObjectName(QStringLiteral("restoreVaultButton"));
    row->addWidget(_restore);
    auto* bin = new VeltoIcon(VeltoIcons::trash, 18);
    bin->setColorFn([](const VeltoColorScheme& c) { return c.danger; });
    bin->setContentsMargins(8, 8, 8, 8);
    // 34 is the 18 px icon plus 8 px of margin on both sides; change the three numbers together.
    bin->setFixedSize(34, 34);
    _purge = new VeltoTapTarget(
        bin, l10n.pick("Delete permanently", "永久删除"), [this] { purge(); }, true, {}, this);
    _purge->setObjectName(QStringLiteral("purgeVaultButton"));
    _purge->setCursor(Qt::PointingHandCursor);
    row->addWidget(_purge);
    // The bordered card the other pages use; its padding is the row's inner margins.
    auto* card = new VeltoCard(content, QMargins(12, 8, 4, 8), false, 12, {}, this);
    card->setBordered(true);
    card->setObjectName(QStringLiteral("deletedVaultCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
}

// The two controls are blocked differently: the button is disabled, while the tap target has its
// callback replaced by an empty one and gets a new purge callback when the row is free again. Both
// must already exist when this is called.
void DeletedVaultRow::setBusy(bool busy) {
    _busy = busy;
    _restore->setEnabled(!busy);
    _purge->setOnTap(busy ? std::function<void()>() : [this] { purge(); });
}

QCoro::Task<void> DeletedVaultRow::restore() {
    if (_busy)
        co_return;
    // Name, id and the container reference are taken as locals before the first co_await, since
    // members can't be read once the row is gone. The container itself must outlive the coroutine.
    QPointer<DeletedVaultRow> self(this);
    state::ProviderContainer& ref = _ref;
    const QString name = vaultNameLabel(AppLocalizations::of(this), _entry.name);
    const QString id = _entry.id;
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto service = ref.read(vaultInfoServiceProvider);
        // The id returned by the service, not the row's own, is the one activated. Invalidating
        // comes last, as the refreshed list can make the section discard this row.
        const QString restored = co_await service->restoreDeletedVault(id);
        co_await activateVault(ref, restored);
        ref.invalidate(deletedVaultsProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure both pass through this check before any use of the row. If it was
    // deleted during the awaits, the coroutine ends without a toast.
    if (!self)
        co_return;
    // Looked up again after the awaits, so the toast follows the language in effect now; only the
    // name was worded earlier.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (failure)
        ToastManager::show(this, friendlyError(failure, {.context = QStringLiteral("vault-restore"),
                                                         .ctx = this}));
    else
        ToastManager::show(this,
                           l10n.pick(QStringLiteral("Restored \"") + name + QLatin1Char('"'),
                                     QStringLiteral("已恢复「") + name + QStringLiteral("」")),
                           {.icon = VeltoIcons::shield});
    setBusy(false);
}

// Erasing passes two gates in order, the confirm dialog and then requireBiometricConfirm, and the
// service is called only when both agree. The same title goes to both, so each prompt names the
// vault.
QCoro::Task<void> DeletedVaultRow::purge() {
    if (_busy)
        co_return;
    QPointer<DeletedVaultRow> self(this);
    state::ProviderContainer& ref = _ref;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = vaultNameLabel(l10n, _entry.name);
    const QString id = _entry.id;
    const QString title =
        l10n.pick(QStringLiteral("Permanently delete \"") + name + QStringLiteral("\"?"),
                  QStringLiteral("永久删除「") + name + QStringLiteral("」?"));
    auto confirm = ConfirmDialog::show(this, l10n.pick("Delete permanently", "永久删除"),
                                       purgeVaultMessage(l10n, _entry.itemCount), title,
                                       {.cancelLabel = l10n.pick("Cancel", "取消"),
                                        .dangerConfirm = true,
                                        .icon = VeltoIcons::trash,
                                        .tone = HintToneSeed::danger});
    const std::optional<bool> yes = co_await confirm;
    // An empty optional also differs from true, so a dialog that ends without an answer counts as
    // a refusal. The row is checked here and again after the guard, because it can vanish during
    // either wait.
    if (yes != true || !self)
        co_return;
    auto guard = requireBiometricConfirm(this, ref, title);
    const bool allowed = co_await guard;
    if (!allowed || !self)
        co_return;
    std::exception_ptr failure;
    try {
        auto service = ref.read(vaultInfoServiceProvider);
        // From here on the work uses only locals: if the row goes away meanwhile, the erase and
        // the invalidation still run and just the toast is skipped.
        co_await service->purgeDeletedVault(id);
        ref.invalidate(deletedVaultsProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("vault-purge"), .ctx = this}));
    else
        ToastManager::show(this,
                           AppLocalizations::of(this).pick(
                               QStringLiteral("Permanently deleted \"") + name + QLatin1Char('"'),
                               QStringLiteral("已永久删除「") + name + QStringLiteral("」")),
                           {.icon = VeltoIcons::trash, .tone = ToastTone::danger});
}

// ---- section ----

DeletedVaultsSection::DeletedVaultsSection(state::ProviderContainer& ref, QMargins insets,
                                           QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("deletedVaultsSection"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(insets);
    col->setSpacing(0);
    _title = new VeltoLabel(AppLocalizations::of(this).pick("Deleted vaults", "已删除的保险库"),
                            &VeltoText::section);
    _title->setContentsMargins(4, 8, 0, 4);
    col->addWidget(_title);
    _rows = new QVBoxLayout;
    _rows->setSpacing(8);
    col->addLayout(_rows);
    col->addSpacing(16);
    _ref.listen(deletedVaultsProvider, this, [this](const auto&, const auto&) { rebuild(); });
    // Fills the rows from the value held now, without relying on the listener to fire first. It
    // must follow the creation of _rows.
    rebuild();
}

// A provider value without data is treated as an empty list, which hides the section and clears
// its rows.
void DeletedVaultsSection::rebuild() {
    const auto value = _ref.read(deletedVaultsProvider);
    const QList<DeletedVaultEntry> entries =
        value.hasData() ? *value.value() : QList<DeletedVaultEntry>();
    _count = int(entries.size());
    setVisible(_allowed && !entries.isEmpty());
    // An unchanged list keeps its row widgets, and with them an action in progress. Count and
    // visibility are set above this return so that they are right in either case.
    if (entries == _shown)
        return;
    _shown = entries;
    // takeAt only detaches the item from the layout, so the widget must be removed separately and
    // the item deleted by hand. The widget is hidden at once, but its deletion waits for the event
    // loop, because the rebuild may have been set off by code still running in that row.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const DeletedVaultEntry& entry : entries)
        _rows->addWidget(new DeletedVaultRow(_ref, entry, this));
}

// Applies the same condition as rebuild(), using the count stored there, so the two can be called
// in either order. Allowed with a count of 0 still stays hidden.
void DeletedVaultsSection::setAllowed(bool allowed) {
    _allowed = allowed;
    setVisible(_allowed && _count > 0);
}

void DeletedVaultsSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The title and the rows' texts are of the window's language; the change arrives while every
    // widget of the window is visited, so the rows are made again after it.
    if (event->type() != QEvent::LanguageChange)
        return;
    // Passing this as the context drops the call if the section is destroyed before it runs.
    QTimer::singleShot(0, this, [this] {
        _title->setText(AppLocalizations::of(this).pick("Deleted vaults", "已删除的保险库"));
        // The entries themselves haven't changed, so without this clearing rebuild() would find
        // them equal to _shown and leave the rows in the old language.
        _shown.clear();
        rebuild();
    });
}

}  // namespace tessaro::ui
