/*
 * Picks one status text and colour for an item, with a due reminder taking precedence over the
 * expiry flags.
 */
#include "vault_ui/editor/reminder_status.h"

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

std::optional<ReminderStatus> reminderStatus(const AppLocalizations& l, const VeltoColorScheme& c,
                                             const VaultItem& item, const QDateTime& now) {
    // A reminder that is set but not yet due falls through to the flags below.
    if (item.reminderDueAt && item.reminderDue(now)) {
        // Calendar days between local midnights (a day across a clock change is still one day).
        const qint64 d = now.toLocalTime().date().daysTo(item.reminderDueAt->toLocalTime().date());
        // The sign only chooses the wording: -3 reads as 3 days overdue, 2 as due in 2 days.
        const QString n = QString::number(d < 0 ? -d : d);
        if (d < 0)
            return ReminderStatus{c.danger, l.pick(n + " days overdue", "已逾期 " + n + " 天")};
        if (d == 0)
            return ReminderStatus{c.warning, l.pick("Due today", "今天到期")};
        return ReminderStatus{c.warning, l.pick("Due in " + n + " days", n + " 天后到期")};
    }
    if (!item.isInTrash() && !item.watchtowerIgnored) {
        // Tested before expiring, so an item with both flags shows as expired.
        if (item.flags.expired)
            return ReminderStatus{c.danger, l.pick("Expired", "已过期")};
        if (item.flags.expiring)
            return ReminderStatus{c.warning, l.pick("Expiring soon", "快到期")};
    }
    return std::nullopt;
}

}  // namespace tessaro::ui
