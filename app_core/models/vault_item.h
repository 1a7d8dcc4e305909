#pragma once

// The one in-memory form of a vault entry. Items are values: a change builds a new item
// (usually with copyWith) that replaces the old one in the list.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app_core/models/ai_access.h"
#include "app_core/models/custom_field.h"
#include "app_core/models/extra_fields.h"
#include "app_core/models/item_kind.h"
#include "app_core/models/item_records.h"
#include "app_core/models/project.h"
#include "app_core/models/reminder.h"
#include "app_core/models/update.h"

namespace tessaro {

struct VaultItemChanges;

struct VaultItem {
    QString id;
    ItemKind kind = ItemKind::login;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> totp;
    QStringList urls;  // the first is the main one
    std::optional<QString> notes;
    std::optional<QString> primaryUrl;  // the main site's host, known before the detail loads
    QStringList tags;                   // "passkey" marks a passkey
    bool favorite = false;
    bool watchtowerIgnored = false;  // excluded from every security check
    bool aiReadable = false;
    bool aiUseOnly = false;
    std::optional<QDateTime> reminderDueAt;
    std::optional<int> reminderLeadDays;  // absent means 30
    std::optional<ItemReminder> reminder;
    bool twoFactorSupported = false;
    // Known from the list, which carries no secrets: a one-time-password secret is stored.
    bool totpStored = false;
    SecurityFlags flags;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = createdAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QDateTime> deletedAt;
    int version = 1;
    std::optional<QString> vaultId;  // absent: the active vault
    ExtraFields extra;
    QList<CustomField> customFields;
    QList<AttachmentMeta> attachments;  // filled only by a detail load
    std::optional<ProjectData> project;

    // Not in the trash.
    bool isLive() const { return !deletedAt.has_value(); }
    bool isArchived() const { return archivedAt.has_value(); }
    bool isInTrash() const { return deletedAt.has_value(); }

    bool isPasskey() const;
    std::optional<QString> passkeyRpId() const;
    AiAccess aiAccess() const { return aiAccessOf(aiReadable, aiUseOnly); }

    // From the local calendar day of (due time - lead days x 24 h), lead 30 when unset.
    bool reminderDue(const QDateTime& now) const;
    // From the due instant itself.
    bool reminderOverdue(const QDateTime& now) const;

    // A copy with the given fields changed; everything not named is kept. id, kind, subtitle,
    // primaryUrl, reminder, twoFactorSupported, createdAt, vaultId and attachments never change
    // here (clearReminder drops the reminder); updatedAt and version change only when named.
    VaultItem copyWith(const VaultItemChanges& changes) const;

    bool operator==(const VaultItem&) const = default;
};

struct VaultItemChanges {
    std::optional<QString> title;
    Update<QString> username;
    Update<QString> password;
    Update<QString> totp;
    std::optional<QStringList> urls;
    Update<QString> notes;
    std::optional<QStringList> tags;
    std::optional<bool> favorite;
    std::optional<bool> watchtowerIgnored;
    std::optional<bool> aiReadable;
    std::optional<bool> aiUseOnly;
    Update<QDateTime> reminderDueAt;
    Update<int> reminderLeadDays;
    std::optional<SecurityFlags> flags;
    std::optional<QDateTime> updatedAt;
    Update<QDateTime> lastUsedAt;
    Update<QDateTime> archivedAt;
    Update<QDateTime> deletedAt;  // kClear takes the item out of the trash
    std::optional<int> version;
    std::optional<ExtraFields> extra;
    std::optional<QList<CustomField>> customFields;
    Update<ProjectData> project;
    bool clearReminder = false;  // drops reminderDueAt, reminderLeadDays and reminder together
};

}  // namespace tessaro
