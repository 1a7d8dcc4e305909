#pragma once

// The conversion between the core's item records (summary, body, custom fields, attachments,
// reminder) and App's one flat record, VaultItem, whose kind-specific values live in `extra`
// under snake_case keys. The extra keys here are what the editor and the detail views read and
// write. Values that older versions of the app kept as custom fields ("legacy keys") move into
// `extra` when an item is read.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "app_core/models/vault_item.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

namespace tessaro::mapping {

// Wire times (ms since the epoch) as date-times of the system's time zone. A zone-bound
// date-time is the same instant as the local one and shows the same wall time, but building
// it does not ask the C library for the local offset each time (several microseconds apiece
// when TZ is unset), which a list of 10,000 items would pay three times per item.
class TimeConverter {
public:
    TimeConverter() : _zone(QTimeZone::systemTimeZone()) {}
    QDateTime at(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(ms, _zone); }
    std::optional<QDateTime> at(const std::optional<qint64>& ms) const {
        if (!ms)
            return std::nullopt;
        return at(*ms);
    }

private:
    QTimeZone _zone;
};

// Milliseconds since the epoch, rounded towards minus infinity.
qint64 msOf(const QDateTime& t);

// A list entry: no secrets, no extra entries, no custom fields (those come with the detail),
// and no security flags (the vault service sets those from its scans).
VaultItem summaryToItem(const bridge::ItemSummary& summary, const TimeConverter& times);
// The whole item; vaultId stays absent (callers take it from their list).
VaultItem detailToItem(const bridge::ItemDetail& detail, const TimeConverter& times);

bridge::ItemInput itemToInput(const VaultItem& item);
bridge::ItemBodyDto kindToBody(const VaultItem& item);
// A custom item's extra entries as text custom fields at positions 0, 1, ...
QList<bridge::CustomFieldDto> phase2Extras(const VaultItem& item);
QList<bridge::CustomFieldDto> userCustomFields(const VaultItem& item);
// The list line stored with the item, computed per kind.
std::optional<QString> autoSubtitle(const VaultItem& item);

bridge::ReminderDto reminderToDto(const ItemReminder& reminder);
std::optional<ItemReminder> reminderFromDto(const std::optional<bridge::ReminderDto>& dto,
                                            const TimeConverter& times);

// The 32 keys under which a custom item keeps values in `extra` rather than as custom fields.
bool isReservedCustomItemKey(const QString& key);

}  // namespace tessaro::mapping
