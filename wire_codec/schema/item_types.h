#pragma once

// Items between App and the core: one row of a list (the answer of every item
// write), a whole item, the content of an item to create or replace, and the
// filter of the list calls.

#include "wire_codec/schema/item_body.h"
#include "wire_codec/schema/item_records.h"
#include "wire_codec/schema/reminder_types.h"

namespace wire::schema {

template <class S>
struct ItemSummary {
    Text<S> id;
    Text<S> kind;  // the body variant's kind text
    Text<S> title;
    std::optional<Text<S>> subtitle;
    bool favorite = false;
    bool watchtowerIgnored = false;
    bool aiReadable = false;
    bool aiUseOnly = false;
    List<S, Text<S>> tags;
    int64_t createdAt = 0;  // ms; 0 when none was recorded
    int64_t updatedAt = 0;  // ms
    std::optional<int64_t> lastUsedAt;
    std::optional<int64_t> archivedAt;
    std::optional<int64_t> deletedAt;
    uint32_t version = 0;
    std::optional<Text<S>> host;
    bool supportsTwoFactor = false;
    std::optional<Text<S>> vaultId;
    std::optional<int64_t> reminderDueAt;
    std::optional<uint32_t> reminderLeadDays;
    bool hasTotp = false;  // a login whose one-time-password secret is not empty
    WIRE_RECORD(ItemSummary, id, kind, title, subtitle, favorite, watchtowerIgnored, aiReadable,
                aiUseOnly, tags, createdAt, updatedAt, lastUsedAt, archivedAt, deletedAt, version,
                host, supportsTwoFactor, vaultId, reminderDueAt, reminderLeadDays, hasTotp)
};

template <class S>
struct ItemDetail {
    ItemSummary<S> summary;
    ItemBodyDto<S> body;
    List<S, CustomFieldDto<S>> customFields;
    List<S, AttachmentDto<S>> attachments;
    SecurityDto<S> security;
    std::optional<ReminderDto<S>> reminder;
    WIRE_RECORD(ItemDetail, summary, body, customFields, attachments, security, reminder)
};

template <class S>
struct ItemInput {
    Text<S> title;
    std::optional<Text<S>> subtitle;
    bool favorite = false;
    List<S, Text<S>> tags;
    SecurityDto<S> security;  // App always sends four false flags
    ItemBodyDto<S> body;      // its variant decides the item's kind
    List<S, CustomFieldDto<S>> customFields;
    WIRE_RECORD(ItemInput, title, subtitle, favorite, tags, security, body, customFields)
};

// App sends only the default value (the bytes 00 01 01 00 00): every item of
// the vault, archived and trashed ones included.
template <class S>
struct ItemFilter {
    bool favoritesOnly = false;
    bool includeArchived = true;
    bool includeTrashed = true;
    std::optional<Text<S>> kind;
    std::optional<Text<S>> query;
    WIRE_RECORD(ItemFilter, favoritesOnly, includeArchived, includeTrashed, kind, query)
};

}  // namespace wire::schema
