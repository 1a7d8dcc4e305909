/*
 * Answers passkey and reminder questions from an item's stored fields and builds changed copies of
 * items. Nothing here modifies the item it is called on: copyWith edits a copy and returns it. The
 * caller passes in the current time, so the reminder answers read no clock.
 */
#include "app_core/models/vault_item.h"

#include "app_core/models/time_util.h"

namespace tessaro {

bool VaultItem::isPasskey() const {
    return kind == ItemKind::customItem &&
           tags.contains(QStringLiteral("passkey"), Qt::CaseSensitive);
}

std::optional<QString> VaultItem::passkeyRpId() const {
    if (!isPasskey())
        return std::nullopt;
    return extra.value(QStringLiteral("passkey_rp_id"));
}

bool VaultItem::reminderDue(const QDateTime& now) const {
    if (!reminderDueAt)
        return false;
    // With lead 7 and a due time of 10 March 15:00, from is 3 March 15:00, barring a clock change
    // between them.
    const qint64 lead = reminderLeadDays.value_or(30);
    const QDateTime from = reminderDueAt->addSecs(-lead * 24 * 3600);
    // Comparing days drops the time, so that example is due from 3 March 00:00 local and stays due
    // afterwards.
    return localDate(now) >= localDate(from);
}

bool VaultItem::reminderOverdue(const QDateTime& now) const {
    return reminderDueAt && now >= *reminderDueAt;
}

VaultItem VaultItem::copyWith(const VaultItemChanges& c) const {
    VaultItem n = *this;
    if (c.title)
        n.title = *c.title;
    c.username.applyTo(n.username);
    c.password.applyTo(n.password);
    c.totp.applyTo(n.totp);
    if (c.urls)
        n.urls = *c.urls;
    c.notes.applyTo(n.notes);
    if (c.tags)
        n.tags = *c.tags;
    if (c.favorite)
        n.favorite = *c.favorite;
    if (c.watchtowerIgnored)
        n.watchtowerIgnored = *c.watchtowerIgnored;
    if (c.aiReadable)
        n.aiReadable = *c.aiReadable;
    if (c.aiUseOnly)
        n.aiUseOnly = *c.aiUseOnly;
    c.reminderDueAt.applyTo(n.reminderDueAt);
    c.reminderLeadDays.applyTo(n.reminderLeadDays);
    if (c.flags)
        n.flags = *c.flags;
    if (c.updatedAt)
        n.updatedAt = *c.updatedAt;
    c.lastUsedAt.applyTo(n.lastUsedAt);
    c.archivedAt.applyTo(n.archivedAt);
    c.deletedAt.applyTo(n.deletedAt);
    if (c.version)
        n.version = *c.version;
    if (c.extra)
        n.extra = *c.extra;
    if (c.customFields)
        n.customFields = *c.customFields;
    c.project.applyTo(n.project);
    // Comes last so that it wins over reminder values set in the same change.
    if (c.clearReminder) {
        n.reminderDueAt.reset();
        n.reminderLeadDays.reset();
        n.reminder.reset();
    }
    return n;
}

}  // namespace tessaro
