#pragma once

// Acting on a due reminder outside the editor: "Done" for a recurring reminder (the core
// schedules the next one), "Update" for an expiring item (opens its editor at the expiry
// field) with "Stop reminding" behind More; every completion offers Undo, which writes back the
// reminder as it was shown.
//
//   reminderOfProvider(reminderKey(id, version))  the item's reminder loaded with its details
//   ReminderActionButton(ref, item, compact, onUpdate)
//   stopExpiryReminder(context, ref, item, previous)

#include <QWidget>
#include <functional>
#include <optional>

#include "app_core/models/vault_item.h"
#include "app_core/services/providers.h"
#include "app_core/state/state.h"

namespace tessaro::ui {

// The key of reminderOfProvider: a stored change of the item (a new version) loads again.
QString reminderKey(const QString& itemId, int version);

extern const state::Family<state::FutureProvider<std::optional<ItemReminder>>, QString>
    reminderOfProvider;

class ReminderActionButton : public QWidget {
    Q_OBJECT
public:
    // "Update" opens the item's editor at its expiry field: on the desktop beside the whole list
    // (the sidebar switches to all items), in the phone layout as the editing page. `onUpdate`,
    // when given, opens the editor instead.
    ReminderActionButton(state::ProviderContainer& ref, VaultItem item, bool compact,
                         std::function<void()> onUpdate, QWidget* parent = nullptr);

    const std::optional<ItemReminder>& reminder() const { return _reminder; }
    // "Done" / "Done this time": the reminder completed, with Undo.
    void done();
    // The expiry actions.
    void update();
    void stop();

private:
    void rebuild();

    state::ProviderContainer& _ref;
    VaultItem _item;
    bool _compact;
    std::function<void()> _onUpdate;
    std::optional<ItemReminder> _reminder;
};

// Ends the item's reminder from the reminders list and offers Undo with `previous`.
void stopExpiryReminder(QWidget* context, state::ProviderContainer& ref, const VaultItem& item,
                        std::optional<ItemReminder> previous);

}  // namespace tessaro::ui
