/*
 * Shows the buttons for an item's due reminder and carries out what they offer. The widget takes
 * the reminder from the item itself, or else reads and then listens to a provider that loads the
 * item's details, and it recreates its buttons from the reminder it holds. Finishing and stopping
 * go through one helper, which marks the reminder done in the vault service and shows a toast
 * whose action writes the earlier reminder back. Updating leaves the reminder alone: it records
 * which item to select and focus, then opens an editor.
 */
#include "vault_ui/editor/reminder_actions.h"

#include <QHBoxLayout>
#include <QPointer>

#include "app_core/routing/app_routes.h"
#include "app_core/services/providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/sidebar_selection.h"

namespace tessaro::ui {

namespace {

// Marks the reminder done and offers to put back the one that was shown.
void completeWithUndo(QWidget* context, state::ProviderContainer& ref, const QString& itemId,
                      const QString& text, std::optional<ItemReminder> shown) {
    // `shown` arrives by value, so it is already copied when markReminderDone() runs; a listener
    // that replaces the button's reminder during that call can't change what Undo restores.
    auto service = ref.notifier(vaultServiceProvider);
    service->markReminderDone(itemId);
    const AppLocalizations& l = AppLocalizations::of(context);
    // The Undo closure holds the service handle, the id and the reminder but not the button, so it
    // still works if the button is gone before the toast's 4 seconds are over.
    ToastManager::show(
        context, text,
        {.actionLabel = l.pick("Undo", "撤销"),
         .durationMs = 4000,
         .onAction = [service, itemId, shown] { service->setReminder(itemId, shown); }});
}

QString stoppedText(const AppLocalizations& l, const QString& title) {
    return l.pick(QStringLiteral("No more reminders for “") + title + QStringLiteral("”"),
                  QStringLiteral("「") + title + QStringLiteral("」不再提醒"));
}

}  // namespace

// The newline separates the parts: id "abc" at version 3 gives "abc\n3". The provider reads the id
// back as the text before the first newline, so an id must not contain one.
QString reminderKey(const QString& itemId, int version) {
    return itemId + QLatin1Char('\n') + QString::number(version);
}

ReminderActionButton::ReminderActionButton(state::ProviderContainer& ref, VaultItem item,
                                           bool compact, std::function<void()> onUpdate,
                                           QWidget* parent)
    : QWidget(parent),
      _ref(ref),
      _item(std::move(item)),
      _compact(compact),
      _onUpdate(std::move(onUpdate)) {
    setObjectName(QStringLiteral("reminderActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // A reminder that came with the item is used as it is and nothing is listened to; only an item
    // without one is looked up through the provider.
    if (_item.reminder) {
        _reminder = _item.reminder;
    } else {
        const auto provider = reminderOfProvider(reminderKey(_item.id, _item.version));
        // There are two levels of "empty" here: no `current` means nothing is loaded yet, while a
        // `current` holding nullopt means the item was loaded and has no reminder.
        const auto current = _ref.read(provider).valueIfData();
        if (current)
            _reminder = *current;
        _ref.listen(provider, this, [this](const auto&, const auto& next) {
            const auto data = next.valueIfData();
            // A state without data clears the reminder too, so the buttons disappear until data
            // arrives.
            _reminder = data ? *data : std::nullopt;
            rebuild();
        });
    }
    rebuild();
}

// Empties the row and fills it again for the current reminder. It needs the layout made in the
// constructor.
void ReminderActionButton::rebuild() {
    QLayout* row = layout();
    while (QLayoutItem* it = row->takeAt(0)) {
        // The layout item and its widget are released separately, because takeAt() hands over only
        // the item. deleteLater() keeps a button alive until control returns to the event loop, in
        // case this runs inside that button's own click handler.
        if (it->widget())
            it->widget()->deleteLater();
        delete it;
    }
    setVisible(_reminder.has_value());
    if (!_reminder)
        return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool recurring = _reminder->kind == ReminderKind::recurring;
    const VeltoButtonOptions small{.variant = VeltoButtonVariant::secondary,
                                   .size = VeltoButtonSize::sm};
    // The compact form has room for a single button of fixed width, so an expiring item offers no
    // way to stop the reminder here.
    if (_compact) {
        auto* b = new VeltoButton(
            recurring ? l.pick("Done", "完成") : l.pick("Update", "更新"),
            [this, recurring] { recurring ? done() : update(); }, small, this);
        b->setObjectName(QStringLiteral("reminderAction"));
        b->setFixedWidth(64);
        row->addWidget(b);
        return;
    }
    if (recurring) {
        auto* b = new VeltoButton(
            l.pick("Done this time", "完成这次"), [this] { done(); }, small, this);
        b->setObjectName(QStringLiteral("reminderAction"));
        row->addWidget(b);
        return;
    }
    auto* b = new VeltoButton(
        l.pick("Update", "去更新"), [this] { update(); }, small, this);
    b->setObjectName(QStringLiteral("reminderAction"));
    row->addWidget(b);
    auto* more = new VeltoIconButton(VeltoIcons::dots, nullptr, l.pick("More", "更多"), 32, this);
    more->setObjectName(QStringLiteral("reminderMore"));
    QPointer<VeltoIconButton> anchor(more);
    more->setOnPressed([this, anchor] {
        // The lambda captures nothing and takes its pointers as parameters, which are copied into
        // the coroutine frame. Captures would live in the lambda object, and that is gone once the
        // press handler returns, while the menu is still open.
        auto run = [](QPointer<ReminderActionButton> self,
                      QPointer<VeltoIconButton> anchor) -> QCoro::Task<void> {
            if (!self || !anchor)
                co_return;
            const AppLocalizations& l = AppLocalizations::of(self);
            QList<VeltoMenuItem<QString>> items = {
                {QStringLiteral("stop"), l.pick("Stop reminding", "不再提醒"), VeltoIcons::close}};
            auto menu = showVeltoMenu<QString>(anchor, self, items, {});
            const std::optional<QString> chosen = co_await menu;
            // The panel may have been destroyed while the menu was open, so `self` is checked
            // again after the wait. A menu closed without a choice gives nullopt, which never
            // equals "stop".
            if (self && chosen == QStringLiteral("stop"))
                self->stop();
        };
        (void)run(this, anchor);
    });
    row->addWidget(more);
}

void ReminderActionButton::done() {
    const AppLocalizations& l = AppLocalizations::of(this);
    completeWithUndo(
        window(), _ref, _item.id,
        l.pick(QStringLiteral("“") + _item.title + QStringLiteral("” done — next one scheduled"),
               QStringLiteral("「") + _item.title + QStringLiteral("」这次完成了,已排下一次")),
        _reminder);
}

// Makes the same service call as done(); only the toast text differs.
void ReminderActionButton::stop() {
    completeWithUndo(window(), _ref, _item.id, stoppedText(AppLocalizations::of(this), _item.title),
                     _reminder);
}

// The selection and the expiry focus are set before anything opens, so the editor can find them
// when it is created. They are set for `_onUpdate` as well.
void ReminderActionButton::update() {
    _ref.set(selectedItemIdProvider, std::optional<QString>(_item.id));
    _ref.set(expiryFocusItemProvider, std::optional<QString>(_item.id));
    if (_onUpdate) {
        _onUpdate();
        return;
    }
    if (layoutModeOf(this) == LayoutMode::mobile) {
        _ref.read(navigationProvider)->push(AppRoutes::editItemPath(_item.id));
        return;
    }
    // The whole list, so the item is in view beside its editor whatever section was shown.
    _ref.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    _ref.set(editingItemIdProvider, std::optional<QString>(_item.id));
    _ref.read(navigationProvider)->go(QStringLiteral("/"));
}

// Undo writes back `previous`, not item.reminder, so the caller must pass the reminder as it stood
// before the call; with nullopt, Undo would write back no reminder.
void stopExpiryReminder(QWidget* context, state::ProviderContainer& ref, const VaultItem& item,
                        std::optional<ItemReminder> previous) {
    completeWithUndo(context, ref, item.id, stoppedText(AppLocalizations::of(context), item.title),
                     std::move(previous));
}

}  // namespace tessaro::ui

namespace tessaro::ui {

const state::Family<state::FutureProvider<std::optional<ItemReminder>>, QString> reminderOfProvider{
    "reminderOfProvider",
    [](state::Ref ref, QString key) -> QCoro::Task<std::optional<ItemReminder>> {
        // Only the id is used for loading. The version serves to make a different key, and so a
        // separate provider entry, for each stored change.
        const QString id = key.section(QLatin1Char('\n'), 0, 0);
        auto service = ref.notifier(vaultServiceProvider);
        auto fetch = service->fetchDetail(id);
        const std::optional<VaultItem> item = co_await fetch;
        // A missing item and an item without a reminder give the same empty result.
        if (!item)
            co_return std::nullopt;
        co_return item->reminder;
    },
    state::Lifetime::autoDispose};

}  // namespace tessaro::ui
