/*
 * Shows the active vault in the sidebar header and runs the operations behind its menu. A tap
 * starts openMenu as a detached coroutine, which loads the vault list and the current id, shows
 * the menu and awaits the operation for the chosen entry. The operations write through the info
 * service and, where the active vault changes, also through the preferences and the vault
 * notifier; they then invalidate the providers that hold vault values. The header listens to the
 * vault info, the sync status and the locale, and fills itself again in refresh. These coroutines
 * can outlive the widget, so they hold a QPointer to it and check that before using the widget
 * after a suspension.
 */
#include "vault_ui/shell/vault_switcher.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app_core/models/sync_models.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"

namespace tessaro {

using ui::AppLocalizations;

namespace {

// These values depend on which vaults exist or which one is active, so they are dropped together;
// with one left out, the header could name one vault while the menu ticks another. Invalidating
// vaultInfoProvider is also what reaches refresh, through the listener set in showEvent.
void invalidateVaultValues(state::ProviderContainer& c) {
    c.invalidate(vaultListProvider);
    c.invalidate(currentVaultIdProvider);
    c.invalidate(vaultInfoProvider);
    c.invalidate(watchtowerReportProvider);
}

// Both literals are decoded as UTF-8 here, because the Chinese one would be garbled if it were
// read as Latin-1.
QString text(const QWidget* w, const char* en, const char* zh) {
    return veltoText(w, QString::fromUtf8(en), QString::fromUtf8(zh));
}

// The conversion goes by number, so both enums must list the same states in the same order. A
// state added to or moved in just one of them still compiles but shows the wrong badge.
VeltoSyncState badgeState(SyncState s) {
    return static_cast<VeltoSyncState>(static_cast<int>(s));
}

}  // namespace

// The id is taken by value, so the coroutine keeps its own copy while suspended; the container is
// a reference and must live until the task ends. There is no catch here, so callers such as
// switchTo have to handle a failure.
QCoro::Task<void> activateVault(state::ProviderContainer& c, QString vaultId) {
    auto info = c.read(vaultInfoServiceProvider);
    auto prefs = c.read(preferencesServiceProvider);
    auto vaults = c.notifier(vaultServiceProvider);
    // The core switches before the preference is written, so if this throws, the stored id still
    // names the old vault.
    co_await info->setActiveVault(vaultId);
    co_await prefs->setActiveVaultId(vaultId);
    // The list scope is set only after the active vault has changed, so that the items are loaded
    // for the new vault and not the old one.
    co_await vaults->setListScope();
    // A selection made in the old vault is not carried over into the new one.
    c.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    invalidateVaultValues(c);
    c.invalidate(syncStatusProvider);
}

// Only a count of exactly 1 takes the singular: 0 gives "0 items" and 5 gives "5 items". The
// phrase is English, so the Chinese messages insert the bare number instead.
QString itemCountPhrase(int count) {
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

// ---- the header

VaultSwitcher::VaultSwitcher(QWidget* parent) : VeltoPressable(parent) {
    setObjectName("vaultSwitcher");
    veltoSetAccessibleRole(this, QAccessible::Button);
    refreshInteractivity(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(new TessaroLogo(30), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _name =
        new VeltoLabel(QString(), [](const VeltoColorScheme& c) { return VeltoText::navTitle(c); });
    _name->setObjectName("vaultSwitcherName");
    _name->setMaxLines(1);
    _name->setWrap(false);
    // With the Ignored policy the label's own width does not count in the layout, so a long vault
    // name cannot push the sidebar wider. The name gets what the logo and the chevron leave over.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_name);
    // The badge starts as local only with an empty label; refresh gives it the real state when the
    // header is first shown.
    _badge = new SyncStatusBadge(VeltoSyncState::localOnly, QString());
    QPointer<VaultSwitcher> self(this);
    // The badge gets a tap target of its own, so it can lead to the sync settings while the header
    // around it opens the vault menu.
    auto* badgeTarget = new VeltoTapTarget(_badge, QString(), [self] {
        if (self)
            ProviderScope::of(self)
                .read(navigationProvider)
                ->push(QStringLiteral("/settings/sync"));
    });
    badgeTarget->setObjectName("vaultSwitcherSync");
    // The alignment keeps the target as wide as the badge; without it the clickable area would
    // stretch over the whole column.
    column->addWidget(badgeTarget, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronDown, 14);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

// Empty until the header has been shown once, because refresh is first called from showEvent.
QString VaultSwitcher::shownName() const {
    return _name->text();
}

// Subscribing waits for the first show, since ProviderScope::of looks the container up from this
// widget, which need not have its final place in the window while it is being constructed. The
// flag keeps later shows from adding the listeners a second time.
void VaultSwitcher::showEvent(QShowEvent* event) {
    VeltoPressable::showEvent(event);
    if (_subscribed)
        return;
    _subscribed = true;
    auto& c = ProviderScope::of(this);
    c.listen(vaultInfoProvider, this, [this](const auto&) { refresh(); });
    c.listen(syncStatusProvider, this, [this](const auto&) { refresh(); });
    c.listen(localeProvider, this, [this](const auto&) { refresh(); });
    // The listeners take care of later changes; this call fills the header with the values of the
    // moment.
    refresh();
}

// Reads whatever the providers hold now and does not wait. While the vault info is loading or has
// failed there is no value, and the header falls back to the plain word for a vault.
void VaultSwitcher::refresh() {
    auto& c = ProviderScope::of(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto info = c.read(vaultInfoProvider).valueIfData();
    const QString name = info ? vaultDisplayLabel(l10n, *info) : text(this, "Vault", "保险库");
    _name->setText(name);
    setAccessibleName(name);
    const auto status = c.read(syncStatusProvider).valueIfData();
    const SyncState state = syncStateOf(status);
    std::optional<QString> detail;
    // Only the synced state says how long ago the last success was; in the other states the detail
    // stays empty.
    if (state == SyncState::synced)
        detail = syncAgoLabel(l10n, sinceLastSuccess(status));
    const QString label = syncBadgeLabel(l10n, state, status);
    _badge->setState(badgeState(state), label, detail);
    // The accessible name goes on the badge's parent, which is the tap target made in the
    // constructor, because that is the control a user activates. If the badge were placed
    // somewhere else, this line would name the wrong widget.
    _badge->parentWidget()->setAccessibleName(label);
}

// This handler is an ordinary function and cannot await, so the menu task is started detached.
void VaultSwitcher::onTap() {
    runDetached(openMenu());
}

void VaultSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // The hover colour is painted over the surface in the same shape instead of replacing it, so
    // the fill still shows through if that colour is partly transparent.
    if (isHovered()) {
        p.setBrush(c.hover);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
}

// ---- the menu

QCoro::Task<void> VaultSwitcher::openMenu() {
    QPointer<VaultSwitcher> self(this);
    auto& c = ProviderScope::of(this);
    // Both values are awaited, so the menu is built from loaded data. One check of the widget
    // after the second await is enough, because nothing between the two uses it.
    const QList<VaultListEntry> vaults = co_await c.future(vaultListProvider);
    const QString current = co_await c.future(currentVaultIdProvider);
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<AdaptiveMenuItem<VaultAction>> items;
    // The current vault is ticked as well as named so; a line parts the vaults from the actions.
    std::optional<VaultAction> ticked;
    for (const VaultListEntry& v : vaults) {
        QString label = vaultNameLabel(l10n, v.name);
        // The same value serves as the menu item and, for the current vault, as the tick. Actions
        // compare by kind, id and name, so a tick built differently would match no item.
        const VaultAction action{VaultActionKind::switchTo, v.id, v.name};
        if (v.id == current) {
            label += QStringLiteral("  ·  ") + text(this, "Current", "当前");
            ticked = action;
        }
        items.append({action, label, VeltoIcons::shield});
    }
    // The last argument asks for the dividing line only when there are vaults above it.
    items.append({VaultAction{VaultActionKind::create, {}, {}},
                  text(this, "New vault…", "新建保险库…"), VeltoIcons::plus, false,
                  !vaults.isEmpty()});
    items.append({VaultAction{VaultActionKind::rename, {}, {}},
                  text(this, "Rename current…", "重命名当前…"), VeltoIcons::edit});
    // The vault with the id "default" gets no delete entry. Any other current vault gets one even
    // if it is the only vault; deleteCurrent turns that case down itself.
    if (current != QLatin1String("default"))
        items.append({VaultAction{VaultActionKind::deleteVault, {}, {}},
                      text(this, "Delete current vault…", "删除当前保险库…"), VeltoIcons::trash});
    auto menu = showAdaptiveMenu<VaultAction>(this, std::move(items), this, 240, ticked,
                                              text(this, "Vaults", "保险库"));
    const std::optional<VaultAction> chosen = co_await menu;
    if (!chosen || !self)
        co_return;
    switch (chosen->kind) {
        case VaultActionKind::switchTo:
            // Choosing the vault that is already active ends here, so the list is not reloaded and
            // the sidebar keeps its selection.
            if (chosen->vaultId == current)
                co_return;
            co_await switchTo(chosen->vaultId);
            break;
        case VaultActionKind::create:
            co_await createVault();
            break;
        case VaultActionKind::rename:
            co_await renameCurrent();
            break;
        case VaultActionKind::deleteVault:
            co_await deleteCurrent();
            break;
    }
}

// Puts a catch around activateVault, which lets its failures through. Success shows no toast, as
// the header and the list change visibly. The container is fetched before the await because the
// widget may be gone afterwards.
QCoro::Task<void> VaultSwitcher::switchTo(QString vaultId) {
    QPointer<VaultSwitcher> self(this);
    auto& c = ProviderScope::of(this);
    try {
        co_await activateVault(c, vaultId);
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-switch"), .ctx = self}));
    }
}

QCoro::Task<void> VaultSwitcher::createVault() {
    QPointer<VaultSwitcher> self(this);
    auto& c = ProviderScope::of(this);
    VeltoOverlay* dialog = openCreateDialog(this);
    auto pending = dialog->result();
    const std::optional<QVariant> answer = co_await pending;
    // No answer means the dialog was cancelled. A name that does arrive is trimmed and not empty,
    // because the dialog's submit finishes with nothing else.
    if (!answer || !self)
        co_return;
    const QString name = answer->toString();
    try {
        auto info = c.read(vaultInfoServiceProvider);
        // The id is asked for before the vault is created, so the same id can be used to create
        // the vault and then to make it active.
        const QString id = co_await info->newVaultId();
        const QString noExtra;  // named: a temporary in a co_await g++ 12 can destroy twice
        // From here to the toast the widget is not checked: once the vault exists, the steps that
        // make it active go on even if the header has been destroyed.
        co_await info->createNamedVault(name, id, noExtra);
        // The core leaves the active vault as it was: the new one is made active here, so
        // that the list, the header and the preference agree.
        co_await info->setActiveVault(id);
        auto prefs = c.read(preferencesServiceProvider);  // named, as noExtra is
        co_await prefs->setActiveVaultId(id);
        auto vault = c.notifier(vaultServiceProvider);
        co_await vault->setListScope();
        invalidateVaultValues(c);
        if (self)
            ToastManager::show(self, veltoText(self, QStringLiteral("Created \"%1\"").arg(name),
                                               QStringLiteral("已创建「%1」").arg(name)));
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-create"), .ctx = self}));
    }
}

namespace {

// The current vault's entry; a vault the list lacks is named by its id.
VaultListEntry currentEntry(const QList<VaultListEntry>& vaults, const QString& current) {
    for (const auto& v : vaults)
        if (v.id == current)
            return v;
    return {current, current};
}

}  // namespace

// Renames the vault that was current when the dialog opened. Its id is kept from before the
// dialog, so the new name goes to the vault whose name the user saw, even if another one has
// become active since.
QCoro::Task<void> VaultSwitcher::renameCurrent() {
    QPointer<VaultSwitcher> self(this);
    auto& c = ProviderScope::of(this);
    const QList<VaultListEntry> vaults = co_await c.future(vaultListProvider);
    const QString current = co_await c.future(currentVaultIdProvider);
    if (!self)
        co_return;
    // The name as the sidebar shows it: the stored default name in the window's language. Saved
    // unchanged, that shown form is not written back over the stored one.
    const QString stored = currentEntry(vaults, current).name;
    const QString shown = vaultNameLabel(AppLocalizations::of(this), stored);
    VeltoOverlay* dialog = openRenameDialog(this, shown);
    auto pending = dialog->result();
    const std::optional<QVariant> answer = co_await pending;
    if (!answer || !self)
        co_return;
    const QString name = answer->toString();
    // If the stored name is "A" and it is shown as "B", saving "B" unchanged stops here and "A"
    // stays stored. If both are "Work", saving "Work" does go on to renameVault with the same
    // name.
    if (name.isEmpty() || (name == shown && shown != stored))
        co_return;
    try {
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        auto info = c.read(vaultInfoServiceProvider);
        co_await info->renameVault(current, name);
        // Only the list and the info carry the name. The id stays the same, so the other vault
        // values are left alone.
        c.invalidate(vaultListProvider);
        c.invalidate(vaultInfoProvider);
        if (self)
            ToastManager::show(self, veltoText(self, QStringLiteral("Renamed to \"%1\"").arg(name),
                                               QStringLiteral("已重命名为「%1」").arg(name)));
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-rename"), .ctx = self}));
    }
}

// Deletes the current vault in stages: find the vault to switch to, count the items, ask what to
// do with them, confirm the user's identity, and only then change anything. Every early return
// comes before the first change, so leaving at any of those points keeps the vault as it was.
QCoro::Task<void> VaultSwitcher::deleteCurrent() {
    QPointer<VaultSwitcher> self(this);
    auto& c = ProviderScope::of(this);
    const QList<VaultListEntry> vaults = co_await c.future(vaultListProvider);
    const QString current = co_await c.future(currentVaultIdProvider);
    if (!self)
        co_return;
    const VaultListEntry entry = currentEntry(vaults, current);
    // Some vault has to be active after the deletion, so the last one cannot go.
    if (vaults.size() <= 1) {
        ToastManager::show(this,
                           text(this, "Cannot delete the only vault", "不能删除唯一的保险库"));
        co_return;
    }
    // The vault with the id "default" is preferred as the one to switch to. This relies on the
    // current vault being another one, which openMenu ensures by leaving out the delete entry for
    // "default".
    std::optional<VaultListEntry> target;
    for (const auto& v : vaults)
        if (v.id == QLatin1String("default"))
            target = v;
    // Without a "default", the first vault that is not the current one is taken: with a, b and c
    // in the list and b current, that is a. The check of target inside the loop keeps the first
    // match.
    if (!target)
        for (const auto& v : vaults)
            if (v.id != current && !target)
                target = v;
    if (!target)
        co_return;
    auto info = c.read(vaultInfoServiceProvider);
    int count = 0;
    try {
        // The count decides which question is asked. If it fails, the deletion stops, because a
        // count left at 0 would describe a full vault as an empty one.
        count = co_await info->vaultItemCount(current);
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-delete"), .ctx = self}));
        co_return;
    }
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = vaultNameLabel(l10n, entry.name);
    const QString targetName = vaultNameLabel(l10n, target->name);
    const QString title = veltoText(this, QStringLiteral("Delete vault \"%1\"?").arg(name),
                                    QStringLiteral("删除保险库「%1」?").arg(name));
    bool move = false;
    // With items inside, the dialog has three outcomes: true moves the items first, false deletes
    // them along with the vault, and no answer cancels.
    if (count != 0) {
        ConfirmDialogOptions options;
        options.secondaryLabel = text(this, "Delete All", "全部删除");
        options.secondaryDanger = true;
        options.cancelLabel = text(this, "Cancel", "取消");
        options.tone = HintToneSeed::danger;
        options.icon = VeltoIcons::trash;
        // The name is filled in last or in the same call as the other value, so a percent sign
        // followed by a digit in a vault name is not taken for a placeholder.
        const QString message = veltoText(
            this,
            QStringLiteral(
                "It still contains %1. Move them to \"%2\" before deleting, or delete everything — "
                "a deleted vault can be restored from the Trash.")
                .arg(itemCountPhrase(count), targetName),
            QStringLiteral("里面还有 %1 个条目。可以先把条目移入「%2」再删除;或连同条目一起删除 — "
                           "删掉的保险库可以在回收站里恢复。")
                .arg(count)
                .arg(targetName));
        auto asked = ConfirmDialog::show(this, text(this, "Move & Delete", "移入后删除"), message,
                                         title, options);
        const std::optional<bool> answer = co_await asked;
        // Only a missing answer stops here; false is a valid choice and means deleting everything.
        if (!answer || !self)
            co_return;
        move = *answer;
    } else {
        ConfirmDialogOptions options;
        options.dangerConfirm = true;
        options.cancelLabel = text(this, "Cancel", "取消");
        options.tone = HintToneSeed::danger;
        options.icon = VeltoIcons::trash;
        const QString message = veltoText(
            this,
            QStringLiteral("You'll be switched to \"%1\" after deletion. A deleted vault can be "
                           "restored from the Trash.")
                .arg(targetName),
            QStringLiteral("删除后将切换到「%1」,删掉的保险库可以在回收站里恢复。")
                .arg(targetName));
        auto asked =
            ConfirmDialog::show(this, text(this, "Delete", "删除"), message, title, options);
        const std::optional<bool> answer = co_await asked;
        // This dialog has no second action, so anything but true counts as a cancellation.
        if (answer != std::optional<bool>(true) || !self)
            co_return;
    }
    bool allowed = false;
    try {
        // The identity check comes after the question, so a user who cancels the dialog is not
        // asked to authenticate.
        allowed = co_await ui::requireBiometricConfirm(self, c, title);
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-delete"), .ctx = self}));
        co_return;
    }
    // A refusal gets its own neutral message, while an exception from the check is shown as an
    // error above. Both end before anything is changed.
    if (!allowed) {
        if (self)
            ToastManager::show(self, text(self, "Authentication cancelled — action not performed",
                                          "已取消身份验证 — 操作未执行"));
        co_return;
    }
    // The order matters: the items leave first, then the target becomes active, and only then is
    // the old vault deleted. If the move throws, nothing has been deleted, and the vault being
    // deleted is no longer the active one when its turn comes.
    try {
        // The toast reports the number moveAllItems returned, which can differ from the count
        // taken before the dialog.
        int moved = 0;
        if (move)
            moved = co_await info->moveAllItems(current, target->id);
        co_await info->setActiveVault(target->id);
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        auto prefs = c.read(preferencesServiceProvider);
        co_await prefs->setActiveVaultId(target->id);
        co_await info->deleteVault(current);
        // The trash count changes only through a deletion, so this provider is dropped here and
        // not in the shared helper.
        c.invalidate(deletedVaultsProvider);
        auto vault = c.notifier(vaultServiceProvider);
        co_await vault->setListScope();
        invalidateVaultValues(c);
        if (!self)
            co_return;
        if (move)
            ToastManager::show(self,
                               veltoText(self,
                                         QStringLiteral("Moved %1 to \"%2\" and deleted \"%3\"")
                                             .arg(itemCountPhrase(moved), targetName, name),
                                         QStringLiteral("已把 %1 个条目移入「%2」并删除「%3」")
                                             .arg(moved)
                                             .arg(targetName, name)));
        else
            ToastManager::show(self, veltoText(self, QStringLiteral("Deleted \"%1\"").arg(name),
                                               QStringLiteral("已删除「%1」").arg(name)));
    } catch (...) {
        if (self)
            ToastManager::show(
                self, ui::friendlyError(std::current_exception(),
                                        {.context = QStringLiteral("vault-delete"), .ctx = self}));
    }
}

// ---- the dialogs

namespace {

// The input and the error label sit inside the overlay's card, so these pointers are good only
// while the overlay exists.
struct NameDialog {
    VeltoOverlay* overlay;
    VeltoInput* input;
    VeltoLabel* error;
};

// Builds the dialog used for both creating and renaming. The result is the trimmed name, passed to
// the overlay's finish. The last parameter marks the create form: it sets the object name and
// decides whether an empty name shows an error or is silently ignored.
NameDialog buildNameDialog(QWidget* context, const QString& title, std::optional<QString> intro,
                           std::optional<QString> placeholder, const QString& initial,
                           int contentWidth, const QString& submitLabel, bool sayWhenEmpty) {
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
    overlay->setObjectName(sayWhenEmpty ? "createVaultDialog" : "renameVaultDialog");
    auto* body = new QWidget;
    body->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleLabel = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    titleLabel->setObjectName("dialogTitle");
    column->addWidget(titleLabel);
    column->addSpacing(12);
    if (intro) {
        auto* introLabel = new VeltoLabel(*intro, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withHeight(1.5);
        });
        column->addWidget(introLabel);
        column->addSpacing(16);
    }
    auto* fieldLabel = new VeltoLabel(
        veltoText(context, QStringLiteral("Vault name"), QStringLiteral("保险库名称")),
        [](const VeltoColorScheme& c) { return VeltoText::section(c); });
    column->addWidget(fieldLabel);
    column->addSpacing(6);
    VeltoInputOptions inputOptions;
    inputOptions.hint = placeholder;
    inputOptions.initialValue = initial;
    inputOptions.onChanged = [](const QString&) {};
    auto* input = new VeltoInput(inputOptions);
    input->setObjectName("vaultNameInput");
    input->setAccessibleName(fieldLabel->text());
    column->addWidget(input);
    auto* error = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.danger);
    });
    error->setObjectName("vaultNameError");
    error->setContentsMargins(0, 12, 0, 0);
    error->hide();
    column->addWidget(error);

    QPointer<VeltoOverlay> guard(overlay);
    QPointer<VeltoInput> field(input);
    QPointer<VeltoLabel> errorLabel(error);
    // Shared by the Enter key and the button. "  Work " is returned as "Work", while a name of
    // spaces only counts as empty and leaves the dialog open. The guarded pointers cover a call
    // that comes when the dialog is already closing.
    auto submit = [guard, field, errorLabel, sayWhenEmpty, context = QPointer<QWidget>(context)] {
        if (!guard || !field)
            return;
        const QString name = field->text().trimmed();
        if (!name.isEmpty()) {
            guard->finish(QVariant(name));
        } else if (sayWhenEmpty && errorLabel) {
            errorLabel->setText(veltoText(guard, QStringLiteral("Please enter a vault name"),
                                          QStringLiteral("请输入保险库名称")));
            errorLabel->show();
            field->setError(true);
        }
    };
    QObject::connect(input, &VeltoInput::submitted, overlay,
                     [submit](const QString&) { submit(); });
    VeltoButtonOptions primary;
    auto* confirm = new VeltoButton(submitLabel, submit, primary);
    confirm->setObjectName("submitButton");
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    auto* cancel = new VeltoButton(
        veltoText(context, QStringLiteral("Cancel"), QStringLiteral("取消")),
        [guard] {
            if (guard)
                guard->dismiss();
        },
        ghost);
    cancel->setObjectName("cancelButton");
    // The frame is 48 wider than the content: 408 for the create form's 360 and 368 for the rename
    // form's 320.
    const qreal width = contentWidth + 48;
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({confirm, cancel}), width, width);
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return {overlay, input, error};
}

}  // namespace

// Starts with an empty field and a placeholder, and shows the error when submitted without a name.
VeltoOverlay* VaultSwitcher::openCreateDialog(QWidget* context) {
    return buildNameDialog(
               context,
               veltoText(context, QStringLiteral("New vault"), QStringLiteral("新建保险库")),
               veltoText(
                   context,
                   QStringLiteral(
                       "Name your new vault. It shares your master password — one unlock "
                       "opens everything."),
                   QStringLiteral(
                       "为新保险库起一个名字。它与其它保险库共用同一个主密码,一次解锁全部打开。")),
               veltoText(context, QStringLiteral("e.g. Work / Family / Shared"),
                         QStringLiteral("例如:工作 / 家庭 / 共享")),
               QString(), 360, veltoText(context, QStringLiteral("Create"), QStringLiteral("创建")),
               true)
        .overlay;
}

// Starts with the current name and has no intro or placeholder; submitting it empty does nothing.
VeltoOverlay* VaultSwitcher::openRenameDialog(QWidget* context, const QString& currentName) {
    return buildNameDialog(
               context,
               veltoText(context, QStringLiteral("Rename vault"), QStringLiteral("重命名保险库")),
               std::nullopt, std::nullopt, currentName, 320,
               veltoText(context, QStringLiteral("Save"), QStringLiteral("保存")), false)
        .overlay;
}

}  // namespace tessaro
